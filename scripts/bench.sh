#!/usr/bin/env bash
# Builds in Release and runs every Google Benchmark program; extra arguments
# go to each program (e.g. --benchmark_filter=Copy).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps
build=${ZEM_BENCH_BUILD_DIR:-build/bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZEM_BUILD_TESTS=OFF -DZEM_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)"
for program in "$build"/bench-bin/*; do
  [ -x "$program" ] || continue
  echo "== $(basename "$program")"
  "$program" "$@"
done
