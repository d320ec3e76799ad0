#!/usr/bin/env bash
# The README's main job, run as a user would: scripts/demo.sh starts a
# vxa-server and vxa; a file dropped into the home folder reaches the
# server after "vxa -sync" from another terminal; "vxa -stop" ends it. A
# second run keeps its state: the same machine id, the file still there once
# (not downloaded again beside itself).
#   demo_test.sh SOURCE_DIR
set -uo pipefail
source_dir="$1"
work="$(mktemp -d)"
state="$work/state"
home="$work/Nimbrel"
port=$((20000 + RANDOM % 20000))
demo_pid=""
cleanup() {
  [ -n "$demo_pid" ] && kill "$demo_pid" 2> /dev/null
  wait 2> /dev/null
  rm -rf "$work"
}
trap cleanup EXIT
fail() { echo "FAIL: $*" >&2; echo "--- demo output:" >&2; cat "$work"/demo*.out >&2; exit 1; }
settings="$state/config/Corvane Networks/Nimbrel Sync Engine.conf"
bin="$source_dir/build/bin"
export XDG_RUNTIME_DIR="$state/run"

start_demo() {  # RUN
  VXA_SKIP_DEPS=1 VXA_DEMO_STATE="$state" VXA_DEMO_PORT="$port" \
    "$source_dir/scripts/demo.sh" "$home" > "$work/demo$1.out" 2>&1 < /dev/null &
  demo_pid=$!
  for _ in $(seq 1 600); do
    grep -q "Sync Engine Idle" "$work/demo$1.out" 2> /dev/null && return 0
    kill -0 "$demo_pid" 2> /dev/null || fail "the demo ended early"
    sleep 0.5
  done
  fail "the demo did not come up"
}
stop_demo() {
  "$bin/vxa" -stop | grep -q "took the stop request" || fail "vxa -stop was not taken"
  for _ in $(seq 1 100); do kill -0 "$demo_pid" 2> /dev/null || break; sleep 0.2; done
  kill -0 "$demo_pid" 2> /dev/null && fail "the demo did not stop"
  wait "$demo_pid"
  demo_pid=""
}
server_tree() { "$bin/vxa-server" tree --data "$state/server" demo; }

start_demo 1
grep -q "ask for a sync cycle from another terminal" "$work/demo1.out" || fail "no sync hint printed"
grep -q "stop it from another terminal" "$work/demo1.out" || fail "no stop hint printed"
printf 'hello from the demo\n' > "$home/dropped.txt"
for _ in $(seq 1 100); do grep -q "New file event for $home/dropped.txt" "$work/demo1.out" && break; sleep 0.1; done
grep -q "New file event for $home/dropped.txt" "$work/demo1.out" || fail "the console did not show the queued change"
"$bin/vxa" -sync | grep -q "took the sync request" || fail "vxa -sync was not taken"
for _ in $(seq 1 200); do server_tree | grep -q "dropped.txt" && break; sleep 0.2; done
server_tree | grep -q "dropped.txt" || fail "dropped.txt did not reach the server"
machine="$(grep '^MachineID = ' "$settings")"
[ -n "$machine" ] || fail "no machine id stored"
stop_demo

# Everything the demo keeps is in its state folder.
[ -e "$state/state/nimbrel/fileEvents.roo" ] || fail "the event queue is not in the demo's state folder"
ls "$state/state/nimbrel/" | grep -q "journal" || fail "the sync journal is not in the demo's state folder"
[ -s "$state/NetSyncLog.wlg" ] || fail "no activity log in the demo's state folder"

start_demo 2
[ "$(grep '^MachineID = ' "$settings")" = "$machine" ] || fail "the machine id changed between runs"
"$bin/vxa" -sync | grep -q "took the sync request" || fail "vxa -sync was not taken (second run)"
for _ in $(seq 1 200); do grep -q "Processing file events complete" "$work/demo2.out" && break; sleep 0.2; done
grep -q "Processing file events complete" "$work/demo2.out" || fail "the second run's cycle did not end"
[ "$(ls "$home")" = "dropped.txt" ] || fail "the home folder holds $(ls "$home")"
[ "$(cat "$home/dropped.txt")" = "hello from the demo" ] || fail "dropped.txt changed"
[ "$(server_tree | grep -c "dropped")" = 1 ] || fail "the server holds $(server_tree)"
stop_demo
echo "the demo ran twice and kept its state"
