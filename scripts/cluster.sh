#!/bin/bash
# A local cluster to try: a private Redis store (a temporary folder, nothing saved) and N
# quellmir-server nodes on loopback sharing it, in the foreground until Ctrl-C, which stops
# every process this script started. Uses the release build (./run --server builds it) unless
# QUELLMIR_CLUSTER_BIN names another binary.
#   scripts/cluster.sh [N]        N nodes (3), on ports QUELLMIR_CLUSTER_PORT (7351) and up
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

n="${1:-3}"
case "$n" in '' | *[!0-9]*) echo "usage: scripts/cluster.sh [N]  (N nodes, 3 by default)" >&2; exit 2 ;; esac
[ "$n" -ge 1 ] || { echo "scripts/cluster.sh: N must be at least 1" >&2; exit 2; }
bin="${QUELLMIR_CLUSTER_BIN:-build/release/server/room/quellmir-server}"
first="${QUELLMIR_CLUSTER_PORT:-7351}"
redis_port="${QUELLMIR_REDIS_PORT:-7379}"
command -v redis-server >/dev/null || { echo "scripts/cluster.sh: redis-server is missing (scripts/deps.sh installs it)" >&2; exit 1; }
if [ ! -x "$bin" ]; then
    cmake --preset release >/dev/null
    cmake --build build/release --target quellmir-server -j"${QUELLMIR_JOBS:-$(nproc)}" >/dev/null
fi

dir="$(mktemp -d /tmp/quellmir-cluster-XXXXXX)"
pids=()
stop() {
    for pid in "${pids[@]}"; do kill "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$dir"
}
trap stop EXIT
trap 'exit 0' INT TERM

# The store, and the secret that seals seat tickets: fresh for this cluster, only in its folder.
. scripts/private_store.sh
start_private_store "$dir" "$redis_port" || exit 1

for i in $(seq "$n"); do
    port=$((first + i - 1))
    "$bin" --port "$port" --cluster "redis://127.0.0.1:$redis_port" \
        --public-address "ws://127.0.0.1:$port/" --node-id "node$i" \
        --cluster-secret-file "$dir/secret" >"$dir/node$i.log" 2>&1 &
    pids+=($!)
done
for i in $(seq "$n"); do
    port=$((first + i - 1))
    for _ in $(seq 50); do
        curl -fs -o /dev/null --max-time 1 "http://127.0.0.1:$port/healthz" && break
        sleep 0.1
    done
    curl -fs -o /dev/null --max-time 1 "http://127.0.0.1:$port/healthz" ||
        { echo "scripts/cluster.sh: node$i did not start:" >&2; cat "$dir/node$i.log" >&2; exit 1; }
    echo "node$i  ws://127.0.0.1:$port/   metrics http://127.0.0.1:$port/metrics   log $dir/node$i.log"
done
echo "redis  redis://127.0.0.1:$redis_port   (Ctrl-C stops everything)"
wait "${pids[0]}"
