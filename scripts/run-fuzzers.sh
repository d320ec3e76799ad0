#!/usr/bin/env bash
# Runs the fuzz targets of a VXA_FUZZ build, each for SECONDS over its seed
# corpus (tests/fuzz/corpus/<target>, read only) and what it found before
# (BUILD_DIR/fuzz-work/<target>/corpus). Targets run side by side, as many
# as VXA_FUZZ_JOBS (default: the number of processors).
#
#   scripts/run-fuzzers.sh BUILD_DIR SECONDS [TARGET...]
#
# TARGET is the name after "fuzz_" (bean_xml_parser, server_rpc, ...); all
# when none is given. Exits non-zero when a target finds a crash, a leak,
# undefined behaviour, a hang (an input taking over VXA_FUZZ_TIMEOUT
# seconds, default 10) or an input above the memory limit; the input is
# kept as BUILD_DIR/fuzz-work/<target>/crash-... (or leak-, timeout-, oom-)
# and the log's end is shown.
set -uo pipefail
if [ $# -lt 2 ]; then
  sed -n '2,16p' "$0" | sed 's/^# \{0,1\}//'
  exit 2
fi
root="$(cd "$(dirname "$0")/.." && pwd)"
build="$(cd "$1" && pwd)"
seconds="$2"
shift 2
jobs="${VXA_FUZZ_JOBS:-$(nproc)}"
timeout="${VXA_FUZZ_TIMEOUT:-10}"

targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then
  for program in "$build"/bin/fuzz_*; do
    [ -x "$program" ] && targets+=("${program##*/fuzz_}")
  done
fi
if [ ${#targets[@]} -eq 0 ]; then
  echo "no fuzz targets in $build/bin: configure with -DVXA_FUZZ=ON and build" >&2
  exit 2
fi

run_one() {
  local target="$1"
  local program="$build/bin/fuzz_$target"
  local work="$build/fuzz-work/$target"
  local seeds="$root/tests/fuzz/corpus/$target"
  if [ ! -x "$program" ] || [ ! -d "$seeds" ]; then
    echo "$target: no program $program or no corpus $seeds" > "$work.result"
    return 1
  fi
  mkdir -p "$work/corpus"
  # The server targets keep their data folders in TMPDIR; each run has its own.
  local tmp
  tmp="$(mktemp -d)"
  TMPDIR="$tmp" "$program" -max_total_time="$seconds" -timeout="$timeout" -rss_limit_mb=2048 \
    -print_final_stats=1 -artifact_prefix="$work/" "$work/corpus" "$seeds" > "$work/log" 2>&1
  local status=$?
  rm -rf "$tmp"
  local runs
  runs="$(sed -n 's/^stat::number_of_executed_units: *//p' "$work/log" | tail -1)"
  if [ $status -eq 0 ]; then
    echo "$target: ok, ${runs:-?} runs in ${seconds} s" > "$work.result"
  else
    echo "$target: FAILED (exit $status) after ${runs:-?} runs; log $work/log" > "$work.result"
    return 1
  fi
}

mkdir -p "$build/fuzz-work"
rm -f "$build"/fuzz-work/*.result
running=0
for target in "${targets[@]}"; do
  if [ "$running" -ge "$jobs" ]; then
    wait -n
    running=$((running - 1))
  fi
  run_one "$target" &
  running=$((running + 1))
done
wait

failed=0
for target in "${targets[@]}"; do
  result="$build/fuzz-work/$target.result"
  cat "$result"
  if ! grep -q ": ok," "$result"; then
    failed=1
    grep -h -A25 -E "^==[0-9]+==ERROR|runtime error|check failed|ALARM|out-of-memory|deadly signal" \
      "$build/fuzz-work/$target/log" | head -40
    ls "$build/fuzz-work/$target/" | grep -E "^(crash|leak|timeout|oom|slow-unit)-" | sed "s|^|  input kept: $build/fuzz-work/$target/|"
  fi
done
exit $failed
