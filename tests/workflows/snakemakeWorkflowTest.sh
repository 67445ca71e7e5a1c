#!/usr/bin/env bash
# Runs workflows/Snakefile with Snakemake on twelve small generated images in
# a temporary folder and checks every output, the workflow's own report
# (also in headless Chromium) and Snakemake's; then
# checks that a rerun after deleting one input redoes only the aggregate
# steps, that a file the tools refuse fails its own jobs alone with the
# tool's one-line message in their logs, and that a dry run with the Slurm
# profile lists the jobs it would submit with their resources; that bad
# settings are refused with a sentence before any rule runs, that the CTF
# step, switched on, fits one micrograph and shows the fit in the report,
# and that snakemake --lint is clean.
# Usage: snakemakeWorkflowTest.sh <workflows dir> <tools dir>
set -euo pipefail
checker=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)/reportCheck.py
source "$(dirname "$checker")/workflowTestSetup.sh" "$1" "$2" zem-workflow \
  info spectrum section png bilateral montage ttest phantom ctf ctffind
make_inputs

sm() {
  "$snakemake" --snakefile "$workflows/Snakefile" --configfile config.yaml \
    --directory "$work" --nocolor --scheduler greedy "$@" </dev/null
}

# executed_rules LOG: the rules of the jobs a run started, sorted, one a line.
executed_rules() {
  sed -n -E 's/^(local)?rule ([A-Za-z_]+):$/\2/p' "$1" | sort | uniq
}

# 1. The whole workflow on two cores.
sm --cores 2 >run1.log 2>&1 || { cat run1.log; fail "the first run failed"; }

check_file_outputs results $names
for n in $names; do
  lines=$(grep -c -E '^[0-9.eE+-]+[[:space:]]+[0-9.eE+-]+$' "results/spectrum/$n.txt" || true)
  [ "$lines" -ge 8 ] || fail "results/spectrum/$n.txt has $lines table lines"
  zem-info -i "results/thumbs/$n.mrc" -json | grep -q -E '"size": \[(32, 32|16, 16), 1\]' ||
    fail "results/thumbs/$n.mrc is not one section"
  for rule in info spectrum thumbnail bilateral; do
    [ -f "results/logs/$rule/$n.log" ] || fail "no log results/logs/$rule/$n.log"
  done
done
check_aggregate_outputs results
[ "$(wc -l <results/montage.list)" -eq 12 ] || fail "montage list"
[ "$(head -c 4 results/montage.png | tail -c 3)" = PNG ] || fail "montage.png"
[ "$(cat results/ttest/a.list)" = "$(printf 'data/a%d.mrc\n' 1 2 3 4 5)" ] || fail "group a list"
[ "$(cat results/ttest/b.list)" = "$(printf 'data/b%d.mrc\n' 1 2 3 4 5)" ] || fail "group b list"
for f in t p; do
  [ "$(head -c 4 "results/ttest/$f.png" | tail -c 3)" = PNG ] || fail "$f.png"
done
executed_rules run1.log | tr '\n' ' ' | grep -qx 'all bilateral info montage report spectrum thumbnail ttest ' ||
  fail "first run rules: $(executed_rules run1.log | tr '\n' ' ')"
