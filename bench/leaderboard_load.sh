#!/bin/bash
# Load figures of quellmir-leaderboard on loopback: builds the release preset, starts the
# server on a free port with a fresh database, preloads PLAYERS players, then runs each mode
# for SECONDS with CONNECTIONS keep-alive connections. Everything stays on 127.0.0.1 and stops
# by itself; the server is stopped by its process id.
#
#   bench/leaderboard_load.sh [SECONDS] [CONNECTIONS] [PLAYERS] [THREADS]
#
# LB_BENCH_STORE=postgres runs the server on a private PostgreSQL cluster instead (started in
# the temporary folder on a free loopback port, synchronous_commit off: like the SQLite
# setting, an answered post survives a crash of the database process but not a power cut).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

seconds="${1:-5}"
connections="${2:-50}"
players="${3:-10000}"
threads="${4:-4}"
key="bench-key"

cmake --preset release >/dev/null
cmake --build build/release -j4 --target quellmir-leaderboard leaderboard_load >/dev/null

dir="$(mktemp -d /tmp/quellmir-lb-bench-XXXXXX)"
out="$dir/server.out"
db="$dir/lb.db"
pg_ctl=""
pid=""
cleanup() {
    [ -n "$pid" ] && { kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; }
    [ -n "$pg_ctl" ] && "${as_pg[@]}" "$pg_ctl" -D "$dir/pg" -m fast -w stop >/dev/null 2>&1 || true
    rm -rf "$dir"
}
trap cleanup EXIT
if [ "${LB_BENCH_STORE:-sqlite}" = postgres ]; then
    bin="$(ls -d /usr/lib/postgresql/*/bin | tail -1)"
    as_pg=()
    chmod 755 "$dir"
    mkdir "$dir/pg"
    if [ "$(id -u)" -eq 0 ]; then
        chown postgres "$dir/pg"
        as_pg=(runuser -u postgres --)
    fi
    pgport="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
    "${as_pg[@]}" "$bin/initdb" -D "$dir/pg" -A trust -U lb -E UTF8 --no-sync >/dev/null
    "${as_pg[@]}" "$bin/pg_ctl" -D "$dir/pg" -l "$dir/pg/server.log" -w -o \
        "-c listen_addresses=127.0.0.1 -p $pgport -k $dir/pg -c synchronous_commit=off -c max_connections=200" \
        start >/dev/null
    pg_ctl="$bin/pg_ctl"
    db="postgresql://lb@127.0.0.1:$pgport/postgres"
fi
build/release/server/leaderboard/quellmir-leaderboard --bind 127.0.0.1 --port 0 --db "$db" \
    --key "$key" --threads "$threads" --max-connections-per-address 0 >"$out" 2>&1 &
pid=$!

port=""
for _ in $(seq 100); do
    port="$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\),.*/\1/p' "$out")"
    [ -n "$port" ] && break
    sleep 0.05
done
[ -n "$port" ] || { cat "$out" >&2; exit 1; }

load=build/release/bench/leaderboard_load
echo "server: 127.0.0.1:$port, ${LB_BENCH_STORE:-sqlite}, $threads threads, $players players preloaded, $(nproc) cores"
"$load" --port "$port" --key "$key" --mode page --connections 1 --seconds 0.1 --players "$players" \
    --preload "$players" >/dev/null
for mode in add page board rank; do
    "$load" --port "$port" --key "$key" --mode "$mode" --connections "$connections" --seconds "$seconds" \
        --players "$players"
done

# The yardstick: a Redis sorted set of the same size on the same machine, with its log synced
# every second (a crash of the process loses no acknowledged write, as with our WAL).
if command -v redis-server >/dev/null && command -v redis-benchmark >/dev/null; then
    rport="$(python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')"
    redis-server --bind 127.0.0.1 --port "$rport" --dir "$dir" --save '' --appendonly yes \
        --appendfsync everysec --daemonize no >"$dir/redis.out" 2>&1 &
    rpid=$!
    trap 'kill "$rpid" 2>/dev/null || true; wait "$rpid" 2>/dev/null || true; cleanup' EXIT
    for _ in $(seq 100); do
        redis-cli -h 127.0.0.1 -p "$rport" ping >/dev/null 2>&1 && break
        sleep 0.05
    done
    redis-benchmark -h 127.0.0.1 -p "$rport" -c 1 -n "$players" -r "$players" -q \
        ZADD lb __rand_int__ p:__rand_int__ >/dev/null
    requests=$((seconds * 60000))
    echo "redis (same machine, $connections connections, $requests requests each):"
    redis-benchmark -h 127.0.0.1 -p "$rport" -c "$connections" -n "$requests" -r "$players" -q \
        ZADD lb __rand_int__ p:__rand_int__ | tr '\r' '\n' | grep -v '^$' | tail -1
    redis-benchmark -h 127.0.0.1 -p "$rport" -c "$connections" -n "$requests" -q \
        ZREVRANGE lb 0 9 WITHSCORES | tr '\r' '\n' | grep -v '^$' | tail -1
else
    echo "redis: not installed (apt-get install redis-server redis-tools for the yardstick)"
fi
