# A Slurm cluster of one node on this machine, for the Slurm workflow test
# and the throughput measurement; sourced after workflowTestSetup.sh:
#   start_slurm   starts munge (its own key and socket), slurmctld and slurmd
#                 (Debian's slurm-wlm) on the loopback address with a
#                 configuration in $work/slurm: node zemnode with every CPU
#                 and 90% of the memory, partitions short (default) and long,
#                 no accounting database (Snakemake reads job states from
#                 scontrol); exports SLURM_CONF, sets cpus.
#   stop_slurm    stops the daemons start_slurm started (also run at exit).
# Fails when a Slurm or munge program is missing.

for p in /usr/sbin/munged /usr/sbin/mungekey /usr/sbin/slurmctld /usr/sbin/slurmd \
         /usr/bin/sbatch /usr/bin/scontrol /usr/bin/sinfo /usr/bin/srun; do
  [ -x "$p" ] || fail "$p not found (scripts/install-deps installs munge and slurm-wlm)"
done

slurm_pids=()
stop_slurm() {
  local pid
  for pid in "${slurm_pids[@]}"; do
    kill "$pid" 2>/dev/null || true
  done
  for pid in "${slurm_pids[@]}"; do
    for _ in $(seq 1 50); do
      kill -0 "$pid" 2>/dev/null || break
      sleep 0.2
    done
    kill -9 "$pid" 2>/dev/null || true
  done
  slurm_pids=()
}
at_exit() { stop_slurm; }

start_slurm() {
  local sock=$work/munge/munge.socket ctld_port node_port host mem_mb me state
  mkdir -p "$work/slurm/state" "$work/slurm/spool" "$work/slurm/log" "$work/munge"
  chmod 700 "$work/munge"
  mungekey -c -k "$work/munge/munge.key" >/dev/null
  /usr/sbin/munged --foreground --force --socket="$sock" --key-file="$work/munge/munge.key" \
    --pid-file="$work/munge/munged.pid" --log-file="$work/munge/munged.log" \
    --seed-file="$work/munge/munged.seed" >"$work/munge/stdout.log" 2>&1 &
  slurm_pids+=($!)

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
  slurm_pids+=($!)
  /usr/sbin/slurmd -D -N zemnode -f "$SLURM_CONF" >"$work/slurm/log/slurmd.out" 2>&1 &
  slurm_pids+=($!)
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
}

# submissions LOG: "<Slurm job id> <rule or group> <its Slurm log>" for every
# job a Snakemake run submitted.
submissions() {
  sed -n -E 's/^Job [^ ]+ has been submitted with SLURM jobid ([0-9]+) \(log: (.*slurm_logs\/(rule|group)_([a-z_]+)\/[0-9]+\.log)\)$/\1 \4 \2/p' "$1"
}
