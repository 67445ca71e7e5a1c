#!/usr/bin/env bash
# Builds the libFuzzer harnesses of fuzz/ with clang (AddressSanitizer and
# UndefinedBehaviorSanitizer, build dir build/fuzz or $ZEM_FUZZ_BUILD_DIR)
# and runs each for SECONDS seconds, one after the other:
#   scripts/fuzz.sh SECONDS [harness...]
# Each run starts from the seed corpus fuzz/corpus/<harness> (left as it is:
# new inputs go to a scratch corpus in the build dir) with the keyword
# dictionary fuzz/text.dict for the text readers. A crash, a sanitizer
# report, a leak or a timeout stops the script with a failure; the input is
# kept under <build>/artifacts/<harness>/. The line "<harness>: N executions
# in S s" reports the executions of each run.
set -euo pipefail
cd "$(dirname "$0")/.."
seconds=${1:?usage: scripts/fuzz.sh SECONDS [harness...]}
shift
harnesses=("$@")
if [ ${#harnesses[@]} -eq 0 ]; then
  harnesses=(mrcFileReadFuzz mrcFileReadMRC2014Fuzz ctfInfoReadFuzz molecularEnvelopeFuzz
             angleListFuzz mapListFuzz largeIPFuzz optionsFuzz)
fi
build=${ZEM_FUZZ_BUILD_DIR:-build/fuzz}
root=$(pwd)
jobs=$(nproc 2>/dev/null || echo 2)
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo -DZEM_FUZZ=ON >/dev/null
cmake --build "$build" -j "$jobs" --target "${harnesses[@]}" >/dev/null

export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
status=0
passed=0
failed=0
for h in "${harnesses[@]}"; do
  mkdir -p "$build/corpus/$h" "$build/artifacts/$h"
  # Absolute paths: each harness works in a directory of its own.
  scratch=$(cd "$build/corpus/$h" && pwd)
  artifacts=$(cd "$build/artifacts/$h" && pwd)/
  # Harness files live in memory when /dev/shm is there.
  if [ -d /dev/shm ] && [ -w /dev/shm ]; then work=$(mktemp -d -p /dev/shm); else work=$(mktemp -d); fi
  dict=()
  case $h in
    ctfInfoReadFuzz|molecularEnvelopeFuzz|angleListFuzz|mapListFuzz|optionsFuzz)
      dict=(-dict="$root/fuzz/text.dict") ;;
  esac
  log="$build/$h.log"
  set +e
  # The harness makes its own scratch directory under TMPDIR and works there;
  # one OpenMP thread: a fuzzing process is one thread of work.
  TMPDIR="$work" OMP_NUM_THREADS=1 "$build/fuzz/$h" -max_total_time="$seconds" -close_fd_mask=3 \
    -timeout=20 -rss_limit_mb=2048 -print_final_stats=1 -artifact_prefix="$artifacts" \
    "${dict[@]}" "$scratch" "$root/fuzz/corpus/$h" >"$log" 2>&1 </dev/null
  rc=$?
  set -e
  rm -rf "$work"
  runs=$(sed -n 's/^stat::number_of_executed_units: *//p' "$log" | tail -1)
  echo "$h: ${runs:-?} executions in $seconds s"
  if [ $rc -ne 0 ]; then
    echo "$h: FAILED (exit $rc); the log follows, the input is in $artifacts" >&2
    tail -n 60 "$log" >&2
    status=1
    failed=$((failed + 1))
  else
    passed=$((passed + 1))
  fi
done
echo "fuzz: $passed passed, $failed failed"
exit $status
