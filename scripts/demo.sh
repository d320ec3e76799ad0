#!/usr/bin/env bash
# The main job on a fresh machine: installs what is missing, builds, starts a
# local vxa-server with a demo account (login "demo", password "demo") and
# runs vxa keeping the home folder given as the first argument (default
# ~/Nimbrel) in step with that account. Stop it with Ctrl-C.
#
# The demo keeps all of its state in ./demo-state: the server's data, and the
# engine's settings (with the machine id, kept across runs), event queue,
# sync journal, activity log, runtime and trash folders (through the XDG
# variables), so it never touches your own settings.
set -euo pipefail
cd "$(dirname "$0")/.."
TOP="$(pwd)"
HOME_FOLDER="${1:-$HOME/Nimbrel}"
PORT="${VXA_DEMO_PORT:-8630}"
STATE="${VXA_DEMO_STATE:-$TOP/demo-state}"

if [ "${VXA_SKIP_DEPS:-0}" != "1" ]; then scripts/install-deps.sh; fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)" --target vxa vxa-server stopvxa vxa-call

mkdir -p "$STATE/server" "$STATE/config" "$STATE/run" "$STATE/data" "$STATE/state"
chmod 700 "$STATE/run"
export XDG_CONFIG_HOME="$STATE/config" XDG_RUNTIME_DIR="$STATE/run" XDG_DATA_HOME="$STATE/data" \
  XDG_STATE_HOME="$STATE/state"

# The account is made once; later runs keep it with its files.
if ! build/bin/vxa-server tree --data "$STATE/server" demo > /dev/null 2>&1; then
  build/bin/vxa-server account-add --data "$STATE/server" demo demo --quota 1073741824
fi
build/bin/vxa-server serve --data "$STATE/server" --listen "127.0.0.1:$PORT" > "$STATE/server.log" 2>&1 &
SERVER_PID=$!
trap 'kill $SERVER_PID 2>/dev/null || true' EXIT
for _ in $(seq 1 50); do grep -q "listening on" "$STATE/server.log" 2>/dev/null && break; sleep 0.1; done
if ! grep -q "listening on" "$STATE/server.log" 2>/dev/null; then
  echo "vxa-server did not start (is port $PORT taken? set VXA_DEMO_PORT):" >&2
  cat "$STATE/server.log" >&2
  exit 1
fi

# The engine's settings: the values the demo needs are set at every run (so
# that the home folder given on the command line is the one used: encoded
# password "demo", server, home folder, a sync cycle every 2 minutes, the
# activity log); every other line stays, so the machine id the server gave
# and the root folder's id are kept from one run to the next.
. "$TOP/scripts/lib/encode_password.sh"
mkdir -p "$XDG_CONFIG_HOME/Corvane Networks"
SETTINGS="$XDG_CONFIG_HOME/Corvane Networks/Nimbrel Sync Engine.conf"
touch "$SETTINGS"
chmod 600 "$SETTINGS"
set_value() {  # NAME VALUE (VALUE as written in the file)
  local rest
  rest="$(grep -v "^$1 = " "$SETTINGS" || true)"
  printf '%s\n%s = %s\n' "$rest" "$1" "$2" | sed '/^$/d' > "$SETTINGS.new"
  chmod 600 "$SETTINGS.new"
  mv "$SETTINGS.new" "$SETTINGS"
}
set_value LoginID '"demo"'
set_value Password "\"$(encode_password demo)\""
set_value URL "\"127.0.0.1:$PORT\""
set_value RootDir "\"$HOME_FOLDER\""
set_value Synchronize 'dword:120'
set_value CreateLogFile 'dword:1'
set_value LogFile "\"$STATE/NetSyncLog.wlg\""

echo "vxa-server: 127.0.0.1:$PORT (data in $STATE/server, log $STATE/server.log)"
echo "home folder: $HOME_FOLDER   activity log: $STATE/NetSyncLog.wlg"
echo "state (queue, sync journal, settings, machine id): $STATE"
echo "ask for a sync cycle from another terminal:  XDG_RUNTIME_DIR=$STATE/run $TOP/build/bin/vxa -sync"
echo "stop it from another terminal:               XDG_RUNTIME_DIR=$STATE/run $TOP/build/bin/vxa -stop"
echo "see the server side:  $TOP/build/bin/vxa-server tree --data $STATE/server demo"
build/bin/vxa -ui console
