#!/bin/bash
# First sync as a user meets it, with real programs only: a vxa-server, a
# `vxa -ui console` process syncing a fresh home folder, manual sync requests
# (`vxa -sync`), files copied in with `cp -r`.
#
#   up:   FILES files of SIZE bytes in FOLDERS folders are copied into the
#         running engine's home folder; timed from the first write until
#         every item is queued ("ChangeCount"), and until the sync cycle that
#         follows has sent them all (the last file is on the server).
#   down: a second engine with an empty home folder on the same account;
#         timed from its start until its first cycle has brought every file
#         down (compared byte for byte with the source tree).
#
# Baselines in the same run: `cp -r` of the tree, and the tree streamed
# through a loopback socket (`tar c | nc`). Peak memory and CPU time (user +
# system) of each vxa process (whole process: start, cycles, stop) and of the
# server from /usr/bin/time -v.
#
# Usage: bench/sync/run_first_sync.sh BUILD_DIR
# Sizes: FILES (2000), FOLDERS (20), SIZE (1024). Needs /usr/bin/time, python3
# (to make the tree) and nc (netcat-openbsd) for the socket baseline.
set -euo pipefail
BUILD=$(cd "${1:?build folder}" && pwd)
FILES=${FILES:-2000}
FOLDERS=${FOLDERS:-20}
SIZE=${SIZE:-1024}
BIN=$BUILD/bin
WORK=$(mktemp -d "${TMPDIR:-/tmp}/vxa-first-sync-XXXXXX")
PIDS=()
cleanup() {
  for pid in "${PIDS[@]}"; do pkill -P "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$WORK"
}
trap cleanup EXIT

. "$(dirname "$0")/../lib/timing.sh"
. "$(dirname "$0")/../lib/make_tree.sh"
peak_kib() { awk -F': ' '/Maximum resident set size/ {print $2}' "$1"; }
cpu_s() { awk -F': ' '/User time|System time/ {t += $2} END {printf "%.2f", t}' "$1"; }
wall_of() {
  awk -F': ' '/Elapsed \(wall clock\)/ {print $2}' "$1" |
    awk -F: '{ if (NF == 3) print $1 * 3600 + $2 * 60 + $3; else print $1 * 60 + $2 }'
}

# The source tree: FILES files spread over FOLDERS folders, pseudo-random bytes.
TREE=$WORK/tree
make_tree "$TREE" "$FILES" "$FOLDERS" "$SIZE" 42
sync
ITEMS=$((FILES + FOLDERS))

# Baselines.
/usr/bin/time -v cp -r "$TREE" "$WORK/tree-copy" 2> "$WORK/cp.time"
NC_PORT=$((20000 + RANDOM % 20000))
nc -l 127.0.0.1 "$NC_PORT" > /dev/null &
NC_PID=$!
sleep 0.2
/usr/bin/time -v sh -c "tar c -C '$TREE' . | nc -N 127.0.0.1 $NC_PORT" 2> "$WORK/nc.time"
wait "$NC_PID" 2>/dev/null || true

# The server.
DATA=$WORK/server
"$BIN/vxa-server" account-add --data "$DATA" bench benchpass --quota 100000000000 > /dev/null
/usr/bin/time -v "$BIN/vxa-server" serve --data "$DATA" --listen 127.0.0.1:0 > "$WORK/serve.out" 2> "$WORK/server.time" &
SERVER_PID=$!
PIDS+=("$SERVER_PID")
wait_until 10 grep -q "listening on" "$WORK/serve.out"
ADDR=$(grep -o '127\.0\.0\.1:[0-9]*' "$WORK/serve.out" | grep -v ':0$' | head -1)

# One user of the engine: HOME and XDG folders of its own, manual cycles only.
. "$(dirname "$0")/../lib/engine_user.sh"
start_engine() {
  # shellcheck disable=SC2046
  env $(user_env "$1") /usr/bin/time -v "$BIN/vxa" -ui console > "$WORK/$1.out" 2> "$WORK/$1.time" &
  ENGINE_PID=$!
  PIDS+=("$ENGINE_PID")
  wait_until 30 test -S "$WORK/$1/run/nimbrel-sync-engine.sock"
}
request() {
  # shellcheck disable=SC2046
  env $(user_env "$1") "$BIN/vxa" "-$2" > /dev/null 2>&1
}
stop_engine() {  # the engine started last
  request "$1" stop
  wait "$ENGINE_PID"
}
queued_all() { [ "$(change_count up)" = "$ITEMS" ]; }
files_on_server() { "$BIN/vxa-server" tree --data "$DATA" bench 2> /dev/null | grep -c '\.bin' || true; }

# Up.
make_user up bench "$ADDR"
start_engine up
request up sync
wait_until 60 cycle_done up 0
t0=$(now)
cp -r "$TREE"/. "$WORK/up/home/Nimbrel/"
wait_until 600 queued_all
t1=$(now)
request up sync
wait_until 3600 cycle_done up 1
t2=$(now)
stop_engine up
on_server=$(files_on_server)
[ "$on_server" = "$FILES" ] || { echo "only $on_server of $FILES files on the server" >&2; exit 1; }

# Down.
make_user down bench "$ADDR"
t3=$(now)
start_engine down
request down sync
wait_until 3600 cycle_done down 0
t4=$(now)
stop_engine down
diff -r -x .directory "$TREE" "$WORK/down/home/Nimbrel" >&2 || { echo "the home folder differs from the tree" >&2; exit 1; }

pkill -P "$SERVER_PID"  # the server under /usr/bin/time
wait "$SERVER_PID" 2>/dev/null || true

up_total=$(elapsed "$t0" "$t2")
down_total=$(elapsed "$t3" "$t4")
echo "tree: $FILES files of $SIZE bytes in $FOLDERS folders"
row() { printf '%-48s %9s %12s %14s %12s\n' "$@"; }
row step seconds files_per_s peak_rss_kib cpu_s
row "cp -r of the tree (baseline)" "$(wall_of "$WORK/cp.time")" "" "$(peak_kib "$WORK/cp.time")" "$(cpu_s "$WORK/cp.time")"
row "tar c | nc on loopback (baseline)" "$(wall_of "$WORK/nc.time")" "" "$(peak_kib "$WORK/nc.time")" "$(cpu_s "$WORK/nc.time")"
row "up: first write until all queued" "$(elapsed "$t0" "$t1")" "" "" ""
row "up: sync cycle that sends them" "$(elapsed "$t1" "$t2")" "" "" ""
row "up: first write to last file on the server" "$up_total" \
  "$(awk -v n="$FILES" -v s="$up_total" 'BEGIN { printf "%.0f", n / s }')" "$(peak_kib "$WORK/up.time")" \
  "$(cpu_s "$WORK/up.time")"
row "down: engine start to every file here" "$down_total" \
  "$(awk -v n="$FILES" -v s="$down_total" 'BEGIN { printf "%.0f", n / s }')" "$(peak_kib "$WORK/down.time")" \
  "$(cpu_s "$WORK/down.time")"
row "vxa-server, whole run" "" "" "$(peak_kib "$WORK/server.time")" "$(cpu_s "$WORK/server.time")"
