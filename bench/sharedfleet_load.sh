#!/usr/bin/env bash
# Several collectors sharing one simulated fleet through a PostgreSQL server of its own:
# each collector's share, CPU time and database load (transactions, samples written and
# heartbeats per second), then the failover time after one of them is killed.
#   bench/sharedfleet_load.sh [RADIOS] [COLLECTORS] [SECONDS] [INTERVAL] [THRESHOLD_MS]
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${QM_BUILD_DIR:-$here/build}"
radios="${1:-2000}"; collectors="${2:-3}"; seconds="${3:-120}"; interval="${4:-15}"; threshold="${5:-30000}"
sim="$build/tools/radiosim/radiosim"
collector="$build/collector/quillmast-collector"
pgbin=$(ls -d /usr/lib/postgresql/*/bin | sort -V | tail -1)
free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }

work=$(mktemp -d /tmp/sharedfleet-XXXXXX)
chmod 755 "$work"
pids=()
cleanup() {
  for pid in "${pids[@]}"; do kill -CONT "$pid" 2>/dev/null || true; kill "$pid" 2>/dev/null || true; done
  wait 2>/dev/null || true
  rm -rf "$work"
}
trap cleanup EXIT

# The server, as the unprivileged postgres user when run as root.
as_pg=()
if [ "$(id -u)" = 0 ]; then chown postgres: "$work"; as_pg=(runuser -u postgres --); fi
"${as_pg[@]}" "$pgbin/initdb" -D "$work/data" -U bench --auth-local=trust -E UTF8 --locale=C --no-sync > /dev/null
pgport=$(free_port)
"${as_pg[@]}" "$pgbin/postgres" -D "$work/data" -k "$work" -p "$pgport" -c listen_addresses=127.0.0.1 \
  -c fsync=off -c full_page_writes=off > "$work/pg.log" 2>&1 &
pids+=($!)
for _ in $(seq 200); do "$pgbin/pg_isready" -q -h "$work" -p "$pgport" && break; sleep 0.1; done
psql() { "$pgbin/psql" -h "$work" -p "$pgport" -U bench -d "${db:-postgres}" -XAtq -v ON_ERROR_STOP=1 -c "$1"; }
psql "CREATE DATABASE fleet" > /dev/null
db=fleet
url="postgresql://bench@$(python3 -c 'import sys, urllib.parse; print(urllib.parse.quote(sys.argv[1], safe=""))' "$work"):$pgport/fleet"

# The fleet, and a library naming every radio.
simport=$(free_port)
"$sim" --count "$radios" --first-address 127.2.0.1 --port "$simport" --password bench-pw \
  > "$work/sim.out" 2>&1 < /dev/null &
pids+=($!)
for _ in $(seq 600); do grep -q '^ready' "$work/sim.out" && break; sleep 0.1; done
hosts=$(head -1 "$work/sim.out" | sed 's/^ready [0-9]* radios: //')
{
  echo "[Radios]"
  i=0
  for host in $hosts; do
    i=$((i + 1))
    printf '%d\\host=%s\n%d\\username=admin\n%d\\password=bench-pw\n%d\\state=0\n' "$i" "$host" "$i" "$i" "$i"
  done
  echo "size=$i"
} > "$work/library.ini"

declare -A cpid
for n in $(seq "$collectors"); do
  QUILLMAST_LIVE_THRESHOLD_MS="$threshold" XDG_RUNTIME_DIR="$work" \
    "$collector" --library "$work/library.ini" --database "$url" --id "c$n" --interval "$interval" \
    2> "$work/c$n.log" &
  cpid[c$n]=$!
  pids+=($!)
done
ticks=$(getconf CLK_TCK)
cpu() { awk -v t="$ticks" '{ printf "%.1f", ($14 + $15) / t }' "/proc/$1/stat"; }

echo "load before: $(cut -d' ' -f1-3 /proc/loadavg)"
# Warm-up: every radio sampled (the log-ins are behind us), then the measured stretch.
for _ in $(seq 600); do
  [ "$(psql "SELECT count(DISTINCT radio) FROM samples" 2> /dev/null || echo 0)" -ge "$radios" ] && break
  sleep 1
done
sleep "$interval"
t0=$(date +%s)
x0=$(psql "SELECT xact_commit FROM pg_stat_database WHERE datname = 'fleet'")
declare -A c0
for id in "${!cpid[@]}"; do c0[$id]=$(cpu "${cpid[$id]}"); done
sleep "$seconds"
t1=$(date +%s)
x1=$(psql "SELECT xact_commit FROM pg_stat_database WHERE datname = 'fleet'")
echo "load during: $(cut -d' ' -f1-3 /proc/loadavg)"
echo "$radios radios, $collectors collectors, interval $interval s, threshold $threshold ms, measured $((t1 - t0)) s"
echo "transactions per second, all collectors: $(( (x1 - x0) / (t1 - t0) ))"
for id in $(printf '%s\n' "${!cpid[@]}" | sort); do
  share=$(psql "SELECT count(DISTINCT s.radio) FROM samples s JOIN collectors c ON c.id = s.collector \
                WHERE c.name = '$id' AND s.t >= $t0 AND s.t < $t1")
  rows=$(psql "SELECT count(*) FROM samples s JOIN collectors c ON c.id = s.collector \
               WHERE c.name = '$id' AND s.t >= $t0 AND s.t < $t1")
  used=$(awk -v a="${c0[$id]}" -v b="$(cpu "${cpid[$id]}")" 'BEGIN { printf "%.1f", b - a }')
  echo "$id: $share radios, $(awk -v r="$rows" -v s="$((t1 - t0))" 'BEGIN { printf "%.1f", r / s }') samples/s," \
       "CPU $used s in $((t1 - t0)) s"
done

# Failover: one collector killed; how long until each of its radios has a sample from another.
victim=c1
killed=$(date +%s.%N)
kill -KILL "${cpid[$victim]}"
mine=$(psql "SELECT count(DISTINCT s.radio) FROM samples s JOIN collectors c ON c.id = s.collector \
             WHERE c.name = '$victim' AND s.t >= $t0")
for _ in $(seq 600); do
  covered=$(psql "SELECT count(*) FROM (SELECT s.radio FROM samples s JOIN collectors c ON c.id = s.collector \
                  WHERE s.radio IN (SELECT DISTINCT s2.radio FROM samples s2 JOIN collectors c2 ON c2.id = s2.collector \
                  WHERE c2.name = '$victim' AND s2.t >= $t0) AND c.name <> '$victim' AND s.t >= ${killed%.*} \
                  GROUP BY s.radio) x")
  [ "$covered" -ge "$mine" ] && break
  sleep 0.5
done
psql "SELECT 'failover of ' || count(*) || ' radios after SIGKILL: median ' || \
      round((percentile_cont(0.5) WITHIN GROUP (ORDER BY first) - $killed + 0.5)::numeric, 1) || ' s, worst ' || \
      round((max(first) - $killed + 0.5)::numeric, 1) || ' s' FROM (SELECT s.radio, min(s.t) AS first FROM samples s \
      JOIN collectors c ON c.id = s.collector WHERE c.name <> '$victim' AND s.t >= ${killed%.*} AND s.radio IN \
      (SELECT DISTINCT s2.radio FROM samples s2 JOIN collectors c2 ON c2.id = s2.collector WHERE c2.name = '$victim' \
      AND s2.t >= $t0) GROUP BY s.radio) x"
echo "load after: $(cut -d' ' -f1-3 /proc/loadavg)"
