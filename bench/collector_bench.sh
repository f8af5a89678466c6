#!/bin/bash
# The headless collector over a simulated fleet, on the embedded SQLite history and on a
# PostgreSQL server of its own:
#   bench/collector_bench.sh [BUILD] [RADIOS] [CYCLES] [sqlite|postgres|both] [--outage SECONDS]
# Defaults: build, 2000 radios, 4 measured 15 s cycles, both stores. The simulator (TLS 1.2,
# L = 20 ms) runs on CPU 0 at nice 19, the collector on CPU 1, as if the radios were other
# machines. After the cold start and one settling cycle it measures CYCLES cycles: CPU seconds
# per cycle and per radio (user + system of the whole collector process), peak RSS, samples
# written per second, the store's size per radio per day (bytes per stored sample, samples and
# their indexes, times 5760 samples a day) and, on PostgreSQL, the server's time for each
# batch's INSERT (log_min_duration_statement). With --outage S the PostgreSQL server is then
# stopped for S seconds: the collector's CPU per cycle meanwhile, and how long after the restart
# the buffered samples are all written.
#
# PostgreSQL is started as the tests start it: initdb into a temporary folder (as the postgres
# user when run as root), a Unix socket in that folder and a kernel-chosen loopback port, stopped
# by its PID. Take figures on a quiet machine; the script prints the load average.
set -euo pipefail

build=$(realpath "${1:-build}")
radios=${2:-2000}
cycles=${3:-4}
stores=${4:-both}
outage=0
if [[ "${5:-}" == "--outage" ]]; then outage=${6:-60}; fi
interval=15

