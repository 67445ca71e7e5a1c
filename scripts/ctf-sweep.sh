#!/usr/bin/env bash
# Accuracy sweep of the CTF estimator on simulated micrographs: builds in
# Release and runs ctf_estimate_sweep for 1024^2, 2048^2 and 4096^2 (random
# voltage, defocus 0.5 to 4 um, astigmatism 0 to 2000 A at random angles,
# signal-to-noise 0.1 or 0.02 per pixel), one line per case and the median
# and 95th percentile of the errors per size.
#   scripts/ctf-sweep.sh [cases per size (12)] [seed (1)] [box (0: the default)]
#                        [signal-to-noise (0: 0.1 or 0.02 at random)]
# ctf_likelihood_check (same build) tells, for the same cases, whether a
# missed case was within reach: the ideal likelihood at the truth against
# that at the estimate.
set -euo pipefail
cd "$(dirname "$0")/.."
cases=${1:-12}
seed=${2:-1}
box=${3:-0}
snr=${4:-0}
build=${ZEM_BENCH_BUILD_DIR:-build/bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZEM_BUILD_TESTS=OFF -DZEM_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target ctf_estimate_sweep ctf_likelihood_check
for size in 1024 2048 4096; do
  echo "== ${size} x ${size}"
  OMP_NUM_THREADS=${OMP_NUM_THREADS:-1} "$build"/sweep-bin/ctf_estimate_sweep "$cases" "$size" "$seed" "$box" "$snr"
done
