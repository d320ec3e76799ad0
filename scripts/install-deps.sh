#!/usr/bin/env bash
# Installs the Debian packages the build, the tests and the demo need
# (clang, its sanitizer and fuzzer runtimes and llvm's symbolizer for
# scripts/ci-sanitizers.sh; the icon renderer, packaging tools and checkers
# for the install and package tests; GIO and the GVfs metadata store for the
# home folder icon in GNOME Files).
set -euo pipefail
SUDO=""
if [ "$(id -u)" -ne 0 ]; then SUDO="sudo"; fi
export DEBIAN_FRONTEND=noninteractive
$SUDO apt-get update
$SUDO apt-get install -y --no-install-recommends \
  build-essential cmake pkg-config ca-certificates \
  libcrypto++-dev libssl-dev libsqlite3-dev sqlite3 libcpp-httplib-dev libpugixml-dev libexpat1-dev zlib1g-dev \
  postgresql libpq-dev \
  qt6-base-dev fonts-dejavu-core \
  libgtest-dev libgmock-dev libbenchmark-dev \
  clang libclang-rt-14-dev llvm \
  xdg-utils \
  libglib2.0-dev gvfs dbus-daemon \
  librsvg2-bin dpkg-dev fakeroot lintian desktop-file-utils man-db systemd
