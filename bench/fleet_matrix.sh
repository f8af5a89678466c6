#!/usr/bin/env bash
# Every fleet figure the transport is judged by, in one run: 10, 100, 500 and 1000
# radios at L ms per answer, TLS 1.3 and TLS 1.2 radios, unpinned and pinned, then
# the plain-curl reference in both TLS modes (100 radios: a curl process per request
# costs tens of milliseconds of CPU to start, so 500 radios' 4500 of them overload
# two cores and time out).
#   bench/fleet_matrix.sh [BUILD_DIR] [LATENCY_MS] [SIZES] [CURL_RADIOS]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${1:-$here/build}"; latency="${2:-20}"; sizes="${3:-10,100,500,1000}"; curl_radios="${4:-100}"
for mode in "" "--pin" "--tls12" "--tls12 --pin"; do
  echo "== fleet_bench ${mode:-(TLS 1.3, unpinned)} · load $(cut -d' ' -f1-3 /proc/loadavg)"
  # shellcheck disable=SC2086
  "$build/bench/fleet_bench" --radios "$sizes" --latency-ms "$latency" $mode 2>&1
done
for tls in "" "--tls12-only"; do
  echo "== curl reference ${tls:-(TLS 1.3)}"
  QM_BUILD_DIR="$build" QM_SIM_ARGS="$tls" "$here/bench/fleet_curl_reference.sh" "$curl_radios" "$latency"
done
