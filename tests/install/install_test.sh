#!/usr/bin/env bash
# Installs the build into a temporary prefix with cmake --install and checks
# what a user and a desktop get: the programs run from there, the menu and
# autostart entries validate, the units verify and name the installed
# programs, the manual pages render, the icons have their sizes.
#   install_test.sh BUILD_DIR
set -uo pipefail
build="$1"
prefix="$(mktemp -d)"
trap 'rm -rf "$prefix"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

cmake --install "$build" --prefix "$prefix" > "$prefix.log" 2>&1 || { cat "$prefix.log"; echo "FAIL: cmake --install"; exit 1; }
rm -f "$prefix.log"

expected=(
  bin/vxa bin/stopvxa bin/vxa-call bin/vxa-server
  share/man/man1/vxa.1.gz share/man/man1/stopvxa.1.gz share/man/man1/vxa-call.1.gz share/man/man1/vxa-server.1.gz
  share/applications/nimbrel.desktop etc/xdg/autostart/nimbrel-autostart.desktop
  share/icons/hicolor/scalable/apps/nimbrel.svg
  lib/systemd/user/vxa.service lib/systemd/system/vxa-server.service lib/sysusers.d/vxa-server.conf
  share/licenses/nimbrel-sync-engine/LICENSE
  share/doc/nimbrel-sync-engine/copyright share/doc/vxa-server/copyright
)
for size in 16 22 24 32 48 64 128 256; do expected+=("share/icons/hicolor/${size}x${size}/apps/nimbrel.png"); done
for f in "${expected[@]}"; do [ -e "$prefix/$f" ] || fail "not installed: $f"; done

# The installed programs run from the prefix.
version="$("$prefix/bin/vxa" --version)" || fail "vxa --version exited $?"
[[ "$version" == "Nimbrel Sync Engine "[0-9]*.[0-9]*.[0-9]*.[0-9]* ]] || fail "vxa --version printed: $version"
"$prefix/bin/vxa-server" --help | grep -q "vxa-server serve --data DIR" || fail "vxa-server --help"
"$prefix/bin/vxa-call" --version > /dev/null || fail "vxa-call --version"
"$prefix/bin/stopvxa" --version > /dev/null || fail "stopvxa --version"

# PNG width and height are the big-endian words at bytes 16 and 20.
for size in 16 22 24 32 48 64 128 256; do
  png="$prefix/share/icons/hicolor/${size}x${size}/apps/nimbrel.png"
  [ -e "$png" ] || continue
  read -r w h < <(od -An -tu1 -j16 -N8 "$png" | awk '{print $1*16777216+$2*65536+$3*256+$4, $5*16777216+$6*65536+$7*256+$8}')
  [ "$w" = "$size" ] && [ "$h" = "$size" ] || fail "icon ${size}x${size} is ${w}x${h}"
done

# Menu and autostart entries; the autostart entry asks for a sync cycle.
for entry in share/applications/nimbrel.desktop etc/xdg/autostart/nimbrel-autostart.desktop; do
  out="$(desktop-file-validate "$prefix/$entry" 2>&1)" || fail "desktop-file-validate $entry: $out"
  [ -z "$out" ] || fail "desktop-file-validate $entry warns: $out"
done
grep -qx "Exec=vxa -sync" "$prefix/etc/xdg/autostart/nimbrel-autostart.desktop" || fail "autostart entry does not run vxa -sync"

# The units name the programs where they were installed.
grep -qx "ExecStart=$prefix/bin/vxa -sync -ui console" "$prefix/lib/systemd/user/vxa.service" || fail "vxa.service ExecStart"
grep -qxF 'ExecStart='"$prefix"'/bin/vxa-server serve --data /var/lib/vxa-server --db "${VXA_SERVER_DB}"' \
  "$prefix/lib/systemd/system/vxa-server.service" || fail "vxa-server.service ExecStart"
grep -qx "EnvironmentFile=-/etc/default/vxa-server" "$prefix/lib/systemd/system/vxa-server.service" ||
  fail "vxa-server.service EnvironmentFile"
if command -v systemd-analyze > /dev/null; then
  for unit in lib/systemd/user/vxa.service lib/systemd/system/vxa-server.service; do
    out="$(systemd-analyze verify --man=no "$prefix/$unit" 2>&1)" || fail "systemd-analyze verify $unit: $out"
    # Lines about the unit itself are faults; others concern this machine's units.
    bad="$(printf '%s\n' "$out" | grep -F "$(basename "$unit")" || true)"
    [ -z "$bad" ] || fail "systemd-analyze verify $unit: $bad"
  done
else
  echo "systemd-analyze is not installed: units not verified"
fi

# Manual pages render without a warning and have their sections.
for page in "$prefix"/share/man/man1/*.1.gz; do
  text="$(MANWIDTH=80 man --warnings -l "$page" 2> "$prefix/man.err")" || fail "man -l $page"
  [ ! -s "$prefix/man.err" ] || fail "man -l $page warns: $(cat "$prefix/man.err")"
  for section in NAME SYNOPSIS DESCRIPTION OPTIONS EXAMPLES; do
    [ "$page" != "${page%vxa-server.1.gz}" ] && [ "$section" = OPTIONS ] && section=COMMANDS
    grep -q "^$section" <<< "$text" || fail "$(basename "$page") has no $section section"
  done
done

# Every option a program's --help names is in its manual page.
for program in vxa stopvxa vxa-call vxa-server; do
  page="$prefix/share/man/man1/$program.1.gz"
  [ -e "$page" ] || continue
  source_text="$(gzip -dc "$page" | sed -e 's/\\-/-/g' -e 's/\\f[BIRP]//g')"
  for option in $("$prefix/bin/$program" --help | grep -oE '(^|[][ |,])--?[A-Za-z][A-Za-z-]*' | sed 's/^[][ |,]//' | sort -u); do
    grep -qF -- "$option" <<< "$source_text" || fail "$program --help names $option, its manual page does not"
  done
done

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "installed and checked in $prefix"
