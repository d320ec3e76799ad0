#!/usr/bin/env bash
# Builds the two Debian packages from this build with scripts/package.sh and
# checks them: lintian reports no error, each program is in its package,
# dpkg-shlibdeps filled in the library dependencies, the server package
# creates its user.
#   package_test.sh SOURCE_DIR BUILD_DIR
set -uo pipefail
source_dir="$1"
build="$2"
out="$(mktemp -d)"
trap 'rm -rf "$out"' EXIT
failures=0
fail() { echo "FAIL: $*" >&2; failures=$((failures + 1)); }

"$source_dir/scripts/package.sh" --build-dir "$build" --out "$out" > "$out/package.log" 2>&1 ||
  { cat "$out/package.log"; echo "FAIL: scripts/package.sh"; exit 1; }
engine="$(ls "$out"/nimbrel-sync-engine_*.deb 2> /dev/null)"
server="$(ls "$out"/vxa-server_*.deb 2> /dev/null)"
[ -n "$engine" ] && [ -n "$server" ] || { ls "$out"; echo "FAIL: the two packages were not built"; exit 1; }

contents() { dpkg-deb -c "$1" | awk '{print $6}' | sed 's#^\./#/#'; }
engine_files="$(contents "$engine")"
server_files="$(contents "$server")"
for f in /usr/bin/vxa /usr/bin/stopvxa /usr/bin/vxa-call /usr/share/man/man1/vxa.1.gz \
         /usr/share/applications/nimbrel.desktop /etc/xdg/autostart/nimbrel-autostart.desktop \
         /usr/lib/systemd/user/vxa.service /usr/share/icons/hicolor/scalable/apps/nimbrel.svg; do
  grep -qx "$f" <<< "$engine_files" || fail "nimbrel-sync-engine lacks $f"
done
for f in /usr/bin/vxa-server /usr/share/man/man1/vxa-server.1.gz /usr/lib/systemd/system/vxa-server.service \
         /usr/lib/sysusers.d/vxa-server.conf; do
  grep -qx "$f" <<< "$server_files" || fail "vxa-server lacks $f"
done
grep -q "/usr/bin/vxa-server" <<< "$engine_files" && fail "nimbrel-sync-engine holds vxa-server"
grep -qE "/usr/bin/(vxa|stopvxa|vxa-call)$" <<< "$server_files" && fail "vxa-server holds an engine program"

# The packaged units name the programs in /usr/bin.
dpkg-deb --fsys-tarfile "$server" | tar -xO ./usr/lib/systemd/system/vxa-server.service |
  grep -qxF 'ExecStart=/usr/bin/vxa-server serve --data /var/lib/vxa-server --db "${VXA_SERVER_DB}"' ||
  fail "vxa-server.service ExecStart"

# Library dependencies come from dpkg-shlibdeps.
for pair in "$engine:libsqlite3-0 libssl3 libcrypto++8 libc6" "$server:libsqlite3-0 libpugixml1v5 libc6"; do
  deb="${pair%%:*}"
  depends="$(dpkg-deb -f "$deb" Depends)"
  for lib in ${pair#*:}; do
    grep -q "\b$lib\b" <<< "$depends" || fail "$(basename "$deb") does not depend on $lib: $depends"
  done
done
dpkg-deb -I "$server" postinst > /dev/null 2>&1 || fail "vxa-server has no postinst"

if command -v lintian > /dev/null; then
  for deb in "$engine" "$server"; do
    report="$(lintian --allow-root --no-tag-display-limit "$deb" 2>&1)"
    echo "lintian $(basename "$deb"):"
    printf '%s\n' "$report" | sed 's/^/  /'
    errors="$(printf '%s\n' "$report" | grep '^E: ' || true)"
    [ -z "$errors" ] || fail "lintian reports errors on $(basename "$deb")"
  done
else
  fail "lintian is not installed (apt-get install lintian)"
fi

[ "$failures" -eq 0 ] || { echo "$failures failure(s)"; exit 1; }
echo "packages built and checked: $(basename "$engine") $(basename "$server")"
