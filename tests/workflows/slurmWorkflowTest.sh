#!/usr/bin/env bash
# Runs workflows/Snakefile through a real Slurm: starts munge, slurmctld and
# slurmd (Debian's slurm-wlm) for one node on the loopback address, with a
# configuration generated in a temporary folder and no accounting database
# (Snakemake then reads job states from scontrol). The workflow runs with
# --profile workflows/profiles/slurm on twelve generated images; the test
# checks that every job was a Slurm job (its job id completed in Slurm and
# its Slurm log is there), that every output is right, and that after one
# input changed only that file's jobs and the aggregate jobs were submitted.
# The daemons it started are stopped at the end, whatever happened.
# Usage: slurmWorkflowTest.sh <workflows dir> <tools dir>
# ZEM_SLURM_MEASURE=N also times N generated 1024^2 micrographs through Slurm
# and through local cores (the README's figures; see the end);
# ZEM_SLURM_MEASURE_ONLY=1 skips the checks.
set -euo pipefail
workflows=$(cd "$1" && pwd)
tools=$(cd "$2" && pwd)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
snakemake=${ZEM_SNAKEMAKE:-/usr/bin/snakemake}

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

for p in "$snakemake" /usr/sbin/munged /usr/sbin/mungekey /usr/sbin/slurmctld /usr/sbin/slurmd \
         /usr/bin/sbatch /usr/bin/scontrol /usr/bin/sinfo /usr/bin/srun; do
  [ -x "$p" ] || fail "$p not found (scripts/install-deps installs snakemake, munge and slurm-wlm)"
done
for t in info spectrum section png bilateral montage ttest phantom; do
  [ -x "$tools/zem-$t" ] || fail "$tools/zem-$t is not built"
done
export PATH="$tools:$PATH"
export USER=${USER:-$(id -un)}

