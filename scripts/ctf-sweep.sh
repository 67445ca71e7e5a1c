#!/usr/bin/env bash
# Accuracy sweep of the CTF estimator on simulated micrographs: builds in
# Release and runs ctf_estimate_sweep for 1024^2, 2048^2 and 4096^2 (random
# voltage, defocus 0.5 to 4 um, astigmatism 0 to 2000 A at random angles,
# signal-to-noise 0.1 or 0.02 per pixel), one line per case and the median
# and 95th percentile of the errors per size.
#   scripts/ctf-sweep.sh [cases per size (12)] [seeds (1; a list: 1,2,3)]
#                        [box (0: the default)] [signal-to-noise (0: 0.1 or 0.02
#                        at random)] [margin (0)] [sizes (1024,2048,4096)]
# A margin of m pixels simulates a field 2m wider and cuts the micrograph
# from its middle, so that it is not periodic (as real micrographs are not).
# One seed of 16 cases is too few to compare two versions of the estimator
# near its limit: at 1024^2 and signal-to-noise 0.02 the misses of one
# version ranged from 4 to 13 of 16 over four seeds; compare over several.
# ctf_likelihood_check (same build) tells, for the same cases, whether a
# missed case was within reach: the ideal likelihood at the truth against
# that at the estimate.
set -euo pipefail
cd "$(dirname "$0")/.."
cases=${1:-12}
seed=${2:-1}
box=${3:-0}
snr=${4:-0}
margin=${5:-0}
sizes=${6:-1024,2048,4096}
build=${ZEM_BENCH_BUILD_DIR:-build/bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZEM_BUILD_TESTS=OFF -DZEM_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target ctf_estimate_sweep ctf_likelihood_check
for size in ${sizes//,/ }; do
  for s in ${seed//,/ }; do
    echo "== ${size} x ${size}, seed ${s}"
    OMP_NUM_THREADS=${OMP_NUM_THREADS:-1} "$build"/sweep-bin/ctf_estimate_sweep "$cases" "$size" "$s" "$box" "$snr" -1 "$margin"
  done
done
