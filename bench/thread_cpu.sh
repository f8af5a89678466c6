#!/usr/bin/env bash
# CPU share of one named thread of a running process, sampled every INTERVAL seconds:
#   bench/thread_cpu.sh PID [THREAD_NAME] [INTERVAL]      (default velkor-net, 0.25)
# Prints "seconds-since-start percent-of-one-core" until the process ends, e.g. to see
# whether the transport thread is saturated during a fleet_bench cold start.
set -u
pid=$1 name=${2:-velkor-net} interval=${3:-0.25}
hz=$(getconf CLK_TCK)
tid=""
while [ -z "$tid" ] && kill -0 "$pid" 2>/dev/null; do
  for task in /proc/"$pid"/task/*; do
    [ "$(cat "$task/comm" 2>/dev/null)" = "$name" ] && tid=${task##*/}
  done
  [ -z "$tid" ] && sleep 0.05
done
[ -z "$tid" ] && exit 0
ticks() { awk '{ print $14 + $15 }' "/proc/$pid/task/$tid/stat" 2>/dev/null; }
start=$(date +%s.%N) then=$start last=$(ticks)
while [ -n "$last" ]; do
  sleep "$interval"
  now=$(ticks)
  [ -z "$now" ] && break
  at=$(date +%s.%N)
  awk -v s="$start" -v a="$at" -v b="$then" -v d="$((now - last))" -v hz="$hz" \
    'BEGIN { printf "%6.2f %5.0f\n", a - s, 100 * d / hz / (a - b) }'
  then=$at last=$now
done
