#!/bin/bash
# Load figures of quellmir-leaderboard on loopback: builds the release preset, starts the
# server on a free port with a fresh database, preloads PLAYERS players, then runs each mode
# for SECONDS with CONNECTIONS keep-alive connections. Everything stays on 127.0.0.1 and stops
# by itself; the server is stopped by its process id.
#
#   bench/leaderboard_load.sh [SECONDS] [CONNECTIONS] [PLAYERS] [THREADS]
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
build/release/server/leaderboard/quellmir-leaderboard --bind 127.0.0.1 --port 0 --db "$dir/lb.db" \
    --key "$key" --threads "$threads" >"$out" 2>&1 &
pid=$!
cleanup() {
    kill "$pid" 2>/dev/null || true
    wait "$pid" 2>/dev/null || true
    rm -rf "$dir"
}
trap cleanup EXIT

port=""
for _ in $(seq 100); do
    port="$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\),.*/\1/p' "$out")"
    [ -n "$port" ] && break
    sleep 0.05
done
[ -n "$port" ] || { cat "$out" >&2; exit 1; }

load=build/release/bench/leaderboard_load
echo "server: 127.0.0.1:$port, $threads threads, $players players preloaded, $(nproc) cores"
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