collector="$build/collector/quillmast-collector"
radiosim="$build/tools/radiosim/radiosim"
pgbin=$(ls -d /usr/lib/postgresql/*/bin 2>/dev/null | sort -V | tail -1)
for tool in "$collector" "$radiosim"; do
    [[ -x "$tool" ]] || { echo "missing $tool (build it first)" >&2; exit 2; }
done

work=$(mktemp -d /tmp/quillmast-collector-bench-XXXXXX)
chmod 755 "$work"
sim_pid="" collector_pid="" pg_pid=""
finish() {
    [[ -n "$collector_pid" ]] && kill "$collector_pid" 2>/dev/null && wait "$collector_pid" 2>/dev/null
    [[ -n "$sim_pid" ]] && kill "$sim_pid" 2>/dev/null && wait "$sim_pid" 2>/dev/null
    stop_postgres
    rm -rf "$work"
}
trap finish EXIT

free_port() {
    python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}
as_server_user() {
    if [[ $(id -u) == 0 ]]; then runuser -u postgres -- "$@"; else "$@"; fi
}
pg_port=""
start_postgres() {
    local data="$work/pg/data"
    if [[ ! -d "$data" ]]; then
        mkdir -p "$work/pg"
        [[ $(id -u) == 0 ]] && chown postgres "$work/pg"
        as_server_user "$pgbin/initdb" -D "$data" -U quillmast --auth-local=trust --auth-host=reject -E UTF8 \
            --locale=C --no-sync >/dev/null
        pg_port=$(free_port)
    fi
    as_server_user "$pgbin/pg_ctl" -D "$data" -l "$work/pg/server.log" -w -o \
        "-c listen_addresses=127.0.0.1 -p $pg_port -k $work/pg -c log_min_duration_statement=0 -c log_line_prefix=" \
        start >/dev/null
    pg_pid=$(head -1 "$data/postmaster.pid")
}
stop_postgres() {
    [[ -z "$pg_pid" ]] && return 0
    kill -INT "$pg_pid" 2>/dev/null || true
    while kill -0 "$pg_pid" 2>/dev/null; do sleep 0.2; done
    pg_pid=""
}
psql_value() {
    psql -X -A -t -h "$work/pg" -p "$pg_port" -U quillmast -d quillmast -c "$1"
}
cpu_seconds() { # user + system of a process, from /proc
    awk -v hz="$(getconf CLK_TCK)" '{ split($0, a, ") "); split(a[2], f, " "); print (f[12] + f[13]) / hz }' \
        "/proc/$1/stat"
}

# The fleet, and a library naming every radio, ACTIVE, in the settings file's format.
exec 3< <(tail -f /dev/null)
taskset -c 0 nice -n 19 "$radiosim" --count "$radios" --first-address 127.0.110.1 --port 0 --latency-ms 20 \
    --tls12-only --seed 7 <&3 >"$work/radiosim.out" 2>/dev/null &
sim_pid=$!
until grep -q '^ready' "$work/radiosim.out" 2>/dev/null; do
    kill -0 "$sim_pid" || { echo "simulator did not start" >&2; exit 1; }
    sleep 0.2
done
{
    echo "[Radios]"
    i=0
    for host in $(sed -n 's/^ready[^:]*: //p' "$work/radiosim.out"); do
        i=$((i + 1))
        printf '%d\\host=%s\n%d\\username=admin\n%d\\password=admin\n%d\\state=0\n' "$i" "$host" "$i" "$i" "$i"
    done
    echo "size=$i"
} >"$work/library.ini"

echo "collector bench: $radios radios (TLS 1.2, L = 20 ms, interval $interval s), $cycles cycles measured;" \
    "load average $(cut -d' ' -f1-3 /proc/loadavg), $(nproc) CPUs"

run_store() {
    local store=$1 database
    if [[ $store == postgres ]]; then
        start_postgres
        psql -X -q -h "$work/pg" -p "$pg_port" -U quillmast -d postgres -c "CREATE DATABASE quillmast"
        database="postgresql://quillmast@$(python3 -c "import urllib.parse,sys; print(urllib.parse.quote(sys.argv[1], safe=''))" "$work/pg"):$pg_port/quillmast"
    else
        database="sqlite:$work/history.sqlite"
    fi
    count_samples() {
        if [[ $store == postgres ]]; then psql_value "SELECT count(*) FROM samples"; else
            # A cycle lands in `recent` first and moves to `samples` later.
            sqlite3 "$work/history.sqlite" "SELECT (SELECT count(*) FROM recent) + (SELECT count(*) FROM samples)" \
                2>/dev/null || echo 0; fi
    }
    mkdir -p "$work/home"
    local started=$SECONDS
    HOME="$work/home" taskset -c 1 nice -n -5 "$collector" --library "$work/library.ini" --database "$database" \
        --id bench --interval "$interval" 2>"$work/collector-$store.log" &
    collector_pid=$!
    # The cold start, then one cycle to settle: every radio has a sample in the store.
    local first_sample=""
    until [[ $(count_samples) -ge $radios ]]; do
        kill -0 "$collector_pid" || { echo "collector ended: $(tail -3 "$work/collector-$store.log")" >&2; exit 1; }
        sleep 1
    done
    local cold=$((SECONDS - started))
    sleep "$interval"
    [[ $store == postgres ]] && : >"$work/pg/server.log"
    local cpu0 rows0 t0 cpu1 rows1 t1
    cpu0=$(cpu_seconds "$collector_pid"); rows0=$(count_samples); t0=$(date +%s.%N)
    sleep $((cycles * interval))
    cpu1=$(cpu_seconds "$collector_pid"); rows1=$(count_samples); t1=$(date +%s.%N)
    local rss
    rss=$(awk '/VmHWM/ { print $2 }' "/proc/$collector_pid/status")
    local bytes rows
    if [[ $store == postgres ]]; then
        bytes=$(psql_value "SELECT sum(pg_total_relation_size(c.oid)) FROM pg_inherits i JOIN pg_class c ON c.oid = i.inhrelid WHERE i.inhparent = 'samples'::regclass")
    else
        # The file's pages that hold samples and their index (dbstat), not the free ones.
        bytes=$(sqlite3 "$work/history.sqlite" "SELECT sum(pgsize) FROM dbstat WHERE name LIKE 'sample%' OR name LIKE 'recent%'" 2>/dev/null ||
            stat -c %s "$work/history.sqlite")
    fi
    rows=$(count_samples)
    python3 - "$store" "$radios" "$cycles" "$interval" "$cpu0" "$cpu1" "$rows0" "$rows1" "$t0" "$t1" "$rss" "$bytes" "$rows" "$cold" <<'EOF'
import sys
store, radios, cycles, interval = sys.argv[1], int(sys.argv[2]), int(sys.argv[3]), int(sys.argv[4])
cpu0, cpu1, rows0, rows1, t0, t1 = map(float, sys.argv[5:11])
rss, size, rows, cold = int(sys.argv[11]), float(sys.argv[12] or 0), float(sys.argv[13]), int(sys.argv[14])
cpu = (cpu1 - cpu0) / cycles
per_day = size / rows * 86400 / interval if rows else 0
print(f"  {store:8s} cold start to every radio stored {cold} s; CPU per cycle {cpu:.2f} s "
      f"({cpu / radios * 1000:.3f} ms per radio); peak RSS {rss / 1024:.0f} MB ({rss / radios:.0f} kB per radio); "
      f"samples written {(rows1 - rows0) / (t1 - t0):.1f}/s; size per radio per day {per_day / 1e6:.3f} MB "
      f"({size / rows:.0f} B per sample)")
EOF
    if [[ $store == postgres ]]; then
        # Qt's driver prepares each batch's INSERT under a name of its own and then EXECUTEs it.
        awk 'match($0, /PREPARE [a-z0-9_]+ AS INSERT INTO samples/) { split(substr($0, RSTART, RLENGTH), w, " "); name[w[2]] = 1 }
             match($0, /duration: [0-9.]+ ms  statement: EXECUTE [a-z0-9_]+/) {
                 split(substr($0, RSTART, RLENGTH), w, " "); if (w[6] in name) print w[2] }' "$work/pg/server.log" |
            sort -n | awk '{ v[NR] = $1 } END {
                if (NR == 0) { print "  no INSERT timings logged"; exit }
                i = int(NR * 0.99); if (i < 1) i = 1; if (i > NR) i = NR
                printf "  postgres INSERT per batch (server time, %d batches): median %.1f ms, p99 %.1f ms, max %.1f ms\n",
                    NR, v[int((NR + 1) / 2)], v[i], v[NR] }' || true
        if ((outage > 0)); then
            local before cpu_down
            before=$(count_samples)
            cpu0=$(cpu_seconds "$collector_pid")
            stop_postgres
            sleep "$outage"
            cpu_down=$(cpu_seconds "$collector_pid")
            local restarted=$SECONDS
            start_postgres
            # Every cycle of the outage was buffered: the samples of outage/interval cycles arrive.
            local expected=$((before + radios * (outage / interval)))
            until [[ $(count_samples) -ge $expected ]] || ((SECONDS - restarted > 120)); do sleep 1; done
            echo "  postgres down ${outage} s: collector CPU $(python3 -c "print(f'{($cpu_down - $cpu0) / ($outage / $interval):.2f}')") s per cycle meanwhile;" \
                "$(( $(count_samples) - before )) samples written after the restart within $((SECONDS - restarted)) s" \
                "(at least $((radios * (outage / interval))) expected); log: $(grep -i 'buffer\|dropped' "$work/collector-$store.log" | tail -2 | tr '\n' ' ')"
        fi
    fi
    [[ -n "${keep_logs:-}" ]] && { cp "$work"/collector-*.log "$work"/pg/server.log "$keep_logs"/ 2>/dev/null || true; }
    kill "$collector_pid"
    wait "$collector_pid" || true
    collector_pid=""
    [[ $store == postgres ]] && stop_postgres
    return 0
}

case $stores in
both) run_store sqlite; run_store postgres ;;
*) run_store "$stores" ;;
esac
