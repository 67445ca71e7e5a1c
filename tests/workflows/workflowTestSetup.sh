# Set-up shared by the workflow tests and the throughput measurement; sourced:
#   source workflowTestSetup.sh <workflows dir> <tools dir> <folder prefix> <tool>...
# Sets workflows, tools and snakemake (ZEM_SNAKEMAKE, or Debian's), fails
# when Snakemake or one of the named zem tools is missing, puts the tools
# first on PATH, makes the temporary folder $work (removed at exit unless
# ZEM_KEEP_WORK is set; the sourcing script's at_exit function, if it has
# one, runs first) with Snakemake's HOME and cache inside, and changes into it.
# make_inputs then writes the twelve small inputs and config.yaml.

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

workflows=$(cd "$1" && pwd)
tools=$(cd "$2" && pwd)
snakemake=${ZEM_SNAKEMAKE:-/usr/bin/snakemake}
[ -x "$snakemake" ] || fail "$snakemake not found (scripts/install-deps installs Debian's snakemake)"
for t in "${@:4}"; do
  [ -x "$tools/zem-$t" ] || fail "$tools/zem-$t is not built"
done
export PATH="$tools:$PATH"
export USER=${USER:-$(id -un)}

work=$(mktemp -d "${TMPDIR:-/tmp}/$3.XXXXXX")
chmod 755 "$work"
workflow_test_exit() {
  if declare -F at_exit >/dev/null; then at_exit || true; fi
  if [ -n "${ZEM_KEEP_WORK:-}" ]; then echo "kept $work"; else rm -rf "$work"; fi
}
trap workflow_test_exit EXIT
trap 'exit 143' TERM INT HUP
export XDG_CACHE_HOME="$work/cache" HOME="$work/home"
mkdir -p "$HOME"
cd "$work"

# make_inputs: twelve inputs in data/: five noisy particles (group a), five
# noise-only images (group b), both 32 x 32, and two 16^3 maps; config.yaml
# with the two groups; their names in $names.
make_inputs() {
  local i
  mkdir -p data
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
}

# check_file_outputs DIR NAME...: the per-file outputs of the named inputs
# (data/NAME.mrc) in DIR are right: every info record has the input's size,
# every thumbnail is a PNG and every spectrum plot an SVG, every filtered
# image has its input's size.
check_file_outputs() {
  local out=$1 n
  for n in "${@:2}"; do
    python3 - "$out/info/$n.json" "$n" <<'PY' || fail "$out/info/$n.json"
import json, sys
record = json.load(open(sys.argv[1]))
size = [16, 16, 16] if sys.argv[2].startswith("m") else [32, 32, 1]
assert record["size"] == size, record["size"]
assert record["file"].endswith(sys.argv[2] + ".mrc"), record["file"]
PY
    [ "$(head -c 4 "$out/thumbs/$n.png" | tail -c 3)" = PNG ] || fail "$out/thumbs/$n.png"
    grep -q '<svg' "$out/spectrum/$n.svg" || fail "$out/spectrum/$n.svg is no SVG"
    cmp -s <(zem-info -i "data/$n.mrc" -json | grep '"size"') \
           <(zem-info -i "$out/filtered/$n.mrc" -json | grep '"size"') ||
      fail "$out/filtered/$n.mrc differs in size from its input"
  done
}

# check_aggregate_outputs DIR: the montage in DIR holds the twelve tiles
# padded to 32 x 32, four to a row; the t map and its probability map are
# 32 x 32.
check_aggregate_outputs() {
  local out=$1 f
  zem-info -i "$out/montage.mrc" -json | grep -q '"size": \[128, 96, 1\]' ||
    fail "montage size: $(zem-info -i "$out/montage.mrc" -json | grep size)"
  for f in t p; do
    zem-info -i "$out/ttest/$f.mrc" -json | grep -q '"size": \[32, 32, 1\]' || fail "$out/ttest/$f.mrc"
  done
}
