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
