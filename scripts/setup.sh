#!/usr/bin/env bash
# Installs every Debian package the project needs (only what is missing) and
# configures and builds the project into build/ (or $QM_BUILD_DIR).
#   scripts/setup.sh            install + configure + build
#   scripts/setup.sh --deps     install only
#   QM_BUILD_TARGETS="a b"      build only these targets (default: everything)
#   QM_PACKAGE_TOOLS=0          without the tools that build and check the Debian package
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"

packages=(
  g++ cmake ninja-build pkg-config
  qt6-base-dev qt6-base-dev-tools qt6-svg-dev libgl-dev
  # The accessibility test switches the platform's accessibility on through Qt's private API.
  qt6-base-private-dev
  libcurl4-openssl-dev nlohmann-json3-dev libcpp-httplib-dev libssl-dev
  libquazip1-qt6-dev libqt6sql6-sqlite fonts-inter ccache iproute2
  # The shared store: Qt SQL's PostgreSQL driver, and the server the tests start themselves.
  libqt6sql6-psql postgresql-15
  # Secrets in the system keyring; the tests start their own keyring in a private D-Bus session.
  qtkeychain-qt6-dev gnome-keyring dbus
  # The alignment tone.
  qt6-multimedia-dev
  xvfb xauth imagemagick xdotool curl openssl bc
)
if [ "${QM_PACKAGE_TOOLS:-1}" != 0 ]; then
  packages+=(dpkg-dev file desktop-file-utils appstream lintian)
fi

sudo_cmd=()
if [ "$(id -u)" -ne 0 ]; then sudo_cmd=(sudo); fi

missing=()
for p in "${packages[@]}"; do
  if ! dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed"; then
    missing+=("$p")
  fi
done
if [ "${#missing[@]}" -gt 0 ]; then
  echo "setup: installing ${missing[*]}"
  export DEBIAN_FRONTEND=noninteractive
  "${sudo_cmd[@]}" apt-get update -qq
  "${sudo_cmd[@]}" apt-get install -y -qq --no-install-recommends "${missing[@]}" >/dev/null
fi

[ "${1:-}" = "--deps" ] && exit 0

build="${QM_BUILD_DIR:-$here/build}"
shift_args=("$@")
launcher=()
if command -v ccache >/dev/null; then
  launcher=(-DCMAKE_CXX_COMPILER_LAUNCHER=ccache)
  # Paths relative to the checkout, so another clone of the same sources hits the cache.
  export CCACHE_BASEDIR="$here" CCACHE_NOHASHDIR=1
fi
cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE="${QM_BUILD_TYPE:-RelWithDebInfo}" "${launcher[@]}" "${shift_args[@]}" >/dev/null
targets=()
for t in ${QM_BUILD_TARGETS:-}; do targets+=(--target "$t"); done
cmake --build "$build" -j "$(nproc)" "${targets[@]}"
