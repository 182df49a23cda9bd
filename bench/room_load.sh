#!/bin/bash
# Runs the room server load figures: quellmir-server pinned with taskset, the load tool on
# other cores, one line of figures per room count. Uses the release build.
#   bench/room_load.sh [SERVER_CPUS] [THREADS] [ROOMS...]      e.g. bench/room_load.sh 0 1 1 10 50 100 200
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD:-$here/build/release}"
server_cpus="${1:-0}"
threads="${2:-1}"
shift 2 || true
rooms=("${@:-1 10 50 100 200}")
[ ${#rooms[@]} -eq 1 ] && read -r -a rooms <<<"${rooms[0]}"
tool_cpus="${TOOL_CPUS:-6-13}"
port="${PORT:-7461}"
flush="${FLUSH_MS:-10}"
seconds="${SECONDS_MEASURED:-10}"
warmup="${WARMUP:-5}"

for r in "${rooms[@]}"; do
    taskset -c "$server_cpus" "$build/server/room/quellmir-server" --port "$port" --threads "$threads" \
        --flush-ms "$flush" --max-connections-per-address 0 --quiet >/tmp/room_load_server.log 2>&1 &
    pid=$!
    sleep 0.5
    taskset -c "$tool_cpus" "$build/bench/room_load" --port "$port" --server-pid "$pid" --rooms "$r" \
        --seconds "$seconds" --warmup "$warmup" --threads 8 --tag "r$r" || echo "rooms=$r: load tool failed"
    kill -TERM "$pid"
    wait "$pid" || true
done
