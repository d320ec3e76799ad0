# One user of the engine for the whole-program benchmarks, sourced by their
# scripts (which set WORK): a HOME and XDG folders of its own under
# $WORK/NAME, its settings (manual cycles only, the activity log on), and
# readers of its progress.
. "$(dirname "${BASH_SOURCE[0]}")/../../scripts/lib/encode_password.sh"

user_env() {  # NAME
  local u=$WORK/$1
  echo "HOME=$u XDG_CONFIG_HOME=$u/config XDG_DATA_HOME=$u/data XDG_STATE_HOME=$u/state XDG_RUNTIME_DIR=$u/run DISPLAY= WAYLAND_DISPLAY= VXA_CONSOLE_ANSWER=no"
}
make_user() {  # NAME LOGIN ADDR (password benchpass)
  local u=$WORK/$1
  mkdir -p "$u/home" "$u/config/Corvane Networks" "$u/data" "$u/state" "$u/run" "$u/install"
  chmod 700 "$u/run"
  cat > "$u/config/Corvane Networks/Nimbrel Sync Engine.conf" <<CONF
LoginID = "$2"
Password = "$(encode_password benchpass)"
URL = "$3"
RootDir = "$u/home/Nimbrel"
InstallDir = "$u/install"
Synchronize = dword:0
CreateLogFile = dword:1
LogFile = "$u/activity.wlg"
CONF
}
cycles() {  # NAME: cycles completed so far
  local n
  n=$(grep -c "<Status>Processing file events complete</Status>" "$WORK/$1/activity.wlg" 2> /dev/null) || true
  echo "${n:-0}"
}
cycle_done() { [ "$(cycles "$1")" -gt "$2" ]; }  # NAME CYCLES_BEFORE
change_count() {  # NAME: the "ChangeCount" the engine last wrote
  sed -n 's/^ChangeCount = dword:\([0-9]*\).*/\1/p' "$WORK/$1/config/Corvane Networks/Nimbrel Sync Engine.conf"
}
