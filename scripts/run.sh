#!/usr/bin/env bash
# Installs what is missing, builds, starts the simulated radio fleet and the simulated
# account service on loopback, and launches Quillmast against them.
#   bash scripts/run.sh                  a window when a display exists; otherwise a
#                                        headless tour under Xvfb that saves screenshots
#   QM_PROFILE=user bash scripts/run.sh  keep the library in your own profile
#                                        (~/.config/Quillmast) instead of a throwaway one
#   QM_HEADLESS=1 bash scripts/run.sh    the headless tour even with a display
#   QM_XVFB_SCREEN=1170x800x24           the tour's screen (the window takes 7/8 of it)
# Everything it starts stops when the application (or the tour) ends.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QM_BUILD_DIR:-$here/build}"

demo_email="demo@quillmast.test"
demo_password="fieldradio"

if [ "${1:-}" != "--in-namespace" ]; then
  # Only what the demo runs; scripts/test.sh builds the tests and benchmarks.
  QM_PACKAGE_TOOLS=0 QM_BUILD_TARGETS="quillmast radiosim accountsim quillmast-tour" "$here/scripts/setup.sh"
  # The radios listen on port 443 of 127.0.50.x, as real radios do. Without root, run in a
  # private user and network namespace, where binding 443 needs no system setting.
  port_start="$(cat /proc/sys/net/ipv4/ip_unprivileged_port_start 2>/dev/null || echo 1024)"
  if [ "${QM_NAMESPACE:-}" = 1 ] || { [ "$(id -u)" -ne 0 ] && [ "$port_start" -gt 443 ]; }; then
    exec unshare --user --map-root-user --net bash "${BASH_SOURCE[0]}" --in-namespace
  fi
else
  ip link set lo up
fi

work="$(mktemp -d "${TMPDIR:-/tmp}/quillmast-demo.XXXXXX")"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
  rm -rf "$work"
}
trap cleanup EXIT INT TERM

wait_ready() { # log pid what
  for _ in $(seq 150); do
    grep -q '^ready' "$1" && return 0
    kill -0 "$2" 2>/dev/null || break
    sleep 0.1
  done
  echo "run: the $3 did not start:" >&2
  cat "$1" >&2
  exit 1
}

# The simulated radios.
"$build/tools/radiosim/radiosim" --fleet "$here/tools/radiosim/demo-fleet.json" > "$work/radiosim.log" 2>&1 < /dev/null &
pids+=($!)
wait_ready "$work/radiosim.log" "$!" "radio simulator"

# The simulated account service with the demo account, trusted through its own CA.
"$build/tools/accountsim/accountsim" --address 127.0.94.1 --port 8443 --ca-out "$work/account-ca.pem" \
  --user "Demo Operator:$demo_email:$demo_password" > "$work/accountsim.log" 2>&1 < /dev/null &
pids+=($!)
wait_ready "$work/accountsim.log" "$!" "account service"
export QUILLMAST_ACCOUNT_URL="$(sed -n 's/^ready \(https:[^ ]*\).*/\1/p' "$work/accountsim.log" | head -1)"
export QUILLMAST_ACCOUNT_CA="$work/account-ca.pem"

# A throwaway profile that already knows the demo fleet (or the user's own profile).
if [ "${QM_PROFILE:-}" != "user" ]; then
  export XDG_CONFIG_HOME="$work/profile" XDG_DATA_HOME="$work/data"
fi
config="${XDG_CONFIG_HOME:-$HOME/.config}/Quillmast"
mkdir -p "$config"
if [ ! -f "$config/Quilm.ini" ]; then
  (umask 077; "$here/scripts/demo-profile.sh" > "$config/Quilm.ini")
fi

echo
echo "  Radios:  12 simulated radios on 127.0.50.1-12 (port 443)"
echo "  Account: $QUILLMAST_ACCOUNT_URL"
echo "  Sign in with  e-mail: $demo_email   password: $demo_password"
echo

if [ -n "${DISPLAY:-}${WAYLAND_DISPLAY:-}" ] && [ -z "${QM_HEADLESS:-}" ]; then
  "$build/gui/app/quillmast"
  exit 0
fi

# Headless: a tour through the main screens under Xvfb, saving a screenshot of each.
shots="$build/screenshots"
mkdir -p "$shots"
QUILLMAST_DEMO_EMAIL="$demo_email" QUILLMAST_DEMO_PASSWORD="$demo_password" \
  xvfb-run -a -s "-screen 0 ${QM_XVFB_SCREEN:-1600x1000x24} -nolisten tcp" \
  "$build/tools/tour/quillmast-tour" "$shots" 2> "$build/tour.log"
echo "run: screenshots above; the tour's application log is $build/tour.log"
