#!/bin/bash
# Sync cycles with nothing to do: a real `vxa` engine whose home folder is in
# step with a real `vxa-server` account of many nodes, asked for CYCLES
# cycles with `vxa -sync`, the whole engine process under /usr/bin/time -v.
# Baselines measured in the same run: the same getDescendantNodes answer
# fetched with curl, the same bytes fetched from a no-op server (it sends
# a saved copy of the answer and does nothing else), and `find -printf` over
# the home folder.
#
# Usage: bench/sync/run_idle_bench.sh BUILD_DIR [CYCLES]
#
# The tree: TOP (100) top folders of SUBS (99) subfolders, FILES (9) files in
# each of these folders: TOP*(1+SUBS)*(1+FILES) nodes (100,000 by default:
# 10,000 folders, 90,000 files). It is seeded straight into the server's
# tables (idle_bench seed), then the engine's first cycles bring it down,
# which leaves the home folder and the sync journal in step. Both are kept in
# STATE (default ${TMPDIR:-/tmp}/vxa-idle-bench-TOP-SUBS-FILES) and reused by
# later runs; remove that folder to start afresh.
#
# For each cycle: its wall time (from `vxa -sync` to the log's "Processing
# file events complete"), the CPU time the engine and the server used
# meanwhile (from /proc), and the requests the engine made.
# The console output of the measured engine is kept in STATE/engine.out.
# Every request of the engine passes a counting proxy (idle_bench proxy) on a
# port kept in STATE, since the journal belongs to one server address.
# Needs /usr/bin/time and curl. With PERF_OUT=FILE the cycles are also
# recorded with `perf record` (PERF_ARGS, default -g) into FILE.
set -euo pipefail
BUILD=$(cd "${1:?build folder}" && pwd)
CYCLES=${2:-5}
TOP=${TOP:-100}
SUBS=${SUBS:-99}
FILES=${FILES:-9}
BIN=$BUILD/bin
STATE=${STATE:-${TMPDIR:-/tmp}/vxa-idle-bench-$TOP-$SUBS-$FILES}
LOGIN=bench
PASSWORD=benchpass
RPC_PATH=/servlet/viruraved.xmlsiteapi2.servlets.RPCXmlSiteApiServlet
U=$STATE/user
HOME_DIR=$U/home
LOG=$U/log/NetSyncLog.wlg
WORK=$(mktemp -d "${TMPDIR:-/tmp}/vxa-idle-run-XXXXXX")
SERVER_PID= PROXY_PID= ENGINE_PID= STATIC_PID= STATIC_PROXY_PID=

cleanup() {
  # The next run's server needs the data folder: this one must be gone.
  for pid in $ENGINE_PID $PROXY_PID $SERVER_PID $STATIC_PROXY_PID $STATIC_PID; do kill "$pid" 2>/dev/null || true; done
  for pid in $ENGINE_PID $PROXY_PID $SERVER_PID $STATIC_PROXY_PID $STATIC_PID; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$WORK"
}
trap cleanup EXIT

as_user() {
  env HOME="$U" XDG_CONFIG_HOME="$U/config" XDG_DATA_HOME="$U/data" XDG_STATE_HOME="$U/state" \
    XDG_CACHE_HOME="$U/cache" XDG_RUNTIME_DIR="$U/run" DISPLAY= WAYLAND_DISPLAY= QT_QPA_PLATFORM= "$@"
}

# Waits (up to $2 seconds) until the command $1 succeeds.
wait_for() {
  local deadline=$((SECONDS + $2))
  until eval "$1" 2> /dev/null; do
    [ $SECONDS -lt $deadline ] || { echo "timed out waiting for: $1" >&2; return 1; }
    sleep 0.01
  done
}

# "wall_seconds peak_kib" from a /usr/bin/time -v report.
time_figures() {
  awk -F': ' '/Elapsed \(wall clock\)/ { n = split($2, p, ":"); w = (n == 3) ? p[1]*3600 + p[2]*60 + p[3] : p[1]*60 + p[2] }
              /Maximum resident set size/ { r = $2 } END { print w, r }' "$1"
}

