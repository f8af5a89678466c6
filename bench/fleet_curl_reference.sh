#!/usr/bin/env bash
# Reference for fleet_bench: the same cold-start requests for every radio with
# plain curl, radios in parallel (xargs -P), each radio's requests in sequence.
#   bench/fleet_curl_reference.sh [RADIOS] [LATENCY_MS] [PARALLEL]
# QM_SIM_ARGS passes switches to the simulator (e.g. --tls12-only). The simulator is
# not niced here: a hundred curl processes would starve it and time out.
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
radios="${1:-500}"; latency="${2:-20}"; parallel="${3:-100}"
sim="${QM_BUILD_DIR:-$here/build}/tools/radiosim/radiosim"
out=$(mktemp)

"$sim" --count "$radios" --first-address 127.0.90.1 --port 0 --latency-ms "$latency" --seed 7 ${QM_SIM_ARGS:-} > "$out" 2>&1 < /dev/null &
pid=$!
trap 'kill $pid 2>/dev/null; wait $pid 2>/dev/null || true; rm -f "$out"' EXIT
for _ in $(seq 600); do grep -q '^ready' "$out" && break; sleep 0.1; done
hosts=$(head -1 "$out" | sed 's/^ready [0-9]* radios: //')

one_radio() {
  local host=$1 token
  call() { curl -sk --max-time 5 -H "Connection: close" -X POST "https://$host/ubus" -d "{\"id\":1,\"jsonrpc\":\"2.0\",\"method\":\"call\",\"params\":[\"$token\",$1]}"; }
  token=00000000000000000000000000000000
  token=$(call '"session","login",{"password":"admin","username":"admin"}' | sed -n 's/.*"ubus_rpc_session":"\([0-9a-f]*\)".*/\1/p')
  [ -n "$token" ] || { echo FAIL; return; }
  call '"system","board",{}' > /dev/null                                                    # firmware
  call '"file","exec",{"command":"iw","params":["wlan0","info"]}' > /dev/null               # interface
  call '"file","exec",{"command":"cat","params":["/etc/models_conf"]}' > /dev/null          # supported frequencies
  call '"iwinfo","assoclist",{"device":"wlan0"}' > /dev/null                                # stations
  call '"file","exec",{"command":"iw","params":["wlan0","info"]}' > /dev/null               # power
  call '"file","exec",{"command":"iw","params":["wlan0","info"]}' > /dev/null               # frequency ...
  call '"system","board",{}' > /dev/null                                                    # ... and its band
  call '"iwinfo","assoclist",{"device":"wlan0"}' | grep -q results && echo OK || echo FAIL  # MCS
}
export -f one_radio

start=$(date +%s.%N)
printf '%s\n' $hosts | xargs -P "$parallel" -I{} bash -c 'one_radio {}' > "$out.results"
end=$(date +%s.%N)
printf 'curl reference: radios=%s latency=%sms parallel=%s ok=%s fail=%s cold-start=%.2fs\n' "$radios" "$latency" \
  "$parallel" "$(grep -c OK "$out.results" || true)" "$(grep -c FAIL "$out.results" || true)" "$(echo "$end - $start" | bc -l)"
rm -f "$out.results"
