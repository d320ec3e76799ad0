#!/usr/bin/env bash
# Fresh machine to test results: installs what is missing, builds everything
# and runs the whole test suite.
set -euo pipefail
cd "$(dirname "$0")/.."
if [ "${VXA_SKIP_DEPS:-0}" != "1" ]; then scripts/install-deps.sh; fi
cmake -S . -B build -DCMAKE_BUILD_TYPE=RelWithDebInfo
cmake --build build -j"$(nproc)"
cd build
ctest --output-on-failure -j"$(nproc)" --timeout 600
