#!/usr/bin/env bash
# Saves PNGs of the sign-in screen, the main view, the fleet page, the settings page and every step of the
# end-to-end walk, taken under
# Xvfb with a throwaway profile against a small simulated fleet on loopback.
#   scripts/screenshots.sh                 PNGs into build/screenshots/
#   QM_SHOTS_DIR=/tmp/shots scripts/screenshots.sh
#   QM_SHOTS_ADDRESS=127.0.71.1            first radio address (four radios follow it)
#   QM_SHOTS_SCREEN=1170x800               screen size; the window takes seven eighths of it
#                                          (the default 1600x1000 gives a 1400x875 window)
# The radios listen on port 443, where the application looks for them: run as root,
# or allow unprivileged ports (sudo sysctl net.ipv4.ip_unprivileged_port_start=443).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QM_BUILD_DIR:-$here/build}"
shots="${QM_SHOTS_DIR:-$build/screenshots}"
first="${QM_SHOTS_ADDRESS:-127.0.71.1}"
screen="${QM_SHOTS_SCREEN:-1600x1000}"
prefix="${first%.*}"
start="${first##*.}"

for tool in Xvfb import xdotool; do
  command -v "$tool" > /dev/null || { echo "screenshots: $tool is missing; run scripts/setup.sh --deps" >&2; exit 1; }
done
if [ "$(id -u)" -ne 0 ] && [ "$(cat /proc/sys/net/ipv4/ip_unprivileged_port_start 2>/dev/null || echo 1024)" -gt 443 ]; then
  echo "screenshots: port 443 needs root, or: sudo sysctl net.ipv4.ip_unprivileged_port_start=443" >&2
  exit 1
fi

if [ ! -f "$build/build.ninja" ] && [ ! -f "$build/Makefile" ]; then
  cmake -S "$here" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=RelWithDebInfo -DQM_BUILD_BENCH=OFF
fi
cmake --build "$build" --target quillmast radiosim

work="$(mktemp -d)"
sim=""
xvfb=""
app=""
stop() { [ -n "$1" ] && kill "$1" 2>/dev/null && wait "$1" 2>/dev/null || true; }
cleanup() { stop "$app"; stop "$sim"; stop "$xvfb"; cp "$work/quillmast.log" "$shots/" 2>/dev/null || true; rm -rf "$work"; }
trap cleanup EXIT
mkdir -p "$shots"

# Four reachable radios; the fifth address has no radio, so it fails like a dead link.
"$build/tools/radiosim/radiosim" --count 4 --first-address "$first" --latency-ms 10 \
  > "$work/radiosim.log" 2>&1 < /dev/null &
sim=$!
for _ in $(seq 100); do grep -q '^ready' "$work/radiosim.log" && break; kill -0 "$sim" 2>/dev/null || break; sleep 0.1; done
grep -q '^ready' "$work/radiosim.log" || { cat "$work/radiosim.log" >&2; exit 1; }

# Xvfb picks a free display and reports it on the descriptor.
exec 3> "$work/display"
Xvfb -displayfd 3 -screen 0 "${screen}x24" -nolisten tcp > /dev/null 2>&1 &
xvfb=$!
exec 3>&-
for _ in $(seq 50); do [ -s "$work/display" ] && break; sleep 0.1; done
export DISPLAY=":$(head -1 "$work/display")"

export XDG_CONFIG_HOME="$work/config" XDG_DATA_HOME="$work/data"
mkdir -p "$XDG_CONFIG_HOME/Quillmast"

run_app() {
  "$build/gui/app/quillmast" >> "$work/quillmast.log" 2>&1 &
  app=$!
  xdotool search --sync --onlyvisible --name '^Quillmast$' > /dev/null
}
window_id() { xdotool search --onlyvisible --name '^Quillmast$' | head -1; }
shoot() { import -window root "$shots/$1.png"; echo "screenshots: $shots/$1.png"; }

# 1. Signed out: the sign-in screen.
run_app
sleep 2
shoot signin
stop "$app"
app=""

# 2. Signed in with a stored library: the main view after the first connections.
{
  echo "[Radios]"
  i=1
  for name in "Base camp" "North ridge" "River ford" "Quarry" "Relay (down)"; do
    echo "$i\\name=$name"
    echo "$i\\host=$prefix.$((start + i - 1))"
    echo "$i\\username=admin"
    echo "$i\\password=admin"
    if [ "$i" -eq 4 ]; then echo "$i\\state=1"; else echo "$i\\state=0"; fi
    if [ "$i" -eq 1 ]; then echo "$i\\baseDevice=true"; else echo "$i\\baseDevice=false"; fi
    i=$((i + 1))
  done
  echo "size=5"
  echo
  echo "[User]"
  echo "username=Field Operator"
  echo "email=operator@example.org"
} > "$XDG_CONFIG_HOME/Quillmast/Quilm.ini"
run_app
sleep 3
shoot main

# 3. From the keyboard: the filter, the PASSIVE radio's column, a row's menu, two radios at once.
win="$(window_id)"
xdotool windowfocus --sync "$win" 2> /dev/null || true
keys() { xdotool key --delay 80 "$@"; sleep 0.7; }
keys ctrl+f
xdotool type --delay 60 "Quarry"
sleep 0.7
shoot filter
keys Down Return
shoot passive-column
keys shift+F10
shoot row-menu
keys Escape Escape ctrl+f BackSpace Tab space Down space
shoot multi
keys Escape

# 4. The fleet page, through the navigation button under the radios button.
xdotool mousemove --window "$win" 25 121 click 1
sleep 1
xdotool mousemove 0 0
sleep 0.5
shoot fleet

# 5. The settings page, through the lower navigation button.
eval "$(xdotool getwindowgeometry --shell "$win")"
xdotool mousemove --window "$win" 25 $((HEIGHT - 29)) click 1
sleep 1
xdotool mousemove 0 0
sleep 0.5
shoot settings
stop "$app"
app=""

# 6. Every step of the end-to-end walk (its own simulators and profile), on the same display.
cmake --build "$build" --target tst_walk
mkdir -p "$shots/walk"
QT_QPA_PLATFORM=xcb QM_WALK_SHOTS="$shots/walk" "$build/tests/e2e/tst_walk" > "$work/walk.log" 2>&1 \
  || { tail -20 "$work/walk.log" >&2; exit 1; }
ls -1 "$shots/walk"/*.png | sed 's/^/screenshots: /'