# CPU seconds (user + system) a process has used so far.
cpu_seconds() { awk -v hz="$(getconf CLK_TCK)" '{ printf "%.2f\n", ($14 + $15) / hz }' "/proc/$1/stat"; }
# b - a, for two such figures.
minus() { echo "$1 $2" | awk '{ printf "%.2f\n", $1 - $2 }'; }

# The request counts of the proxy, as "name=count" words.
counts() { awk '{ printf "%s=%s ", $1, $2 }' "$WORK/counts"; }
# The difference of two counts texts, without the unchanged names.
count_diff() {
  awk -v a="$1" -v b="$2" 'BEGIN {
    n = split(a, x, " "); for (i = 1; i <= n; i++) { split(x[i], kv, "="); before[kv[1]] = kv[2] }
    n = split(b, y, " "); for (i = 1; i <= n; i++) { split(y[i], kv, "="); d = kv[2] - before[kv[1]]; if (d) out = out kv[1] "=" d " " }
    print out }'
}

start_server() {
  "$BIN/vxa-server" serve --data "$STATE/server" --listen 127.0.0.1:0 > "$WORK/serve.out" 2>&1 &
  SERVER_PID=$!
  wait_for "grep -q 'listening on' '$WORK/serve.out' || ! kill -0 $SERVER_PID" 30
  grep -q 'listening on' "$WORK/serve.out" || { cat "$WORK/serve.out" >&2; exit 1; }
  SERVER_ADDR=$(grep -o '127\.0\.0\.1:[0-9]*' "$WORK/serve.out" | head -1)
  "$BIN/idle_bench" proxy "$SERVER_ADDR" "$(cat "$STATE/proxy-port" 2>/dev/null || echo 0)" "$WORK/counts" \
    > "$WORK/proxy.out" 2>&1 &
  PROXY_PID=$!
  wait_for "grep -q 'listening on' '$WORK/proxy.out'" 10
  PROXY_ADDR=$(grep -o '127\.0\.0\.1:[0-9]*' "$WORK/proxy.out" | head -1)
  echo "${PROXY_ADDR#*:}" > "$STATE/proxy-port"
}

# Starts the engine (under /usr/bin/time -v when $1 is given, into that
# report) and waits until it is idle.
start_engine() {
  local out=$WORK/engine.out
  if [ -n "${1:-}" ]; then
    as_user /usr/bin/time -v -o "$1" "$BIN/vxa" -ui console < /dev/null > "$out" 2>&1 &
  else
    as_user "$BIN/vxa" -ui console < /dev/null > "$out" 2>&1 &
  fi
  ENGINE_PID=$!
  wait_for "grep -q 'Sync Engine Idle' '$out'" 600
  # The requests of the start-up are counted once their connections have
  # closed; the server may hold one open for up to 5 s after its answer.
  sleep 6
}

stop_engine() {
  as_user "$BIN/vxa" -stop
  wait "$ENGINE_PID" || true
  ENGINE_PID=
}

# One cycle asked for with vxa -sync: prints "seconds".
cycle() {
  local offset
  offset=$(stat -c %s "$LOG" 2>/dev/null || echo 0)
  local start end
  start=$(date +%s.%N)
  as_user "$BIN/vxa" -sync > /dev/null
  wait_for "tail -c +$((offset + 1)) '$LOG' | grep -q 'Processing file events complete'" 36000
  end=$(date +%s.%N)
  echo "$start $end" | awk '{ printf "%.3f\n", $2 - $1 }'
}

