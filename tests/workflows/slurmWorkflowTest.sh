#!/usr/bin/env bash
# Runs workflows/Snakefile through a real Slurm: starts munge, slurmctld and
# slurmd (Debian's slurm-wlm) for one node on the loopback address, with a
# configuration generated in a temporary folder and no accounting database
# (Snakemake then reads job states from scontrol). The workflow runs with
# --profile workflows/profiles/slurm on twelve generated images; the test
# checks that every job was a Slurm job (its job id completed in Slurm and
# its Slurm log is there), that every output is right, and that after one
# input changed only that file's jobs and the aggregate jobs were submitted.
# Then the per-file jobs of four images run grouped, several to a Slurm job:
# each group job asks for one CPU, the memory of its largest job and the
# time of all its jobs, and gives the same outputs.
# The daemons it started are stopped at the end, whatever happened.
# Usage: slurmWorkflowTest.sh <workflows dir> <tools dir>
# (measureThroughput.sh beside it times many files through Slurm and on local
# cores with the same cluster.)
set -euo pipefail
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
source "$here/workflowTestSetup.sh" "$1" "$2" zem-slurm info spectrum section png bilateral montage ttest phantom
source "$here/slurmCluster.sh"
start_slurm
make_inputs

sm() {
  "$snakemake" --snakefile "$workflows/Snakefile" --configfile config.yaml \
    --profile "$workflows/profiles/slurm" --nocolor "$@" </dev/null
}

# check_submitted LOG COUNT: COUNT jobs went to Slurm, each completed there
# (scontrol still knows it: MinJobAge) and left its Slurm log, and no job
# ran in the Snakemake process itself except the target rule 'all'.
check_submitted() {
  local log=$1 count=$2 id rule slurm_log state n
  n=$(submissions "$log" | wc -l)
  [ "$n" -eq "$count" ] || fail "$log: $n Slurm submissions, expected $count"
  while read -r id rule slurm_log; do
    state=$(scontrol show job "$id" | sed -n -E 's/.*JobState=([A-Z_]+).*/\1/p')
    [ "$state" = COMPLETED ] || fail "Slurm job $id ($rule) is $state"
    [ -s "$slurm_log" ] || fail "no Slurm log $slurm_log for job $id ($rule)"
  done < <(submissions "$log")
  local local_rules
  local_rules=$(sed -n -E 's/^localrule ([a-z_]+):$/\1/p' "$log" | sort -u | tr '\n' ' ')
  [ "$local_rules" = "all " ] || fail "$log: rules run outside Slurm: $local_rules"
}

# 1. Every job through Slurm: 4 per file, montage, t map, report.
sm >run1.log 2>&1 || { cat run1.log; tail -n 30 "$work/slurm/log/"*; fail "the Slurm run failed"; }
check_submitted run1.log $((12 * 4 + 3))
check_file_outputs results $names
check_aggregate_outputs results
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

# 3. Grouped: the per-file jobs of four images (twelve independent parts:
#    info with thumbnail, spectrum, bilateral) in groups of six parts, so two
#    Slurm jobs of eight rules each. With --cores 1 each group job asks for
#    one CPU (Snakemake 7.21 runs a group's rules one after another), the
#    memory of its largest rule (600 MB) and the sum of its rules' times
#    (50 minutes for the four rules of one file).
#    The grouping is set as workflows/README.md tells a user to: in a copy
#    of the shipped profile.
mkdir few
cp data/a1.mrc data/b1.mrc data/m1.mrc data/m2.mrc few/
cp -r "$workflows/profiles/slurm" grouped-profile
cat >>grouped-profile/config.yaml <<'YAML'
cores: 1
groups:
  - info=perfile
  - spectrum=perfile
  - thumbnail=perfile
  - bilateral=perfile
group-components:
  - perfile=6
YAML
"$snakemake" --snakefile "$workflows/Snakefile" --configfile config.yaml --profile grouped-profile \
  --nocolor --config input_dir=few output_dir=grouped groups= montage=false report=false \
  </dev/null >run3.log 2>&1 || { cat run3.log; fail "the grouped Slurm run failed"; }
check_submitted run3.log 2
[ "$(submissions run3.log | awk '{ print $2 }' | tr '\n' ' ')" = "perfile perfile " ] ||
  fail "grouped run: $(submissions run3.log | awk '{ print $2 }' | tr '\n' ' ')"
minutes=0
while read -r id _ slurm_log; do
  job=$(scontrol show job "$id")
  grep -q -E 'NumCPUs=1 ' <<<"$job" || fail "group job $id: $(grep -o -E 'NumCPUs=[0-9]+' <<<"$job")"
  grep -q -E 'MinMemoryNode=600M' <<<"$job" || fail "group job $id: $(grep -o -E 'MinMemoryNode=[^ ]+' <<<"$job")"
  limit=$(sed -n -E 's/.*TimeLimit=([0-9]+):([0-9]+):00.*/\1 \2/p' <<<"$job")
  minutes=$((minutes + ${limit% *} * 60 + ${limit#* }))
  [ "$(grep -c -E '^rule [a-z]+:$' "$slurm_log")" -ge 4 ] || fail "group job $id ran too few rules"
done < <(submissions run3.log)
[ "$minutes" -eq 200 ] || fail "the group jobs asked for $minutes minutes, not 4 x 50"
[ "$(cat .snakemake/slurm_logs/group_perfile/*.log | grep -E '^rule [a-z]+:$' | sort | uniq -c |
     awk '{ printf "%s %s ", $1, $3 }')" = "4 bilateral: 4 info: 4 spectrum: 4 thumbnail: " ] ||
  fail "the group jobs did not run each rule once per file"
check_file_outputs grouped a1 b1 m1 m2
for n in a1 b1 m1 m2; do
  cmp -s <(zem-info -i "results/filtered/$n.mrc" -json | grep -v '"file"') \
         <(zem-info -i "grouped/filtered/$n.mrc" -json | grep -v '"file"') ||
    fail "grouped/filtered/$n.mrc differs from results/filtered/$n.mrc"
done

echo "PASS in $SECONDS s: every job through Slurm, outputs, a rerun of one changed file, grouped jobs"
