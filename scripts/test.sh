#!/usr/bin/env bash
# Installs what is missing, builds, and runs the whole test suite with CTest.
#   scripts/test.sh                  normal build in build/
#   QM_SANITIZE=1 scripts/test.sh    AddressSanitizer + UBSan build in build-asan/
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
extra=()
if [ "${QM_SANITIZE:-0}" = "1" ]; then
  export QM_BUILD_DIR="${QM_BUILD_DIR:-$here/build-asan}"
  export QM_BUILD_TYPE="${QM_BUILD_TYPE:-Debug}"
  extra+=(-DQM_SANITIZE=ON -DQM_BUILD_BENCH=OFF)
fi
"$here/scripts/setup.sh" "${extra[@]}"
cd "${QM_BUILD_DIR:-$here/build}"
ctest --output-on-failure -j "$(nproc)" --timeout 300
