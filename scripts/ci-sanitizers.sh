#!/usr/bin/env bash
# CI, beside scripts/test.sh: one clang build with AddressSanitizer and
# UndefinedBehaviorSanitizer (no Qt user interface, no benchmarks) that
# holds the unit and end-to-end tests and the fuzz targets. It runs every
# test once under the sanitizers (and each fuzz target over its seed
# corpus), then each fuzz target for a short while. Any sanitizer report,
# failed test or fuzzer finding fails the run.
#
#   scripts/ci-sanitizers.sh            (build folder build-sanitize)
#
# VXA_SANITIZE_BUILD: build folder; VXA_FUZZ_SECONDS: time per fuzz target
# (default 15); VXA_SKIP_DEPS=1: do not install packages.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${VXA_SKIP_DEPS:-0}" != "1" ]; then scripts/install-deps.sh; fi
build="${VXA_SANITIZE_BUILD:-build-sanitize}"
seconds="${VXA_FUZZ_SECONDS:-15}"
jobs="$(nproc)"

stage_start=$SECONDS
stage() {
  echo "=== $1 took $((SECONDS - stage_start)) s"
  stage_start=$SECONDS
}

# -O1 keeps the sanitizers' slowdown small; line tables are enough for
# reports with file and line.
CC=clang CXX=clang++ cmake -S . -B "$build" -DCMAKE_BUILD_TYPE=Debug \
  -DCMAKE_C_FLAGS_DEBUG="-O1 -gline-tables-only" -DCMAKE_CXX_FLAGS_DEBUG="-O1 -gline-tables-only" \
  -DVXA_FUZZ=ON -DVXA_WITH_QT=OFF -DVXA_WITH_BENCH=OFF
cmake --build "$build" -j"$jobs"
stage "sanitizer build"

# Every process of the tests (also the vxa and vxa-server processes the
# end-to-end tests start, whose ends a test may not watch) writes its
# sanitizer reports to a file of its own here; any report fails the run.
reports="$(cd "$build" && pwd)/sanitizer-reports"
rm -rf "$reports"
mkdir -p "$reports"
# The many-seed crash and convergence runs repeat, at length, code that the
# other tests run once; they run in the plain build only, which keeps this
# stage short. So do the install and package checks, which run no code of
# ours that the other tests do not.
skip='^Seeds/|^Install\.'
status=0
(cd "$build" &&
  ASAN_OPTIONS="detect_leaks=1:log_path=$reports/asan" \
  UBSAN_OPTIONS="print_stacktrace=1:log_path=$reports/ubsan" \
  ctest --output-on-failure -j"$jobs" --timeout 900 -E "$skip") || status=$?
if [ -n "$(ls -A "$reports")" ]; then
  echo "sanitizer reports of the test processes:"
  for report in "$reports"/*; do
    echo "--- $report"
    head -60 "$report"
  done
  status=1
fi
stage "tests under the sanitizers"
if [ $status -ne 0 ]; then exit $status; fi

VXA_FUZZ_JOBS="$jobs" scripts/run-fuzzers.sh "$build" "$seconds"
stage "fuzzing, ${seconds} s per target"