# The images the workflow writes are MRC2014 files that mrcfile accepts.
/usr/bin/python3 - results/filtered/*.mrc results/thumbs/*.mrc results/montage.mrc \
  results/ttest/t.mrc results/ttest/p.mrc <<'PY' || fail "outputs that mrcfile.validate rejects"
import os, sys
import mrcfile
with open(os.devnull, "w") as quiet:
    bad = [f for f in sys.argv[1:] if not mrcfile.validate(f, print_file=quiet)]
assert not bad, bad
PY

# 2. The workflow's own report: self-contained, every picture decodes and
#    has a caption, every input in its table (12 thumbnails, 12 spectrum
#    plots, montage, t map and probability map), no failures.
python3 "$checker" results/report.html --names "${names// /,}" --figures 27 ||
  fail "results/report.html"
grep -q -F 'zem-ttest -i1' results/report.html || fail "the report lacks the commands"
#    The same report opened in headless Chromium with no network: no console
#    error, no request outside the page, every picture decoded, every figure
#    captioned; its screenshot is kept.
artefacts=${ZEM_TEST_ARTEFACTS:-$work/artefacts}
mkdir -p "$artefacts"
/usr/bin/python3 "$(dirname "$checker")/browserCheck.py" results/report.html "$artefacts/workflow-report.png" \
  --min-images 27 || fail "the report in Chromium"
grep -q -E 'libzem [0-9]+\.[0-9]+' results/report.html || fail "the report lacks the tool versions"

#    Snakemake's own report: one HTML file showing the thumbnails, the plots and the
#    aggregate pictures. Snakemake 7 downloads the report's scripts and
#    licences while writing it; without network only the collection of the
#    report's items is checked.
if sm --report report.html >report.log 2>&1; then
  [ -s report.html ] || fail "no report.html"
  for item in a1.png m2.png b5.svg montage.png t.png Thumbnails "Power spectra" Aggregate; do
    grep -q -F "$item" report.html || fail "report.html does not show $item"
  done
elif grep -q -E "NewConnectionError|Failed to download resource" report.log; then
  echo "NOTE: snakemake --report needs network to fetch its scripts; checked only the items it collected"
else
  cat report.log
  fail "the report failed"
fi
for n in $names; do
  for item in "$n.png" "$n.svg"; do
    grep -q -F "Adding $item " report.log || fail "the report leaves out $item"
  done
done
grep -q -F "Adding montage.png " report.log || fail "the report leaves out montage.png"
grep -q -F "Adding t.png " report.log || fail "the report leaves out t.png"

# 3. Nothing to do on a second run; after deleting one input only the
#    aggregate steps run again.
sm --cores 2 >run2.log 2>&1 || { cat run2.log; fail "the second run failed"; }
[ -z "$(executed_rules run2.log)" ] || fail "second run redid: $(executed_rules run2.log | tr '\n' ' ')"
rm data/b5.mrc
sm --cores 2 >run3.log 2>&1 || { cat run3.log; fail "the run after deleting b5 failed"; }
[ "$(executed_rules run3.log | tr '\n' ' ')" = "all montage report ttest " ] ||
  fail "after deleting b5 the run redid: $(executed_rules run3.log | tr '\n' ' ')"
[ "$(wc -l <results/montage.list)" -eq 11 ] || fail "montage list after deleting b5"
[ "$(cat results/ttest/b.list)" = "$(printf 'data/b%d.mrc\n' 1 2 3 4)" ] || fail "group b list"

# 4. A file the tools refuse: its jobs fail alone, each log holding the
#    tool's one-line message; the other files' outputs stay as they are.
printf 'not an image\n' >data/junk.mrc
if sm --cores 2 --keep-going >run4.log 2>&1; then
  fail "a run with a broken input succeeded"
fi
[ "$(executed_rules run4.log | tr '\n' ' ')" = "bilateral info spectrum " ] ||
  fail "with a broken input the run started: $(executed_rules run4.log | tr '\n' ' ')"
for rule in info spectrum bilateral; do
  log=results/logs/$rule/junk.log
  [ "$(wc -l <"$log")" -eq 1 ] || fail "$log is not one line: $(cat "$log")"
  grep -q -x "zem-$rule: data/junk.mrc is not an image file: 13 bytes, shorter than a header" "$log" ||
    fail "$log: $(cat "$log")"
done
grep -q 'Error in rule info' run4.log || fail "Snakemake did not name the failed rule"
# The report written after the failure lists the broken file with the
# message of each step that failed.
msg="is not an image file: 13 bytes, shorter than a header"
python3 "$checker" results/report.html --names "a1,a2,a3,a4,a5,b1,b2,b3,b4,junk,m1,m2" --failed \
  "junk:info:zem-info: data/junk.mrc $msg" "junk:spectrum:zem-spectrum: data/junk.mrc $msg" \
  "junk:thumbnail:not run (a step it needs failed, or the run stopped first)" \
  "junk:bilateral:zem-bilateral: data/junk.mrc $msg" || fail "the report after a failure"
rm data/junk.mrc

# 5. A dry run with the Slurm profile on a fresh output folder lists every
#    job with the partition, memory and time it would be submitted with.
sm -n --profile "$workflows/profiles/slurm" --config output_dir=fresh >dry.log 2>&1 ||
  { cat dry.log; fail "the Slurm dry run failed"; }
for rule in info spectrum thumbnail bilateral; do
  [ "$(grep -c -x "rule $rule:" dry.log)" -eq 11 ] || fail "dry run: $rule jobs"
done
resources=$(grep -A8 -x 'rule bilateral:' dry.log | grep -m1 'resources:')
for r in slurm_partition=short mem_mb=400 runtime=30; do
  grep -q -w "$r" <<<"$resources" || fail "dry run: bilateral resources: $resources"
done
grep -q -E 'slurm_partition=long' <(grep -A8 -x 'rule montage:' dry.log) || fail "dry run: montage partition"
grep -q 'This was a dry-run' dry.log || fail "dry run"
[ ! -e fresh ] || fail "the dry run wrote outputs"

# 6. Settings are checked before any rule runs: each bad setting is refused
#    with one sentence naming it, and nothing is written.
# A case is --config KEY=VALUE or yaml:TEXT (a settings file, \n for line breaks).
while IFS='|' read -r setting sentence; do
  if [ "${setting#yaml:}" != "$setting" ]; then
    printf '%b\n' "${setting#yaml:}" >bad.yaml
    args=(--configfile config.yaml bad.yaml --config output_dir=refused)
  else
    args=(--config output_dir=refused "${setting#--config }")
  fi
  if sm -n "${args[@]}" >bad.log 2>&1; then
    fail "settings $setting were accepted"
  fi
  grep -q -F "workflow settings: $sentence" bad.log || { cat bad.log; fail "settings $setting: no sentence"; }
  ! grep -q Traceback bad.log || { cat bad.log; fail "settings $setting: a traceback"; }
done <<'CASES'
yaml:spectrum:\n  widht: 2|unknown setting 'widht' in spectrum; known settings there: width.
yaml:colour: red|unknown setting 'colour' at the top level; known settings there:
--config bilateral=3|setting bilateral must be a mapping of settings, not 3 (a whole number).
yaml:thumbnail:\n  scale: gray|setting thumbnail.scale must be one of minmax, percentile, sigma, not 'gray'.
yaml:spectrum:\n  width: -1|setting spectrum.width must be above 0, not -1.
yaml:thumbnail:\n  clip: 50|setting thumbnail.clip must be below 50, not 50.
yaml:threads:\n  bilateral: 0|setting threads.bilateral must be at least 1, not 0.
yaml:memory:\n  info: {base_mb: 10, factor: "x"}|setting memory.info.factor must be a number, not 'x' (a text).
yaml:extensions: []|setting extensions must list at least 1 item(s).
--config montage=maybe|setting montage must be true or false, not 'maybe' (a text).
--config ctf={enabled: maybe}|setting ctf.enabled must be true or false, not 'maybe' (a text).
yaml:ctf:\n  box: 101|setting ctf.box must be a multiple of 2, not 101.
yaml:ctf:\n  high_resolution: 40|setting ctf.high_resolution must be below ctf.low_resolution (30), not 40.
CASES
[ ! -e refused ] || fail "refused settings wrote outputs"
sm -n --config montage=false output_dir=fresh >off.log 2>&1 || { cat off.log; fail "montage=false"; }
! grep -q -x 'rule montage:' off.log || fail "montage=false still runs the montage"

# 7. The CTF step, switched on from the command line, on one 1024 x 1024
#    micrograph with Thon rings (white noise seen through a known
#    astigmatic CTF): its outputs, the table of all micrographs with the
#    defocus it was made with, and the fit in the report.
mkdir ctfdata
zem-phantom -o noise.mrc -kind empty -n 1024 -noise 1 -length 1.2 -seed 3
printf '%s\n' 'kV 300' 'Cs 2.7' 'AoverP 0.07' 'defocus 15000' 'flagAstigmatism 1' \
  'defocus2D0 15500' 'defocus2D1 14500' 'defocus0axis 30' >truth.ctf
zem-ctf -c truth.ctf -mode simulate -i noise.mrc -o ctfdata/mic.mrc 2>/dev/null
ctf_on=(--config input_dir=ctfdata groups= montage=false 'ctf={enabled: yes}')
sm --cores 2 "${ctf_on[@]}" output_dir=ctfresults >ctf.log 2>&1 || { cat ctf.log; fail "the CTF run failed"; }
[ "$(executed_rules ctf.log | tr '\n' ' ')" = "all bilateral ctf ctf_table info report spectrum thumbnail " ] ||
  fail "the CTF run ran: $(executed_rules ctf.log | tr '\n' ' ')"
for f in mic.ctf mic.tsv mic.png mic.svg all.tsv; do
  [ -s "ctfresults/ctf/$f" ] || fail "no ctfresults/ctf/$f"
done
awk -F '\t' 'NR == 1 && ($1 != "micrograph" || $2 != "defocus1") { exit 1 }
  NR == 2 { ok = $1 == "ctfdata/mic.mrc" && ($2 - 15500)^2 < 150^2 && ($3 - 14500)^2 < 150^2 }
  END { exit !(NR == 2 && ok) }' ctfresults/ctf/all.tsv || fail "ctf/all.tsv: $(cat ctfresults/ctf/all.tsv)"
python3 "$checker" ctfresults/report.html --names mic --figures 4 --ctf || fail "the report of the CTF run"
grep -q -F 'zem-ctffind -i' ctfresults/report.html || fail "the CTF report lacks the ctf command"

# 8. Snakemake's linter finds nothing to say, with the CTF step off and on.
sm --lint >lint.log 2>&1 || { cat lint.log; fail "snakemake --lint"; }
sm --lint "${ctf_on[@]}" >lint.log 2>&1 || { cat lint.log; fail "snakemake --lint with the CTF step"; }

echo "PASS in $SECONDS s: workflow runs, report, reruns, a failing file, the Slurm dry run and the CTF step"
