#!/bin/bash
# Benchmarks of the sync engine against a local vxa-server, with baselines
# measured in the same run:
#   1. first sync of FILES files (TOTAL_MB in all) up, then down into an
#      empty home folder: wall time and peak memory of the whole process,
#      beside `cp -r` of the same tree and the same bytes streamed through a
#      loopback socket (`tar c | nc`);
#   2. a sync cycle with nothing to do on a tree of NODES server nodes: its
#      time and the number of HTTP requests it made.
# Usage: bench/sync/run_sync_bench.sh BUILD_DIR [up-down|idle|all]
# Needs netcat-openbsd (apt-get install netcat-openbsd) for the socket baseline.
# Sizes: FILES (10000), TOTAL_MB (100); the idle tree: NODES (100000) made of
# top folders holding FILES_PER_FOLDER (9) files and SUBFOLDERS_PER_FOLDER (90)
# empty folders each (files are slow to create on the server, see bench/README.md).
# Needs /usr/bin/time and nc (netcat-openbsd).
set -euo pipefail
BUILD=${1:?build folder}
WHAT=${2:-all}
FILES=${FILES:-10000}
TOTAL_MB=${TOTAL_MB:-100}
NODES=${NODES:-100000}
FILES_PER_FOLDER=${FILES_PER_FOLDER:-9}
SUBFOLDERS_PER_FOLDER=${SUBFOLDERS_PER_FOLDER:-90}
BIN=$BUILD/bin
WORK=$(mktemp -d "${TMPDIR:-/tmp}/vxa-sync-bench-XXXXXX")
SERVER_PID=
cleanup() {
  [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

# "wall_seconds peak_kib" of a command run under /usr/bin/time -v.
measure() {
  local out=$WORK/time.out
  /usr/bin/time -v "$@" > "$WORK/cmd.out" 2> "$out" || { cat "$out" "$WORK/cmd.out" >&2; return 1; }
  local wall rss
  wall=$(awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$out" | awk -F: '{ if (NF==3) print $1*3600+$2*60+$3; else print $1*60+$2 }')
  rss=$(awk -F': ' '/Maximum resident set size/ {print $2}' "$out")
  echo "$wall $rss"
}

start_server() {
  local data=$WORK/server-$1
  "$BIN/vxa-server" account-add --data "$data" bench benchpass > /dev/null
  "$BIN/vxa-server" serve --data "$data" --listen 127.0.0.1:0 > "$WORK/serve-$1.out" 2>&1 &
  SERVER_PID=$!
  for _ in $(seq 100); do
    ADDR=$(grep -o '127\.0\.0\.1:[0-9]*' "$WORK/serve-$1.out" | grep -v ':0$' | head -1 || true)
    [ -n "$ADDR" ] && return 0
    sleep 0.1
  done
  echo "server did not start" >&2
  return 1
}
stop_server() { kill "$SERVER_PID"; wait "$SERVER_PID" 2>/dev/null || true; SERVER_PID=; }

# A fresh user: HOME and XDG folders of its own.
fresh_user() {
  local u=$WORK/user-$1
  mkdir -p "$u/config" "$u/data" "$u/run"
  chmod 700 "$u/run"
  echo "env HOME=$u XDG_CONFIG_HOME=$u/config XDG_DATA_HOME=$u/data XDG_RUNTIME_DIR=$u/run"
}

if [ "$WHAT" = up-down ] || [ "$WHAT" = all ]; then
  TREE=$WORK/tree
  "$BIN/sync_bench" generate "$TREE" "$FILES" $((TOTAL_MB * 1024 * 1024))
  sync
  read -r cp_wall cp_rss < <(measure cp -r "$TREE" "$WORK/tree-copy")
  PORT=$((20000 + RANDOM % 20000))
  nc -l 127.0.0.1 "$PORT" > /dev/null &
  NC_PID=$!
  sleep 0.2
  read -r nc_wall nc_rss < <(measure sh -c "tar c -C '$TREE' . | nc -N 127.0.0.1 $PORT")
  wait "$NC_PID" 2>/dev/null || true

  start_server updown
  read -r up_wall up_rss < <(measure $(fresh_user up) "$BIN/sync_bench" up "$ADDR" bench benchpass "$TREE")
  grep -E '^up_' "$WORK/cmd.out"
  read -r down_wall down_rss < <(measure $(fresh_user down) "$BIN/sync_bench" down "$ADDR" bench benchpass "$FILES")
  grep -E '^down_' "$WORK/cmd.out"
  stop_server
  echo "tree: $FILES files, $TOTAL_MB MiB"
  printf '%-34s %10s %12s\n' step wall_s peak_rss_kib
  printf '%-34s %10s %12s\n' "cp -r (baseline)" "$cp_wall" "$cp_rss"
  printf '%-34s %10s %12s\n' "tar c | nc loopback (baseline)" "$nc_wall" "$nc_rss"
  printf '%-34s %10s %12s\n' "engine: first sync up (process)" "$up_wall" "$up_rss"
  printf '%-34s %10s %12s\n' "engine: first sync down (process)" "$down_wall" "$down_rss"
fi

if [ "$WHAT" = idle ] || [ "$WHAT" = all ]; then
  start_server idle
  "$BIN/sync_bench" populate "$ADDR" bench benchpass "$NODES" "$FILES_PER_FOLDER" "$SUBFOLDERS_PER_FOLDER"
  read -r idle_wall idle_rss < <(measure $(fresh_user idle) "$BIN/sync_bench" idle "$ADDR" bench benchpass)
  grep -E '^idle_' "$WORK/cmd.out"
  echo "idle process: wall ${idle_wall}s, peak rss ${idle_rss} KiB"
  stop_server
fi
