#!/bin/bash
# What a redirect costs a join: a local cluster of two nodes (scripts/cluster.sh), a room on
# node 2, and N joins of it straight to node 2 and through node 1. Release build.
#   bench/cluster_join.sh [JOINS]
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."
joins="${1:-200}"
tool=build/release/bench/cluster_join
if [ ! -x "$tool" ]; then
    cmake --preset release >/dev/null
    cmake --build build/release --target cluster_join quellmir-server >/dev/null
fi
out="$(mktemp)"
scripts/cluster.sh 2 >"$out" 2>&1 &
cluster=$!
trap 'kill "$cluster" 2>/dev/null || true; wait "$cluster" 2>/dev/null || true; rm -f "$out"' EXIT
for _ in $(seq 100); do
    grep -q "^redis" "$out" && break
    sleep 0.1
done
grep -q "^redis" "$out" || { cat "$out" >&2; exit 1; }
first="${QUELLMIR_CLUSTER_PORT:-7351}"
"$tool" --entry "ws://127.0.0.1:$first/" --holder "ws://127.0.0.1:$((first + 1))/" --joins "$joins"
