#!/usr/bin/env bash
# Builds the two Debian packages (nimbrel-sync-engine with vxa, stopvxa and
# vxa-call; vxa-server), with their dependencies found by dpkg-shlibdeps.
#
#   scripts/package.sh [--build-dir DIR] [--out DIR]
#
# Without --build-dir it makes a release build of its own in build-package
# (no tests; set VXA_UPDATE_PUBLIC_KEY to the publisher's public key file so
# that the packaged vxa trusts its updates). With --build-dir it packages a
# build that is already there. The packages land in --out (default: dist).
set -euo pipefail
root="$(cd "$(dirname "$0")/.." && pwd)"
build=""
out="$root/dist"
while [ $# -gt 0 ]; do
  case "$1" in
    --build-dir) build="$2"; shift 2 ;;
    --out) out="$2"; shift 2 ;;
    -h|--help) sed -n '2,11p' "$0" | sed 's/^# \{0,1\}//'; exit 0 ;;
    *) echo "package.sh: unknown option $1" >&2; exit 2 ;;
  esac
done
for tool in cpack dpkg-shlibdeps fakeroot; do
  command -v "$tool" >/dev/null || { echo "package.sh: $tool is missing (apt-get install cmake dpkg-dev fakeroot)" >&2; exit 1; }
done
if [ -z "$build" ]; then
  build="$root/build-package"
  cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=Release -DCMAKE_INSTALL_PREFIX=/usr \
    -DBUILD_TESTING=OFF -DVXA_WITH_BENCH=OFF \
    ${VXA_UPDATE_PUBLIC_KEY:+-DVXA_UPDATE_PUBLIC_KEY="$VXA_UPDATE_PUBLIC_KEY"}
  cmake --build "$build" -j"$(nproc)"
else
  build="$(cd "$build" && pwd)"
  # Only what the packages hold, so that packaging a test build is quick.
  cmake --build "$build" --target vxa stopvxa vxa-call vxa-server vxa_packaging_files -j"$(nproc)"
fi
mkdir -p "$out"
out="$(cd "$out" && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
# fakeroot: the files in the packages belong to root whoever builds them.
(cd "$work" && fakeroot cpack --config "$build/CPackConfig.cmake" -B "$work" > "$work/cpack.log") ||
  { cat "$work/cpack.log" >&2; exit 1; }
for deb in "$work"/*.deb; do
  cp "$deb" "$out/"
  echo "$out/$(basename "$deb")"
done
