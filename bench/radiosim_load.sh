#!/usr/bin/env bash
# Load on the simulated fleet: login + assoclist on every radio with plain curl in
# parallel, then requests per second and the simulator's memory.
#   bench/radiosim_load.sh [RADIOS] [PARALLEL] [ROUNDS]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
radios="${1:-500}"; parallel="${2:-32}"; rounds="${3:-3}"
sim="${QM_BUILD_DIR:-$here/build}/tools/radiosim/radiosim"
port=8443
first=127.0.80.1

"$sim" --count "$radios" --first-address "$first" --port "$port" > /tmp/radiosim-load.out 2>&1 < /dev/null &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null || true' EXIT
for _ in $(seq 100); do grep -q '^ready' /tmp/radiosim-load.out && break; sleep 0.1; done
grep -q '^ready' /tmp/radiosim-load.out || { cat /tmp/radiosim-load.out; exit 1; }
hosts=$(head -1 /tmp/radiosim-load.out | sed 's/^ready [0-9]* radios: //')
rss_idle=$(awk '/VmRSS/{print $2}' /proc/$pid/status)

one_radio() {
  local host=$1
  local login='{"id":1,"jsonrpc":"2.0","method":"call","params":["00000000000000000000000000000000","session","login",{"password":"admin","username":"admin"}]}'
  local token
  token=$(curl -sk --max-time 5 -H "Connection: close" -X POST "https://$host/ubus" -d "$login" | sed -n 's/.*"ubus_rpc_session":"\([0-9a-f]*\)".*/\1/p')
  [ -n "$token" ] || { echo FAIL; return; }
  curl -sk --max-time 5 -H "Connection: close" -X POST "https://$host/ubus" \
    -d "{\"id\":1,\"jsonrpc\":\"2.0\",\"method\":\"call\",\"params\":[\"$token\",\"iwinfo\",\"assoclist\",{\"device\":\"wlan0\"}]}" \
    | grep -q '"results"' && echo OK || echo FAIL
}
export -f one_radio

start=$(date +%s.%N)
for _ in $(seq "$rounds"); do
  printf '%s\n' $hosts | xargs -P "$parallel" -I{} bash -c 'one_radio {}'
done > /tmp/radiosim-load.results
end=$(date +%s.%N)
ok=$(grep -c OK /tmp/radiosim-load.results || true)
fail=$(grep -c FAIL /tmp/radiosim-load.results || true)
rss_peak=$(awk '/VmHWM/{print $2}' /proc/$pid/status)
threads=$(awk '/Threads/{print $2}' /proc/$pid/status)
requests=$((ok * 2))
secs=$(echo "$end - $start" | bc -l)
printf 'radios=%s parallel=%s rounds=%s ok=%s fail=%s\n' "$radios" "$parallel" "$rounds" "$ok" "$fail"
printf 'requests=%s seconds=%.2f requests_per_second=%.0f\n' "$requests" "$secs" "$(echo "$requests / $secs" | bc -l)"
printf 'simulator RSS idle=%s kB peak=%s kB threads=%s\n' "$rss_idle" "$rss_peak" "$threads"
