#!/bin/bash
# vxa-server on its two stores, with real programs only: one server on
# SQLite (the baseline), one server on PostgreSQL, and two servers on one
# PostgreSQL database sharing one data folder. In every configuration the
# clients reach the servers through the same round-robin TCP proxy
# (server_round_robin_proxy, the tests' proxy), so its cost is in each
# figure alike.
#
#   small calls: CLIENTS threads x CALLS getNode calls, one connection per
#                call (server_calls_bench), calls per second.
#   first sync:  a `vxa -ui console` engine with manual cycles sends FILES
#                files of SIZE bytes in FOLDERS folders (from the sync
#                request until the cycle is complete), then a second engine
#                with an empty home folder brings them down (from its start
#                until its first cycle is complete, compared byte for byte);
#                files per second. Each configuration has a data folder and
#                (for PostgreSQL) a database of its own.
#
# The PostgreSQL cluster is a throwaway one (tests/server/pg_cluster.sh,
# fsync off as in the tests: the PostgreSQL figures do not include its disk
# syncs, the SQLite ones include SQLite's).
#
# Usage: bench/server/run_multi_instance.sh BUILD_DIR
# Sizes: FILES (1000), FOLDERS (10), SIZE (1024), CLIENTS (8), CALLS (1500).
# Needs python3 (to make the tree) and /usr/bin/time.
set -euo pipefail
HERE=$(cd "$(dirname "$0")" && pwd)
BUILD=$(cd "${1:?build folder}" && pwd)
BIN=$BUILD/bin
FILES=${FILES:-1000}
FOLDERS=${FOLDERS:-10}
SIZE=${SIZE:-1024}
CLIENTS=${CLIENTS:-8}
CALLS=${CALLS:-1500}
WORK=$(mktemp -d "${TMPDIR:-/tmp}/vxa-multi-instance-XXXXXX")
chmod 755 "$WORK"
PG_DIR=$WORK/pg
PIDS=()
ENGINE_PID=
cleanup() {
  for pid in "${PIDS[@]}" $ENGINE_PID; do kill "$pid" 2> /dev/null || true; done
  wait 2> /dev/null || true
  "$HERE/../../tests/server/pg_cluster.sh" stop "$PG_DIR" || true
  rm -rf "$WORK"
}
trap cleanup EXIT

. "$HERE/../lib/timing.sh"
. "$HERE/../lib/make_tree.sh"
. "$HERE/../lib/engine_user.sh"

make_tree "$WORK/tree" "$FILES" "$FOLDERS" "$SIZE" 11
ITEMS=$((FILES + FOLDERS))

CLUSTER=$("$HERE/../../tests/server/pg_cluster.sh" start "$PG_DIR")

# start_servers NAME COUNT DB: COUNT servers on the data folder of NAME (DB:
# a database URL, or "" for SQLite) and the proxy in front; sets ADDR.
start_servers() {
  local data=$WORK/$1.data ports=() i
  "$BIN/vxa-server" account-add --data "$data" --db "$3" bench benchpass --quota 100000000000 > /dev/null
  for i in $(seq "$2"); do
    "$BIN/vxa-server" serve --data "$data" --db "$3" --listen 127.0.0.1:0 > "$WORK/$1.$i.out" 2> "$WORK/$1.$i.err" &
    PIDS+=($!)
    wait_until 20 grep -q "listening on" "$WORK/$1.$i.out"
    ports+=("$(grep -o '127\.0\.0\.1:[0-9]*' "$WORK/$1.$i.out" | head -1 | cut -d: -f2)")
  done
  "$BIN/server_round_robin_proxy" "${ports[@]}" > "$WORK/$1.proxy.out" &
  PIDS+=($!)
  wait_until 10 grep -q "listening on" "$WORK/$1.proxy.out"
  ADDR=$(grep -o '127\.0\.0\.1:[0-9]*' "$WORK/$1.proxy.out" | head -1)
}
stop_servers() {
  for pid in "${PIDS[@]}"; do kill "$pid" 2> /dev/null || true; done
  wait 2> /dev/null || true
  PIDS=()
}
start_engine() {
  # shellcheck disable=SC2046
  env $(user_env "$1") "$BIN/vxa" -ui console > "$WORK/$1.out" 2>&1 &
  ENGINE_PID=$!
  wait_until 30 test -S "$WORK/$1/run/nimbrel-sync-engine.sock"
}
ask() {
  # shellcheck disable=SC2046
  env $(user_env "$1") "$BIN/vxa" "-$2" > /dev/null 2>&1
}
stop_engine() {
  ask "$1" stop
  wait "$ENGINE_PID"
  ENGINE_PID=
}
queued_all() { [ "$(change_count "$1")" = "$ITEMS" ]; }

# run NAME COUNT DB: one configuration; prints its row.
run() {
  start_servers "$1" "$2" "$3"
  local rate up down t0 t1 t2
  rate=$("$BIN/server_calls_bench" "${ADDR#*:}" bench benchpass "$CLIENTS" "$CALLS")
  make_user "$1.up" bench "$ADDR"
  start_engine "$1.up"
  ask "$1.up" sync
  wait_until 60 cycle_done "$1.up" 0
  cp -r "$WORK/tree"/. "$WORK/$1.up/home/Nimbrel/"
  wait_until 600 queued_all "$1.up"
  t0=$(now)
  ask "$1.up" sync
  wait_until 3600 cycle_done "$1.up" 1
  t1=$(now)
  stop_engine "$1.up"
  make_user "$1.down" bench "$ADDR"
  t2=$(now)
  start_engine "$1.down"
  ask "$1.down" sync
  wait_until 3600 cycle_done "$1.down" 0
  t3=$(now)
  stop_engine "$1.down"
  diff -r -x .directory "$WORK/tree" "$WORK/$1.down/home/Nimbrel" >&2 || { echo "$1: the home folder differs" >&2; exit 1; }
  stop_servers
  up=$(elapsed "$t0" "$t1")
  down=$(elapsed "$t2" "$t3")
  printf '| %s | %s | %s s, %s files/s | %s s, %s files/s |\n' "$4" "$rate" \
    "$up" "$(awk -v n="$FILES" -v s="$up" 'BEGIN { printf "%.0f", n / s }')" \
    "$down" "$(awk -v n="$FILES" -v s="$down" 'BEGIN { printf "%.0f", n / s }')"
}

database() {  # NAME: a fresh database in the cluster; its URL
  psql -q "$CLUSTER" -c "CREATE DATABASE $1" > /dev/null
  echo "${CLUSTER/\/vxa?//$1?}"
}

echo "tree: $FILES files of $SIZE bytes in $FOLDERS folders; small calls: $CLIENTS clients x $CALLS calls"
echo "| configuration | small calls/s | first sync up | first sync down |"
echo "|---|---|---|---|"
run sqlite 1 "" "one server, SQLite (baseline)"
run pg1 1 "$(database pg1)" "one server, PostgreSQL"
run pg2 2 "$(database pg2)" "two servers, one PostgreSQL database"
