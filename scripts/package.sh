#!/usr/bin/env bash
# Builds the Debian package in one command: installs what is missing, builds the program
# alone (no tests, no benchmarks) into build-package/ and writes quillmast_VERSION_ARCH.deb
# there. Install it with:  sudo apt install ./build-package/quillmast_*.deb
#   scripts/package.sh
#   QM_PACKAGE_BUILD_DIR=/tmp/pkg scripts/package.sh
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QM_PACKAGE_BUILD_DIR:-$here/build-package}"

QM_BUILD_DIR="$build" QM_BUILD_TARGETS="quillmast quillmast-collector quillmast_desktop_files" \
  "$here/scripts/setup.sh" -DQM_BUILD_TESTS=OFF -DQM_BUILD_BENCH=OFF
rm -f "$build"/quillmast_*.deb
(cd "$build" && cpack -G DEB > cpack.log 2>&1) || { cat "$build/cpack.log" >&2; exit 1; }
ls "$build"/quillmast_*.deb
