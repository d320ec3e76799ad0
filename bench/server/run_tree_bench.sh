#!/bin/bash
# Peak memory of a vxa-server process that answers getDescendantNodes for a
# whole account of about 100,000 nodes, beside the same process answering
# only getNode (the baseline: start, login, one small call, stop), each a
# fresh `vxa-server serve` under /usr/bin/time -v on the same data folder.
# Usage: bench/server/run_tree_bench.sh BUILD_DIR
# Tree: TOPS (1000) top folders, each with FILES (9) one-byte files and
# SUBFOLDERS (90) empty folders. With DATA=FOLDER the tree is kept there
# (made when FOLDER does not exist yet, used as it is otherwise).
set -euo pipefail
BUILD=${1:?build folder}
BIN=$BUILD/bin
TOPS=${TOPS:-1000}
FILES=${FILES:-9}
SUBFOLDERS=${SUBFOLDERS:-90}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/vxa-tree-bench-XXXXXX")
TIME_PID=
cleanup() {
  if [ -n "$TIME_PID" ]; then
    local server
    server=$(pgrep -P "$TIME_PID" || true)
    [ -n "$server" ] && kill "$server" 2>/dev/null || true
  fi
  rm -rf "$WORK"
}
trap cleanup EXIT

DATA=${DATA:-$WORK/data}
if [ ! -e "$DATA" ]; then
  start=$(date +%s.%N)
  "$BIN/server_tree_bench" make "$DATA" --top "$TOPS" --files "$FILES" --subfolders "$SUBFOLDERS"
  echo "tree of $((TOPS * (1 + FILES + SUBFOLDERS) + 1)) nodes made in $(echo "$(date +%s.%N) - $start" | bc) s"
fi

for what in node plain encrypted; do
  /usr/bin/time -v -o "$WORK/time-$what" "$BIN/vxa-server" serve --data "$DATA" --listen 127.0.0.1:0 \
    > "$WORK/serve-$what.out" 2>&1 &
  TIME_PID=$!
  port=
  for _ in $(seq 100); do
    port=$(grep -o '127\.0\.0\.1:[0-9]*' "$WORK/serve-$what.out" | grep -v ':0$' | head -1 | cut -d: -f2 || true)
    [ -n "$port" ] && break
    sleep 0.1
  done
  [ -n "$port" ] || { echo "server did not start" >&2; cat "$WORK/serve-$what.out" >&2; exit 1; }
  result=$("$BIN/server_tree_bench" fetch "$port" "$what")
  kill -TERM "$(pgrep -P "$TIME_PID")"
  wait "$TIME_PID" || true
  TIME_PID=
  rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$WORK/time-$what")
  cpu=$(awk -F': ' '/User time/ {u=$2} /System time/ {s=$2} END {print u + s}' "$WORK/time-$what")
  case $what in
    node) label="baseline: getNode only" ;;
    plain) label="getDescendantNodes, plain" ;;
    encrypted) label="getDescendantNodes, encrypted" ;;
  esac
  printf '%-32s peak RSS %8d KiB, server CPU %6.2f s; call: %s\n' "$label" "$rss" "$cpu" "$result"
done
