#!/usr/bin/env bash
# Installs what is missing, builds in Release and runs the main job on a
# sample it makes itself.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps
build=${ZEM_DEMO_BUILD_DIR:-build/release}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZEM_BUILD_TESTS=OFF >/dev/null
echo "== Building Zem (Release) in $build ..."
if ! cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" >"$build/demo-build.log" 2>&1; then
  cat "$build/demo-build.log"
  exit 1
fi

work=$(mktemp -d)
trap 'rm -rf "$work"' EXIT
root=$(cd "$build" && pwd)
bin=$root/src/program
cd "$work"
printf 'sample input\n' > sample.in

echo "== The program skeleton's usage (-h):"
"$bin/cli-skeleton" -h || true
echo
echo "== A normal run: the input is named, the output name is typed at the prompt:"
printf 'sample.out\ny\n' | "$bin/cli-skeleton" -i sample.in -m 1
echo
echo
echo "== A sample map (a Gaussian blob with one tailer) written, read back and described:"
"$root/tools/map-demo/map-demo" -o sample.mrc -n 32
echo
echo "== Files now present, and the invocation log:"
ls -l sample.in sample.out sample.mrc .ZemLog
cat .ZemLog