mkdir -p "$STATE"
if [ ! -e "$STATE/ready" ]; then
  rm -rf "$STATE/server" "$U"
  "$BIN/vxa-server" account-add --data "$STATE/server" "$LOGIN" "$PASSWORD" > /dev/null
  "$BIN/idle_bench" seed "$STATE/server" "$LOGIN" "$TOP" "$SUBS" "$FILES" | tee "$STATE/seed.out"
  mkdir -p "$U/config/Corvane Networks" "$U/data" "$U/state" "$U/cache" "$U/run" "$U/install" "$U/log"
  chmod 700 "$U/run"
  start_server
  "$BIN/idle_bench" settings "$U/config/Corvane Networks/Nimbrel Sync Engine.conf" "$PROXY_ADDR" "$LOGIN" \
    "$PASSWORD" "$HOME_DIR" "$U/install" "$LOG"
  start_engine
  # Each download is a new connection; on a fast run the loopback ports can
  # all be waiting to close (TIME_WAIT, 60 s), and downloads fail until they
  # are free again. Further cycles, a minute apart, bring the rest.
  for try in 1 2 3 4 5 6; do
    echo "cycle $try (brings the tree down): $(cycle) s"
    # Desktop.ini and .directory: the engine's own marks of the home folder.
    files=$(find "$HOME_DIR" -type f ! -name Desktop.ini ! -name .directory | wc -l)
    folders=$(find "$HOME_DIR" -mindepth 1 -type d | wc -l)
    echo "home folder: $files files, $folders folders"
    [ "$files" -eq $((TOP * (1 + SUBS) * FILES)) ] && [ "$folders" -eq $((TOP * (1 + SUBS))) ] && break
    sleep 60
  done
  stop_engine
  [ "$files" -eq $((TOP * (1 + SUBS) * FILES)) ] && [ "$folders" -eq $((TOP * (1 + SUBS))) ] || {
    echo "the cycles did not bring the whole tree down" >&2
    exit 1
  }
  touch "$STATE/ready"
else
  start_server
fi

# Baselines: the same answer through the same proxy with curl, then find.
as_user "$BIN/idle_bench" request login "$LOGIN" "$PASSWORD" > "$WORK/login.xml"
SESSION=$(curl -s --http1.0 -H 'Expect:' --data-binary @"$WORK/login.xml" "http://$PROXY_ADDR$RPC_PATH" |
  awk '/<name>sessionid<\/name>/ { want = 1 } want && /<value>/ { sub(/.*<value>/, ""); sub(/<\/value>.*/, ""); print; exit }')
ROOT=$(awk '/^seed_root/ { print $2 }' "$STATE/seed.out")
"$BIN/idle_bench" request descendants "$SESSION" "$ROOT" > "$WORK/descendants.xml"
/usr/bin/time -v -o "$WORK/curl.time" curl -s --http1.0 -H 'Expect:' --data-binary @"$WORK/descendants.xml" \
  -o "$WORK/answer.xml" "http://$PROXY_ADDR$RPC_PATH"
read -r curl_wall curl_rss < <(time_figures "$WORK/curl.time")
answer_bytes=$(stat -c %s "$WORK/answer.xml")
answer_nodes=$(grep -c 'remoteobjects.NodeObject">' "$WORK/answer.xml" || true)
# The no-op server: the same answer's bytes sent by a server that does
# nothing else, fetched with curl through a counting proxy as above.
"$BIN/idle_bench" static "$WORK/answer.xml" > "$WORK/static.out" 2>&1 &
STATIC_PID=$!
wait_for "grep -q 'listening on' '$WORK/static.out'" 10
STATIC_ADDR=$(grep -o '127\.0\.0\.1:[0-9]*' "$WORK/static.out" | head -1)
"$BIN/idle_bench" proxy "$STATIC_ADDR" 0 "$WORK/static.counts" > "$WORK/static-proxy.out" 2>&1 &
STATIC_PROXY_PID=$!
wait_for "grep -q 'listening on' '$WORK/static-proxy.out'" 10
STATIC_PROXY_ADDR=$(grep -o '127\.0\.0\.1:[0-9]*' "$WORK/static-proxy.out" | head -1)
/usr/bin/time -v -o "$WORK/noop.time" curl -s --http1.0 -H 'Expect:' --data-binary @"$WORK/descendants.xml" \
  -o "$WORK/noop-answer.xml" "http://$STATIC_PROXY_ADDR$RPC_PATH"
