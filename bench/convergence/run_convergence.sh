#!/bin/bash
# Runs the randomised convergence test (two engines and a third client on one
# vxa-server, random operations on all sides, stops and SIGKILLs, then
# checks that everything converges and nothing is lost) with new seeds for as
# long as asked. Prints every failing seed; the test prints what happened.
#
# Usage: bench/convergence/run_convergence.sh BUILD_DIR [SECONDS] [FIRST_SEED]
#   SECONDS: how long to go on (default 600); FIRST_SEED: where the seeds
#   start (default: from the clock). A failing seed is replayed with
#   VXA_CONVERGENCE_SEEDS=<seed> BUILD_DIR/bin/sync_tests --gtest_filter='Seeds/Convergence.*'
set -uo pipefail
BUILD=${1:?build folder}
SECONDS_WANTED=${2:-600}
SEED=${3:-$(date +%s)}
BATCH=${BATCH:-20}
# The programs are copied, so that rebuilding meanwhile changes nothing here.
COPY=$(mktemp -d "${TMPDIR:-/tmp}/vxa-convergence-XXXXXX")
trap 'rm -rf "$COPY"' EXIT
cp "$BUILD/bin/sync_tests" "$BUILD/bin/vxa" "$BUILD/bin/vxa-server" "$COPY/"
export VXA_TEST_BIN_DIR=$COPY
end=$(( $(date +%s) + SECONDS_WANTED ))
runs=0
failed=()
while [ "$(date +%s)" -lt "$end" ]; do
  seeds=$(seq -s ' ' "$SEED" $((SEED + BATCH - 1)))
  SEED=$((SEED + BATCH))
  out=$(VXA_CONVERGENCE_SEEDS="$seeds" "$COPY/sync_tests" --gtest_filter='Seeds/Convergence.*' 2>&1)
  runs=$((runs + BATCH))
  while read -r s; do
    [ -n "$s" ] && failed+=("$s") && echo "seed $s FAILED"
  done < <(grep -oE '^\[  FAILED  \] .*GetParam\(\) = [0-9]+$' <<<"$out" | grep -oE '[0-9]+$' | sort -un)
  [ ${#failed[@]} -gt 0 ] && [ "${STOP_AT_FIRST:-1}" = 1 ] && { echo "$out" | tail -200; break; }
done
echo "seeds run: $runs, failed: ${#failed[@]} ${failed[*]:-}"
[ ${#failed[@]} -eq 0 ]
