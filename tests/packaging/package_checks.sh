#!/usr/bin/env bash
# Checks of the program as a desktop tool, run by CTest. Each check ends with 77 (skipped),
# saying why, when a Debian tool it needs is missing (scripts/setup.sh --deps installs them).
#   package_checks.sh metadata DESKTOP_ENTRY METAINFO
#   package_checks.sh build BUILD_DIR OUT_DIR          the .deb from BUILD_DIR into OUT_DIR
#   package_checks.sh lintian OUT_DIR
#   package_checks.sh install-and-start OUT_DIR APP_ID
set -euo pipefail
root=""
app=""
unit_dir=""

skip() { echo "SKIPPED: $*" >&2; exit 77; }
need() { # program package
  command -v "$1" > /dev/null || skip "$1 is missing (Debian package $2)"
}
the_package() { # out_dir
  local debs=("$1"/quillmast_*.deb)
  [ -f "${debs[0]}" ] || skip "no package in $1 (package_build did not build one)"
  echo "${debs[0]}"
}

metadata() {
  need desktop-file-validate desktop-file-utils
  need appstreamcli appstream
  desktop-file-validate "$1"
  appstreamcli validate --no-net --explain "$2"
}

build() {
  local build_dir="$1" out="$2"
  need cpack cmake
  need dpkg-shlibdeps dpkg-dev
  need file file
  rm -rf "$out"
  mkdir -p "$out"
  cpack -G DEB --config "$build_dir/CPackConfig.cmake" -B "$out" > "$out/cpack.log" 2>&1 \
    || { cat "$out/cpack.log"; exit 1; }
  local deb
  deb="$(the_package "$out")"
  dpkg-deb --info "$deb"
  dpkg-deb --contents "$deb"
}

lintian_check() {
  need lintian lintian
  local deb
  deb="$(the_package "$1")"
  # Errors fail the check; warnings and notes are listed for the record.
  lintian --fail-on error --display-info --tag-display-limit 0 "$deb"
}

install_and_start() {
  local out="$1" id="$2"
  need dpkg-deb dpkg
  local deb
  deb="$(the_package "$out")"
  root="$(mktemp -d "${TMPDIR:-/tmp}/quillmast-root.XXXXXX")"
  trap 'if [ -n "$app" ]; then kill "$app" 2> /dev/null; fi; rm -rf "$root"' EXIT
  dpkg-deb -x "$deb" "$root"

  local expected=(
    usr/bin/quillmast
    usr/bin/quillmast-collector
    usr/lib/systemd/system/quillmast-collector.service
    "usr/share/applications/$id.desktop"
    "usr/share/metainfo/$id.metainfo.xml"
    "usr/share/icons/hicolor/scalable/apps/$id.svg"
    "usr/share/icons/hicolor/48x48/apps/$id.png"
    usr/share/man/man1/quillmast.1.gz
    usr/share/man/man1/quillmast-collector.1.gz
    usr/share/doc/quillmast/copyright
    usr/share/doc/quillmast/changelog.gz
  )
  local missing=0
  for f in "${expected[@]}"; do
    [ -f "$root/$f" ] || { echo "missing from the package: /$f"; missing=1; }
  done
  [ "$missing" -eq 0 ] || exit 1
  # The simulators and developer tools stay out of the package.
  local programs
  programs="$(ls "$root/usr/bin")"
  [ "$programs" = "$(printf 'quillmast\nquillmast-collector')" ] \
    || { echo "unexpected programs in /usr/bin: $programs"; exit 1; }
  # The installed metadata finds its menu entry and icon.
  if command -v appstreamcli > /dev/null; then
    appstreamcli validate-tree --no-net "$root"
  fi
  if command -v file > /dev/null; then
    file -b "$root/usr/share/icons/hicolor/48x48/apps/$id.png" | grep -q '48 x 48' \
      || { echo "the raster icon is not 48 x 48: $(file -b "$root/usr/share/icons/hicolor/48x48/apps/$id.png")"; exit 1; }
  fi

  # The installed program, headless, with a throwaway home, until it has written its log.
  local home="$root/home"
  mkdir -p "$home/config" "$home/data" "$home/cache" "$home/runtime"
  chmod 700 "$home/runtime"
  env -i PATH=/usr/bin:/bin HOME="$home" XDG_CONFIG_HOME="$home/config" XDG_DATA_HOME="$home/data" \
    XDG_CACHE_HOME="$home/cache" XDG_RUNTIME_DIR="$home/runtime" QT_QPA_PLATFORM=offscreen \
    "$root/usr/bin/quillmast" > "$root/console.txt" 2>&1 < /dev/null &
  app=$!
  local logs="$home/config/Quillmast/logs"
  for _ in $(seq 300); do
    grep -qs -- '---APPLICATION START---' "$logs"/Quilm_*.txt && break
    kill -0 "$app" 2> /dev/null || break
    sleep 0.1
  done
  if ! grep -qs -- '---APPLICATION START---' "$logs"/Quilm_*.txt; then
    echo "the installed program wrote no log; its console:"
    cat "$root/console.txt"
    exit 1
  fi
  kill -0 "$app" 2> /dev/null || { echo "the installed program ended by itself:"; cat "$root/console.txt"; exit 1; }
  echo "the installed program started and wrote $(ls "$logs"/Quilm_*.txt)"
  kill "$app"
  wait "$app" 2> /dev/null || true
  app=""
}

# The collector's unit as systemd reads it, pointed at the built program (the installed
# path need not exist here).
unit_check() { # unit program
  need systemd-analyze systemd
  unit_dir="$(mktemp -d "${TMPDIR:-/tmp}/quillmast-unit.XXXXXX")"
  trap 'rm -rf "$unit_dir"' EXIT
  sed "s|/usr/bin/quillmast-collector|$2|" "$1" > "$unit_dir/quillmast-collector.service"
  # Credentials and an environment file that exist only on a configured host are not checked here.
  local out
  out="$(SYSTEMD_LOG_LEVEL=notice systemd-analyze verify --man=no "$unit_dir/quillmast-collector.service" 2>&1 || true)"
  echo "$out"
  if echo "$out" | grep -v -e 'Failed to open /etc/quillmast' -e 'LoadCredential' | grep -q .; then
    exit 1
  fi
}

case "${1:-}" in
  metadata) metadata "$2" "$3" ;;
  build) build "$2" "$3" ;;
  lintian) lintian_check "$2" ;;
  install-and-start) install_and_start "$2" "$3" ;;
  unit) unit_check "$2" "$3" ;;
  *) echo "usage: $0 metadata|build|lintian|install-and-start ARGS" >&2; exit 2 ;;
esac
