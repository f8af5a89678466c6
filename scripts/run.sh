#!/usr/bin/env bash
# Installs what is missing, builds, starts the simulated radio fleet on loopback and
# launches Quillmast against it. Without a display it runs under Xvfb, saves a
# screenshot to build/quillmast-screenshot.png and stops.
#   scripts/run.sh              interactive when a display exists
#   QM_RUN_SECONDS=20 scripts/run.sh   how long the headless run lasts (default 25)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QM_BUILD_DIR:-$here/build}"
"$here/scripts/setup.sh"

# The radios listen on 127.0.50.1-6 port 443, where the application looks for them.
if [ "$(id -u)" -ne 0 ] && [ "$(cat /proc/sys/net/ipv4/ip_unprivileged_port_start 2>/dev/null || echo 1024)" -gt 443 ]; then
  echo "run: port 443 needs root, or: sudo sysctl net.ipv4.ip_unprivileged_port_start=443" >&2
  exit 1
fi

profile="$build/demo-profile"
mkdir -p "$profile/Quillmast"
ini="$profile/Quillmast/Quilm.ini"
if [ ! -f "$ini" ]; then
  {
    echo "[Radios]"
    i=1
    for name in "Base camp" "North ridge" "River ford" "Quarry" "Relay (slow)" "Relay (down)"; do
      echo "$i\\name=$name"
      echo "$i\\host=127.0.50.$i"
      echo "$i\\username=admin"
      echo "$i\\password=admin"
      if [ "$i" -eq 4 ]; then echo "$i\\state=1"; else echo "$i\\state=0"; fi
      if [ "$i" -eq 1 ]; then echo "$i\\baseDevice=true"; else echo "$i\\baseDevice=false"; fi
      i=$((i + 1))
    done
    echo "size=6"
    echo
    echo "[User]"
    echo "username=Field Operator"
    echo "email=operator@example.org"
  } > "$ini"
  chmod 600 "$ini"
fi

log="$build/radiosim.log"
"$build/tools/radiosim/radiosim" --fleet "$here/tools/radiosim/sample-fleet.json" > "$log" 2>&1 < /dev/null &
sim=$!
cleanup() { kill "$sim" 2>/dev/null || true; wait "$sim" 2>/dev/null || true; [ -n "${xvfb:-}" ] && kill "$xvfb" 2>/dev/null || true; }
trap cleanup EXIT
for _ in $(seq 100); do grep -q '^ready' "$log" && break; kill -0 "$sim" 2>/dev/null || break; sleep 0.1; done
if ! grep -q '^ready' "$log"; then cat "$log" >&2; exit 1; fi
echo "run: $(head -1 "$log")"

export XDG_CONFIG_HOME="$profile"
if [ -n "${DISPLAY:-}" ] && [ -z "${QM_HEADLESS:-}" ]; then
  "$build/gui/app/quillmast"
  exit 0
fi

display=":${QM_XVFB_DISPLAY:-97}"
Xvfb "$display" -screen 0 1280x800x24 -nolisten tcp > /dev/null 2>&1 &
xvfb=$!
sleep 1
export DISPLAY="$display"
"$build/gui/app/quillmast" > "$build/quillmast-run.log" 2>&1 &
app=$!
sleep "${QM_RUN_SECONDS:-25}"
import -window root "$build/quillmast-screenshot.png"
kill "$app" 2>/dev/null || true
wait "$app" 2>/dev/null || true
echo "run: screenshot saved to $build/quillmast-screenshot.png"
