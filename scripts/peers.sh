#!/usr/bin/env bash
# Times Zem and the Debian peers (OpenCV, scipy, skimage, mrcfile, FFTW from
# C) on the same workloads and inputs in one run, one thread each, and prints
# the Zem / peer ratios with the load average. Builds the Zem side in
# Release first. Arguments go to scripts/peers.py (--rounds, --repetitions,
# --only rotate-linear,ctf,...).
set -euo pipefail
cd "$(dirname "$0")/.."
scripts/install-deps
build=${ZEM_BENCH_BUILD_DIR:-build/bench}
cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Release -DZEM_BUILD_TESTS=OFF -DZEM_BUILD_BENCH=ON >/dev/null
cmake --build "$build" -j "$(nproc 2>/dev/null || echo 2)" --target zem_peer_workloads >/dev/null
uptime
# The Debian Python, whose packages the peers are.
exec /usr/bin/python3 scripts/peers.py "$build/peer-bin/zem_peer_workloads" "$@"
