#!/usr/bin/env bash
# Installs what is missing, builds in Debug with AddressSanitizer and
# UndefinedBehaviorSanitizer, and runs every test through CTest; then builds
# the Python package in a Release tree of its own (an extension module cannot
# carry the sanitizer runtime into a plain python3) and runs its pytest suite;
# then a short run of every fuzzing harness (ZEM_FUZZ_SECONDS each, 20 by
# default; 0 skips it), which fails the run on any crash or sanitizer report.
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps
build=${ZEM_TEST_BUILD_DIR:-build/test}
jobs=$(nproc 2>/dev/null || echo 2)
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug -DZEM_SANITIZE=ON -DZEM_BUILD_TESTS=ON \
      -DZEM_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j "$jobs"
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
ctest --test-dir "$build" --output-on-failure -j "$jobs" </dev/null

pybuild=${ZEM_PYTHON_BUILD_DIR:-build/python-test}
cmake -S . -B "$pybuild" -DCMAKE_BUILD_TYPE=Release -DZEM_SANITIZE=OFF -DZEM_BUILD_TESTS=ON \
      -DZEM_BUILD_BENCH=OFF -DZEM_BUILD_PYTHON=ON -DPython3_EXECUTABLE=/usr/bin/python3 >/dev/null
cmake --build "$pybuild" -j "$jobs" --target _zem
ctest --test-dir "$pybuild" --output-on-failure -R '^python_zem$' </dev/null

fuzz_seconds=${ZEM_FUZZ_SECONDS:-20}
if [ "$fuzz_seconds" != 0 ]; then
  scripts/fuzz.sh "$fuzz_seconds" </dev/null
fi
