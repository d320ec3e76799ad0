#!/bin/bash
# The server's share of an idle cycle: two vxa-server binaries, A and B, in
# turn on the same data folder, each asked ROUNDS times for the same
# getDescendantNodes answer with curl; prints per binary the wall time and
# the server's CPU time (from /proc) per answer, and checks that both wrote
# the same bytes.
#
# Usage: bench/sync/run_answer_ab.sh A_SERVER B_SERVER BUILD_DIR [ROUNDS]
# The data folder is a copy of the one run_idle_bench.sh seeds (STATE, by
# default ${TMPDIR:-/tmp}/vxa-idle-bench-100-99-9): run that script first.
set -euo pipefail
A=$(realpath "${1:?A server}")
B=$(realpath "${2:?B server}")
BIN=$(cd "${3:?build folder}" && pwd)/bin
ROUNDS=${4:-3}
STATE=${STATE:-${TMPDIR:-/tmp}/vxa-idle-bench-100-99-9}
RPC=/servlet/viruraved.xmlsiteapi2.servlets.RPCXmlSiteApiServlet
WORK=$(mktemp -d "${TMPDIR:-/tmp}/vxa-answer-ab-XXXXXX")
SERVER_PID=
cleanup() {
  [ -n "$SERVER_PID" ] && kill "$SERVER_PID" 2> /dev/null && wait "$SERVER_PID" 2> /dev/null
  rm -rf "$WORK"
}
trap cleanup EXIT
[ -f "$STATE/seed.out" ] || { echo "no seeded state in $STATE: run bench/sync/run_idle_bench.sh first" >&2; exit 1; }
cp -a "$STATE/server" "$WORK/server"
ROOT=$(awk '/^seed_root/ { print $2 }' "$STATE/seed.out")
"$BIN/idle_bench" request login bench benchpass > "$WORK/login.xml"

cpu_ticks() { awk '{ print $14 + $15 }' "/proc/$1/stat"; }
echo "load average at the start: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-6s %-5s %14s %20s\n' server round wall_s_per_answer server_cpu_s_per_answer
for round in $(seq "$ROUNDS"); do
  for which in A B; do
    server=$A
    [ "$which" = B ] && server=$B
    "$server" serve --data "$WORK/server" --listen 127.0.0.1:0 > "$WORK/serve.out" 2>&1 &
    SERVER_PID=$!
    for _ in $(seq 600); do grep -q 'listening on' "$WORK/serve.out" && break; sleep 0.1; done
    grep -q 'listening on' "$WORK/serve.out" || { echo "server $which did not start:" >&2; cat "$WORK/serve.out" >&2; exit 1; }
    addr=$(grep -o '127\.0\.0\.1:[0-9]*' "$WORK/serve.out" | head -1)
    session=$(curl -s --http1.0 -H 'Expect:' --data-binary @"$WORK/login.xml" "http://$addr$RPC" |
      awk '/<name>sessionid<\/name>/ { want = 1 } want && /<value>/ { sub(/.*<value>/, ""); sub(/<\/value>.*/, ""); print; exit }')
    "$BIN/idle_bench" request descendants "$session" "$ROOT" > "$WORK/descendants.xml"
    c0=$(cpu_ticks "$SERVER_PID")
    t0=$(date +%s.%N)
    for _ in 1 2 3 4 5; do
      curl -s --http1.0 -H 'Expect:' --data-binary @"$WORK/descendants.xml" -o "$WORK/answer-$which.xml" "http://$addr$RPC"
    done
    t1=$(date +%s.%N)
    c1=$(cpu_ticks "$SERVER_PID")
    ticks=$(getconf CLK_TCK)
    awk -v t0="$t0" -v t1="$t1" -v c="$((c1 - c0))" -v hz="$ticks" -v s="$which" -v r="$round" \
      'BEGIN { printf "%-6s %-5s %14.3f %20.3f\n", s, r, (t1 - t0) / 5, c / hz / 5 }'
    kill "$SERVER_PID"
    wait "$SERVER_PID" 2> /dev/null || true
    SERVER_PID=
  done
done
if cmp -s "$WORK/answer-A.xml" "$WORK/answer-B.xml"; then echo "answers: the same bytes"; else echo "answers: DIFFERENT"; fi
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