work=$(mktemp -d "${TMPDIR:-/tmp}/zem-slurm.XXXXXX")
chmod 755 "$work"
pids=()
stop_daemons() {
  local pid
  for pid in "${pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${pids[@]}"; do
    for _ in $(seq 1 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.2
    done
    kill -9 "$pid" 2>/dev/null || true
  done
}
cleanup() {
  stop_daemons
  if [ -n "${ZEM_KEEP_WORK:-}" ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap cleanup EXIT
trap 'exit 143' TERM INT HUP
export XDG_CACHE_HOME="$work/cache" HOME="$work/home"
mkdir -p "$HOME" "$work/slurm/state" "$work/slurm/spool" "$work/slurm/log" "$work/munge"
chmod 700 "$work/munge"

# Munge, on its own key and socket.
sock=$work/munge/munge.socket
mungekey -c -k "$work/munge/munge.key" >/dev/null
/usr/sbin/munged --foreground --force --socket="$sock" --key-file="$work/munge/munge.key" \
  --pid-file="$work/munge/munged.pid" --log-file="$work/munge/munged.log" \
  --seed-file="$work/munge/munged.seed" >"$work/munge/stdout.log" 2>&1 &
pids+=($!)

# Two free ports on the loopback address, for slurmctld and slurmd.
read -r ctld_port node_port < <(python3 - <<'PY'
import socket
socks = [socket.socket() for _ in range(2)]
for s in socks:
    s.bind(("127.0.0.1", 0))
print(*(s.getsockname()[1] for s in socks))
PY
)
host=$(hostname -s)
cpus=$(nproc)
mem_mb=$(awk '/^MemTotal:/ { print int($2 / 1024 * 0.9) }' /proc/meminfo)
me=$(id -un)
export SLURM_CONF=$work/slurm/slurm.conf
cat >"$SLURM_CONF" <<EOF
ClusterName=zemtest
SlurmctldHost=$host(127.0.0.1)
SlurmctldPort=$ctld_port
SlurmdPort=$node_port
SlurmUser=$me
SlurmdUser=$me
AuthType=auth/munge
AuthInfo=socket=$sock
CredType=cred/munge
StateSaveLocation=$work/slurm/state
SlurmdSpoolDir=$work/slurm/spool
SlurmctldPidFile=$work/slurm/slurmctld.pid
SlurmdPidFile=$work/slurm/slurmd.pid
SlurmctldLogFile=$work/slurm/log/slurmctld.log
SlurmdLogFile=$work/slurm/log/slurmd.log
ProctrackType=proctrack/linuxproc
TaskPlugin=task/none
JobAcctGatherType=jobacct_gather/none
AccountingStorageType=accounting_storage/none
JobCompType=jobcomp/none
SelectType=select/cons_tres
SelectTypeParameters=CR_Core
SchedulerType=sched/backfill
SlurmdParameters=config_overrides
MpiDefault=none
SwitchType=switch/none
ReturnToService=2
MinJobAge=3600
SlurmctldTimeout=30
SlurmdTimeout=60
NodeName=zemnode NodeHostname=$host NodeAddr=127.0.0.1 CPUs=$cpus RealMemory=$mem_mb State=UNKNOWN
PartitionName=short Nodes=zemnode Default=YES MaxTime=INFINITE State=UP
PartitionName=long Nodes=zemnode MaxTime=INFINITE State=UP
EOF

for _ in $(seq 1 50); do [ -S "$sock" ] && break; sleep 0.1; done
[ -S "$sock" ] || { cat "$work/munge/"*.log; fail "munged did not start"; }
/usr/sbin/slurmctld -D -i -f "$SLURM_CONF" >"$work/slurm/log/slurmctld.out" 2>&1 &
pids+=($!)
/usr/sbin/slurmd -D -N zemnode -f "$SLURM_CONF" >"$work/slurm/log/slurmd.out" 2>&1 &
pids+=($!)
state=""
for _ in $(seq 1 120); do
  state=$(sinfo -h -n zemnode -o %t 2>/dev/null | head -n1 || true)
  [ "$state" = idle ] && break
  sleep 0.5
done
if [ "$state" != idle ]; then
  tail -n 20 "$work/slurm/log/"*
  fail "the Slurm node is '$state', not idle, after 60 s"
fi
echo "Slurm up: zemnode with $cpus CPUs on 127.0.0.1 ports $ctld_port/$node_port"

cd "$work"
mkdir data
for i in 1 2 3 4 5; do
  zem-phantom -o "data/a$i.mrc" -kind particle -n 32 -noise 0.5 -seed "$i"
  zem-phantom -o "data/b$i.mrc" -kind empty -n 32 -noise 0.5 -seed "$((i + 10))"
done
zem-phantom -o data/m1.mrc -kind map -n 16 -seed 1
zem-phantom -o data/m2.mrc -kind map -n 16 -seed 2 -noise 0.1
cat >config.yaml <<'YAML'
input_dir: data
output_dir: results
groups:
  a: "a*"
  b: "b*"
YAML
names="a1 a2 a3 a4 a5 b1 b2 b3 b4 b5 m1 m2"

sm() {
  "$snakemake" --snakefile "$workflows/Snakefile" --configfile config.yaml \
    --profile "$workflows/profiles/slurm" --nocolor "$@" </dev/null
}

# submissions LOG: "<Slurm job id> <rule>" for every job the run submitted.
submissions() {
  sed -n -E 's/^Job [0-9]+ has been submitted with SLURM jobid ([0-9]+) \(log: .*slurm_logs\/rule_([a-z]+)\/[0-9]+\.log\)$/\1 \2/p' "$1"
}

# check_submitted LOG COUNT: COUNT jobs went to Slurm, each completed there
# (scontrol still knows it: MinJobAge) and left its Slurm log, and no job
# ran in the Snakemake process itself except the target rule 'all'.
check_submitted() {
  local log=$1 count=$2 id rule state n
  n=$(submissions "$log" | wc -l)
  [ "$n" -eq "$count" ] || fail "$log: $n Slurm submissions, expected $count"
  while read -r id rule; do
    state=$(scontrol show job "$id" | sed -n -E 's/.*JobState=([A-Z_]+).*/\1/p')
    [ "$state" = COMPLETED ] || fail "Slurm job $id ($rule) is $state"
    [ -s ".snakemake/slurm_logs/rule_$rule/$id.log" ] || fail "no Slurm log for job $id ($rule)"
  done < <(submissions "$log")
  local local_rules
  local_rules=$(sed -n -E 's/^localrule ([a-z_]+):$/\1/p' "$log" | sort -u | tr '\n' ' ')
  [ "$local_rules" = "all " ] || fail "$log: rules run outside Slurm: $local_rules"
}

# ZEM_SLURM_MEASURE_ONLY=1: only the measurement below, not the checks.
if [ -z "${ZEM_SLURM_MEASURE_ONLY:-}" ]; then
# 1. Every job through Slurm: 4 per file, montage, t map, report.
sm >run1.log 2>&1 || { cat run1.log; tail -n 30 "$work/slurm/log/"*; fail "the Slurm run failed"; }
check_submitted run1.log $((12 * 4 + 3))
for n in $names; do
  python3 - "results/info/$n.json" "$n" <<'PY' || fail "results/info/$n.json"
import json, sys
record = json.load(open(sys.argv[1]))
size = [16, 16, 16] if sys.argv[2].startswith("m") else [32, 32, 1]
assert record["size"] == size, record["size"]
PY
  [ "$(head -c 4 "results/thumbs/$n.png" | tail -c 3)" = PNG ] || fail "results/thumbs/$n.png"
  grep -q '<svg' "results/spectrum/$n.svg" || fail "results/spectrum/$n.svg"
  cmp -s <(zem-info -i "data/$n.mrc" -json | grep '"size"') \
         <(zem-info -i "results/filtered/$n.mrc" -json | grep '"size"') || fail "results/filtered/$n.mrc"
done
zem-info -i results/montage.mrc -json | grep -q '"size": \[128, 96, 1\]' || fail "montage size"
for f in t p; do
  zem-info -i "results/ttest/$f.mrc" -json | grep -q '"size": \[32, 32, 1\]' || fail "ttest/$f.mrc"
done
python3 "$here/reportCheck.py" results/report.html --names "${names// /,}" --figures 27 ||
  fail "results/report.html"
# The Slurm job of a bilateral filter asked for the profile's memory and time.
id=$(submissions run1.log | awk '$2 == "bilateral" { print $1; exit }')
scontrol show job "$id" | grep -q -E 'Partition=short' || fail "bilateral job partition"
scontrol show job "$id" | grep -q -E 'TimeLimit=00:30:00' || fail "bilateral job time limit"
scontrol show job "$id" | grep -q -E 'MinMemoryNode=400M' || fail "bilateral job memory"
id=$(submissions run1.log | awk '$2 == "montage" { print $1; exit }')
scontrol show job "$id" | grep -q -E 'Partition=long' || fail "montage job partition"

# 2. One input changed: only its four jobs and the aggregate ones go to Slurm.
zem-phantom -o data/a3.mrc -kind particle -n 32 -noise 0.6 -seed 33
sm >run2.log 2>&1 || { cat run2.log; fail "the second Slurm run failed"; }
check_submitted run2.log 7
[ "$(submissions run2.log | awk '{ print $2 }' | sort | tr '\n' ' ')" = \
  "bilateral info montage report spectrum thumbnail ttest " ] ||
  fail "after changing a3 Slurm ran: $(submissions run2.log | awk '{ print $2 }' | sort | tr '\n' ' ')"
[ "$(sed -n -E 's/^ *wildcards: name=(.*)$/\1/p' run2.log | sort -u)" = a3 ] ||
  fail "after changing a3 the jobs of other files ran again"

fi

# 3. Optional measurement for the README: ZEM_SLURM_MEASURE=N generated
#    1024^2 micrographs (four jobs each, montage and report off) on local
#    cores and through Slurm, one submission per job.
if [ -n "${ZEM_SLURM_MEASURE:-}" ]; then
  count=$ZEM_SLURM_MEASURE
  mkdir -p many
  for i in $(seq 1 "$count"); do
    zem-phantom -o "many/f$i.mrc" -kind particle -n 1024 -noise 0.5 -seed "$i"
  done
  printf 'input_dir: many\nmontage: false\nreport: false\n' >many.yaml
  timed() {  # timed NAME ARGS...: runs Snakemake, prints the wall time in s
    local name=$1 t0 t1
    shift
    t0=$(date +%s.%N)
    "$snakemake" --snakefile "$workflows/Snakefile" --nocolor "$@" </dev/null >"measure-$name.log" 2>&1 ||
      { tail -n 30 "measure-$name.log"; fail "measure: $name"; }
    t1=$(date +%s.%N)
    echo "$t0 $t1" | awk '{ printf "%.1f", $2 - $1 }'
  }
  load0=$(cut -d' ' -f1 /proc/loadavg)
  local_s=$(timed local --configfile many.yaml --config output_dir=out-local \
    --cores "$cpus" --scheduler greedy)
  slurm_s=$(timed slurm --configfile many.yaml --config output_dir=out-slurm \
    --profile "$workflows/profiles/slurm")
  jobs=$(submissions measure-slurm.log | wc -l)
  awk -v n="$count" -v l="$local_s" -v s="$slurm_s" -v j="$jobs" -v c="$cpus" \
      -v load="$load0 to $(cut -d' ' -f1 /proc/loadavg)" 'BEGIN {
    printf "MEASURE %d files, %d jobs, %d cores, load average %s\n", n, j, c, load
    printf "MEASURE local cores: %.0f s, %.1f files/min\n", l, 60 * n / l
    printf "MEASURE Slurm: %.0f s, %.1f files/min, %.2f s more per job and core\n",
           s, 60 * n / s, (s - l) * c / j
  }'
fi

if [ -n "${ZEM_SLURM_MEASURE_ONLY:-}" ]; then
  echo "PASS in $SECONDS s: measured only"
else
  echo "PASS in $SECONDS s: every job through Slurm, outputs, and a rerun of one changed file"
fi