read -r noop_wall noop_rss < <(time_figures "$WORK/noop.time")
cmp -s "$WORK/answer.xml" "$WORK/noop-answer.xml" || { echo "the no-op server's answer differs" >&2; exit 1; }
kill "$STATIC_PROXY_PID" "$STATIC_PID"
wait "$STATIC_PROXY_PID" "$STATIC_PID" 2> /dev/null || true
STATIC_PID= STATIC_PROXY_PID=
rm -f "$WORK/noop-answer.xml"
rm -f "$WORK/answer.xml"
/usr/bin/time -v -o "$WORK/find.time" find "$HOME_DIR" -printf '%T@ %s %i %p\n' > /dev/null
read -r find_wall find_rss < <(time_figures "$WORK/find.time")

# The measured engine: start, CYCLES idle cycles, stop.
start_engine "$WORK/engine.time"
# The vxa process below the shell and /usr/bin/time.
VXA_PID=$ENGINE_PID
while [ "$(cat "/proc/$VXA_PID/comm")" != vxa ]; do VXA_PID=$(pgrep -P "$VXA_PID" | head -1); done
startup_hwm=$(awk '/VmHWM/ { print $2 }' "/proc/$VXA_PID/status")
PERF_PID=
if [ -n "${PERF_OUT:-}" ]; then
  perf record ${PERF_ARGS:--g} -o "$PERF_OUT" -p "$VXA_PID" > /dev/null 2>&1 &
  PERF_PID=$!
  sleep 1
fi
declare -a walls reqs cpus server_cpus
for i in $(seq "$CYCLES"); do
  before=$(counts)
  vxa_cpu=$(cpu_seconds "$VXA_PID")
  server_cpu=$(cpu_seconds "$SERVER_PID")
  walls[$i]=$(cycle)
  cpus[$i]=$(minus "$(cpu_seconds "$VXA_PID")" "$vxa_cpu")
  server_cpus[$i]=$(minus "$(cpu_seconds "$SERVER_PID")" "$server_cpu")
  sleep 0.3  # the proxy counts a request once its connection has closed
  reqs[$i]=$(count_diff "$before" "$(counts)")
done
cycles_hwm=$(awk '/VmHWM/ { print $2 }' "/proc/$VXA_PID/status")
if [ -n "$PERF_PID" ]; then kill -INT "$PERF_PID"; wait "$PERF_PID" || true; fi
stop_engine
cp "$WORK/engine.out" "$STATE/engine.out"
read -r engine_wall engine_rss < <(time_figures "$WORK/engine.time")

echo "tree: $((TOP * (1 + SUBS) * (1 + FILES))) nodes ($((TOP * (1 + SUBS))) folders, $((TOP * (1 + SUBS) * FILES)) files)"
echo "getDescendantNodes answer: $answer_bytes bytes, $answer_nodes nodes"
echo "load average at the end: $(cut -d' ' -f1-3 /proc/loadavg)"
printf '%-44s %9s %14s %8s %8s  %s\n' what wall_s peak_rss_kib cpu_s srv_cpu_s requests
printf '%-44s %9s %14s\n' "baseline: curl getDescendantNodes" "$curl_wall" "$curl_rss"
printf '%-44s %9s %14s\n' "baseline: curl of it from a no-op server" "$noop_wall" "$noop_rss"
printf '%-44s %9s %14s\n' "baseline: find -printf over the home folder" "$find_wall" "$find_rss"
for i in $(seq "$CYCLES"); do
  printf '%-44s %9s %14s %8s %8s  %s\n' "vxa idle cycle $i" "${walls[$i]}" "" "${cpus[$i]}" "${server_cpus[$i]}" "${reqs[$i]}"
done
printf '%-44s %9s %14s\n' "vxa peak after start-up (VmHWM)" "" "$startup_hwm"
printf '%-44s %9s %14s\n' "vxa peak after the cycles (VmHWM)" "" "$cycles_hwm"
printf '%-44s %9s %14s\n' "vxa whole process (time -v)" "$engine_wall" "$engine_rss"
