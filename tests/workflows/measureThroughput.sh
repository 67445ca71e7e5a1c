#!/usr/bin/env bash
# Measures the workflow's throughput on this machine (not part of the test
# suite; workflows/README.md quotes its figures): N generated 1024 x 1024
# micrographs (four jobs each; montage, t map and report off) run once on
# the machine's cores and once through the one-node Slurm cluster of the
# Slurm test with the shipped profile and the per-file jobs grouped, back to
# back on the same inputs. Prints the wall times, files per minute, the load
# average during each run, and Slurm's cost per job, both from the totals
# and from the Slurm jobs' start and end times against the run times of the
# rules inside them (from their Slurm logs). Both runs must give the same
# filtered images.
# Usage: measureThroughput.sh <workflows dir> <tools dir> [files (200)] [components per group (30)]
# Run it at a low priority on a shared machine: nice -n 5 measureThroughput.sh ...
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/workflowTestSetup.sh" "$1" "$2" zem-measure info spectrum section png bilateral phantom
source "$here/slurmCluster.sh"
count=${3:-200}
per_group=${4:-30}
start_slurm

mkdir many
for i in $(seq 1 "$count"); do
  zem-phantom -o "many/f$i.mrc" -kind particle -n 1024 -noise 0.5 -seed "$i"
done
printf 'input_dir: many\nmontage: false\nreport: false\n' >many.yaml

# The load average every 10 s while a run goes on, into load-NAME.txt.
timed() {  # timed NAME ARGS...: runs Snakemake, prints its wall time in s
  local name=$1 t0 t1 sampler
  shift
  (while :; do cut -d' ' -f1 /proc/loadavg >>"load-$name.txt"; sleep 10; done) &
  sampler=$!
  t0=$(date +%s.%N)
  "$snakemake" --snakefile "$workflows/Snakefile" --nocolor "$@" </dev/null >"measure-$name.log" 2>&1 ||
    { kill "$sampler"; tail -n 30 "measure-$name.log"; fail "measure: $name"; }
  t1=$(date +%s.%N)
  kill "$sampler"
  echo "$t0 $t1" | awk '{ printf "%.1f", $2 - $1 }'
}
local_s=$(timed local --configfile many.yaml --config output_dir=out-local \
  --cores "$cpus" --scheduler greedy)
slurm_s=$(timed slurm --configfile many.yaml --config output_dir=out-slurm \
  --profile "$workflows/profiles/slurm" --cores 1 \
  --groups info=perfile spectrum=perfile thumbnail=perfile bilateral=perfile \
  --group-components "perfile=$per_group")

for i in $(seq 1 "$count"); do
  cmp -s "out-local/filtered/f$i.mrc" "out-slurm/filtered/f$i.mrc" ||
    fail "f$i: the filtered images of the two runs differ"
done
scontrol show job -o >slurm-jobs.txt

python3 - "$count" "$cpus" "$local_s" "$slurm_s" <<'PY'
import glob, re, statistics, sys
from datetime import datetime

count, cpus = int(sys.argv[1]), int(sys.argv[2])
local_s, slurm_s = float(sys.argv[3]), float(sys.argv[4])

def load(name):
    values = [float(v) for v in open(f"load-{name}.txt")]
    return f"{statistics.mean(values):.1f} (from {min(values):.1f} to {max(values):.1f})"

def stamp(text):
    return datetime.strptime(text, "%a %b %d %H:%M:%S %Y")

# Every rule run inside a Slurm job: its Snakemake job step prints the time
# before "rule NAME:" and before "Finished job 0." followed by "1 of 1 steps".
rules = {}
for path in glob.glob(".snakemake/slurm_logs/*/*.log"):
    lines = open(path).read().splitlines()
    times, last, start = [], None, None
    for i, line in enumerate(lines):
        m = re.fullmatch(r"\[(\w{3} \w{3} +\d+ [\d:]{8} \d{4})\]", line)
        if m:
            last = stamp(m.group(1))
        elif re.fullmatch(r"rule \w+:", line):
            start = last
        elif line == "Finished job 0." and i + 1 < len(lines) and lines[i + 1].startswith("1 of 1 steps"):
            times.append((last - start).total_seconds())
    rules[path.rsplit("/", 1)[1][:-4]] = times

jobs = {}
for line in open("slurm-jobs.txt"):
    fields = dict(f.split("=", 1) for f in line.split() if "=" in f)
    jobs[fields["JobId"]] = [datetime.fromisoformat(fields[k]) for k in ("SubmitTime", "StartTime", "EndTime")]
run_rules = sum(len(t) for t in rules.values())
elapsed = sum((jobs[j][2] - jobs[j][1]).total_seconds() for j in rules)
waited = sum((jobs[j][1] - jobs[j][0]).total_seconds() for j in rules)
inside = sum(sum(t) for t in rules.values())
print(f"MEASURE {count} files of 1024 x 1024, {cpus} cores; {run_rules} rule jobs")
print(f"MEASURE local cores: {local_s:.0f} s, {60 * count / local_s:.1f} files/min, load average {load('local')}")
print(f"MEASURE Slurm, grouped: {slurm_s:.0f} s, {60 * count / slurm_s:.1f} files/min, "
      f"load average {load('slurm')}; {len(rules)} Slurm jobs")
print(f"MEASURE Slurm's cost per rule job from the totals: (Slurm - local) x cores / jobs = "
      f"{(slurm_s - local_s) * cpus / run_rules:.1f} s of a core")
print(f"MEASURE Slurm jobs ran {elapsed:.0f} s in all (start to end), the rules in them {inside:.0f} s: "
      f"{(elapsed - inside) / run_rules:.1f} s per rule job outside the rule, "
      f"{(elapsed - inside) / len(rules):.0f} s per Slurm job; jobs waited {waited / len(rules):.0f} s each "
      f"from submission to start")
PY
echo "DONE in $SECONDS s"
