#!/usr/bin/env bash
# Runs scripts/demo.sh on the tools of this build into a temporary folder and
# opens its page in headless Chromium: every picture decodes, every figure
# has a caption, nothing goes wrong in the console, nothing is fetched from
# outside the demo's folder; every step has its heading and commands, the
# pictures their grey-scale ranges, the t map its probability map, and the
# log is linked. The screenshot is kept in $ZEM_TEST_ARTEFACTS.
# Usage: demoPageTest.sh <source dir> <tools dir>
set -euo pipefail
source_dir=$(cd "$1" && pwd)
tools=$(cd "$2" && pwd)
here=$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)
artefacts=${ZEM_TEST_ARTEFACTS:-$PWD/test-artefacts}
mkdir -p "$artefacts"

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

work=$(mktemp -d "${TMPDIR:-/tmp}/zem-demo.XXXXXX")
trap 'rm -rf "$work"' EXIT
export HOME="$work/home" XDG_CACHE_HOME="$work/cache" XDG_CONFIG_HOME="$work/config"
mkdir -p "$HOME"
ZEM_DEMO_TOOLS=$tools ZEM_DEMO_OUT=$work/demo-out bash "$source_dir/scripts/demo.sh" \
  >"$work/demo.out" 2>&1 </dev/null || { cat "$work/demo.out"; fail "scripts/demo.sh failed"; }
page=$work/demo-out/index.html

/usr/bin/python3 "$here/browserCheck.py" "$page" "$artefacts/demo-page.png" --min-images 13 --allow-files ||
  fail "the demo page in Chromium"
[ "$(grep -c '<h2>' "$page")" -eq 7 ] || fail "the page has $(grep -c '<h2>' "$page") step headings, not 7"
[ "$(grep -c '<pre class="commands">' "$page")" -eq 7 ] || fail "steps without their commands"
grep -q -F '$ zem-ttest -i1 set-a.list -i2 set-b.list -o t-map.mrc -p t-prob.mrc' "$page" ||
  fail "the t map's command is not on the page"
grep -q -F 'src="t-prob.png"' "$page" || fail "no probability map on the page"
grep -q -F 'href="demo.log"' "$page" || fail "the log is not linked"
# Every picture made by zem-png from an image names its grey scale.
[ "$(grep -c 'class="range">Grey scale: ' "$page")" -eq 10 ] ||
  fail "$(grep -c 'class="range">Grey scale: ' "$page") pictures with a grey scale, not 10"
echo "PASS in $SECONDS s: the demo page in Chromium"
