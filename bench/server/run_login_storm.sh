#!/bin/bash
# An engine's sync beside a crowd of logins, with real programs only.
#
# The engine: a `vxa -ui console` process with its own HOME and XDG folders
# and manual cycles (`vxa -sync`) sends FILES files of SIZE bytes in FOLDERS
# folders (up: from the request of the cycle until it is complete), then a
# second engine with an empty home folder on the same account brings them
# down (down: from its start until its first cycle is complete, compared
# byte for byte with the tree; "of it start": until that cycle began, which
# covers the engine's update check and its two logins). Each round uses an
# account of its own.
#
# The crowd: CLIENTS loops, each running `vxa-call ... getUserAccount` again
# and again; every run logs in first, so the crowd is a stream of logins.
#
# Rounds, in this order, all in one run of this script:
#   alone           no crowd
#   crowd elsewhere the crowd logs in to a second vxa-server process on this
#                   machine: what sharing the processor costs the sync
#   crowd here      the crowd logs in to the engine's own server
# With BASE_SERVER=/path/to/vxa-server (an earlier build) the three rounds
# run again with that program as both servers.
#
# Usage: bench/server/run_login_storm.sh BUILD_DIR
# Sizes: FILES (200), FOLDERS (10), SIZE (1024), CLIENTS (32). Needs
# python3 (to make the tree) and /usr/bin/time.
set -euo pipefail
BUILD=$(cd "${1:?build folder}" && pwd)
BIN=$BUILD/bin
FILES=${FILES:-200}
FOLDERS=${FOLDERS:-10}
SIZE=${SIZE:-1024}
CLIENTS=${CLIENTS:-32}
BASE_SERVER=${BASE_SERVER:-}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/vxa-login-storm-XXXXXX")
SERVER_PIDS=()
CROWD_PIDS=()
ENGINE_PIDS=()
cleanup() {
  touch "$WORK/stop"
  for pid in "${ENGINE_PIDS[@]}" "${SERVER_PIDS[@]}"; do kill "$pid" 2> /dev/null || true; done
  wait 2> /dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

. "$(dirname "$0")/../lib/timing.sh"
. "$(dirname "$0")/../lib/make_tree.sh"

make_tree "$WORK/tree" "$FILES" "$FOLDERS" "$SIZE" 7

# start_server NAME PROGRAM: a server on a free port with the crowd's
# account; sets ADDR.
start_server() {
  local data=$WORK/$1
  "$2" account-add --data "$data" crowd crowdpw > /dev/null
  "$2" serve --data "$data" --listen 127.0.0.1:0 > "$WORK/$1.out" 2> "$WORK/$1.err" &
  SERVER_PIDS+=($!)
  wait_until 10 grep -q "listening on" "$WORK/$1.out"
  ADDR=$(grep -o '127\.0\.0\.1:[0-9]*' "$WORK/$1.out" | head -1)
}

crowd_start() {  # ADDR
  rm -f "$WORK/stop" "$WORK"/crowd.*
  CROWD_PIDS=()
  for i in $(seq "$CLIENTS"); do
    (
      ok=0 refused=0
      while [ ! -e "$WORK/stop" ]; do
        if VXA_PASSWORD=crowdpw "$BIN/vxa-call" --url "$1" --login crowd getUserAccount > /dev/null 2>&1; then
          ok=$((ok + 1))
        else
          refused=$((refused + 1))
        fi
      done
      echo "$ok $refused" > "$WORK/crowd.$i"
    ) &
    CROWD_PIDS+=($!)
  done
  CROWD_START=$(now)
}
crowd_stop() {  # sets CROWD: "logins/s, refused"
  touch "$WORK/stop"
  wait "${CROWD_PIDS[@]}"
  local seconds ok refused
  seconds=$(elapsed "$CROWD_START" "$(now)")
  read -r ok refused < <(cat "$WORK"/crowd.* | awk '{ o += $1; r += $2 } END { print o + 0, r + 0 }')
  CROWD="$(awk -v n="$ok" -v s="$seconds" 'BEGIN { printf "%.0f", n / s }') logins/s, $refused failed"
}

. "$(dirname "$0")/../lib/engine_user.sh"
cycle_started() { grep -q "<Status>Synchronizing with server</Status>" "$WORK/$1/activity.wlg" 2> /dev/null; }
queued_all() { [ "$(change_count "$1")" = "$((FILES + FOLDERS))" ]; }
start_engine() {
  # shellcheck disable=SC2046
  env $(user_env "$1") "$BIN/vxa" -ui console > "$WORK/$1.log" 2>&1 &
  ENGINE_PIDS+=($!)
  ENGINE_PID=$!
  wait_until 60 test -S "$WORK/$1/run/nimbrel-sync-engine.sock"
}
request() {
  # shellcheck disable=SC2046
  env $(user_env "$1") "$BIN/vxa" "-$2" > /dev/null 2>&1
}
stop_engine() {
  request "$1" stop
  wait "$ENGINE_PID"
}

# sync_round NAME DATA PROGRAM ADDR: the engine's sync on its server; sets
# UP, DOWN and START (of DOWN, until the first cycle began: the update
# check and the two logins), in seconds.
sync_round() {
  local name=$1 data=$2 program=$3 addr=$4 t0 t1 t2 t3 t4
  "$program" account-add --data "$data" "$name" benchpass --quota 100000000000 > /dev/null
  make_user "$name-up" "$name" "$addr"
  start_engine "$name-up"
  request "$name-up" sync
  wait_until 300 cycle_done "$name-up" 0
  cp -r "$WORK/tree"/. "$WORK/$name-up/home/Nimbrel/"
  wait_until 300 queued_all "$name-up"
  t0=$(now)
  request "$name-up" sync
  wait_until 3600 cycle_done "$name-up" 1
  t1=$(now)
  stop_engine "$name-up"
  make_user "$name-down" "$name" "$addr"
  t2=$(now)
  start_engine "$name-down"
  request "$name-down" sync
  wait_until 3600 cycle_started "$name-down"
  t4=$(now)
  wait_until 3600 cycle_done "$name-down" 0
  t3=$(now)
  stop_engine "$name-down"
  diff -r -x .directory "$WORK/tree" "$WORK/$name-down/home/Nimbrel" >&2 ||
    { echo "$name: the home folder differs from the tree" >&2; exit 1; }
  UP=$(elapsed "$t0" "$t1")
  DOWN=$(elapsed "$t2" "$t3")
  START=$(elapsed "$t2" "$t4")
}

ROWS=()
row() { ROWS+=("$(printf '%-44s %8s %8s %10s   %s' "$@")"); }

# round LABEL ENGINE_DATA ENGINE_PROGRAM ENGINE_ADDR [CROWD_ADDR]
round() {
  local label=$1 data=$2 program=$3 addr=$4 crowd=${5:-}
  ROUND=$((${ROUND:-0} + 1))
  CROWD=""
  [ -n "$crowd" ] && crowd_start "$crowd"
  sync_round "r$ROUND" "$data" "$program" "$addr"
  [ -n "$crowd" ] && crowd_stop
  row "$label" "$UP" "$DOWN" "$START" "$CROWD"
}

# three_rounds NAME PROGRAM [LABEL]: the three rounds with PROGRAM as both
# servers (data folders NAME-here and NAME-elsewhere).
three_rounds() {
  local name=$1 program=$2 label=${3:-} here elsewhere
  start_server "$name-elsewhere" "$program"
  elsewhere=$ADDR
  start_server "$name-here" "$program"
  here=$ADDR
  round "${label}alone" "$WORK/$name-here" "$program" "$here"
  round "${label}crowd on a second server" "$WORK/$name-here" "$program" "$here" "$elsewhere"
  round "${label}crowd on the engine's server" "$WORK/$name-here" "$program" "$here" "$here"
}
three_rounds this "$BIN/vxa-server"
[ -z "$BASE_SERVER" ] || three_rounds base "$BASE_SERVER" "earlier server: "

echo "tree: $FILES files of $SIZE bytes in $FOLDERS folders; crowd: $CLIENTS vxa-call loops; $(nproc) cores"
printf '%-44s %8s %8s %10s   %s\n' round "up s" "down s" "of it start" "crowd"
printf '%s\n' "${ROWS[@]}"
