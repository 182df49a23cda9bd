#!/bin/bash
# The relay workload on a cluster: a private Redis store and three nodes, each pinned to one
# core with one event loop, every client joining through one entry node and following its
# redirect to the node that holds the room. Prints one table row (deliveries, losses,
# duplicates, latency, redirects, each node's CPU, the tool's CPU, the store's commands a second
# per node), then the tool's notes. Uses the release build. Stops everything it started.
#   bench/cluster_load.sh [ROOMS]          150 rooms of 20 clients by default
# Environment:
#   NODE_CPUS (6,7,8)   one core per room node, one node per entry
#   ENTRY (separate)    separate: a fourth node, --cluster-entry-only (it makes no rooms), on
#                       ENTRY_CPU; first: the first room node is the entry and holds rooms too
#   ENTRY_CPU (9)       the separate entry node's core; the store runs there too (STORE_CPU)
#   STORE_CPU (9)       redis-server's core
#   TOOL_CPUS (10-14), PROCS (5), TOOL_THREADS (2), SECONDS_MEASURED (10), WARMUP (5)
#   FLUSH_MS (10)       the nodes' --flush-ms
#   PIN (1)             0: pin nothing (for the smoke test on machines with few cores; no figures)
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD:-$here/build/release}"
rooms="${1:-150}"
case "$rooms" in '' | *[!0-9]*) echo "usage: bench/cluster_load.sh [ROOMS]" >&2; exit 2 ;; esac
IFS=, read -r -a node_cpus <<<"${NODE_CPUS:-6,7,8}"
entry_mode="${ENTRY:-separate}"
case "$entry_mode" in separate | first) ;; *) echo "bench/cluster_load.sh: ENTRY is separate or first" >&2; exit 2 ;; esac
entry_cpu="${ENTRY_CPU:-9}"
store_cpu="${STORE_CPU:-9}"
tool_cpus="${TOOL_CPUS:-10-14}"
procs="${PROCS:-5}"
tool_threads="${TOOL_THREADS:-2}"
seconds="${SECONDS_MEASURED:-10}"
warmup="${WARMUP:-5}"
flush="${FLUSH_MS:-10}"
# Runs in place of the calling (sub)shell, so that `pinned ... &` leaves the program's own pid
# in $! (taskset execs it too): the CPU figures and the stop read and signal that process.
pinned() {  # cpus command...
    local cpus="$1"
    shift
    if [ "${PIN:-1}" = 0 ]; then exec "$@"; else exec taskset -c "$cpus" "$@"; fi
}
server="$build/server/room/quellmir-server"
tool="$build/bench/room_load"
command -v redis-server >/dev/null || { echo "bench/cluster_load.sh: redis-server is missing (scripts/deps.sh installs it)" >&2; exit 1; }
for b in "$server" "$tool"; do
    [ -x "$b" ] || { echo "bench/cluster_load.sh: $b is missing: cmake --build build/release --target room_load quellmir-server" >&2; exit 1; }
done

dir="$(mktemp -d /tmp/quellmir-cluster-load-XXXXXX)"
pids=()
stop() {
    for pid in "${pids[@]}"; do kill -TERM "$pid" 2>/dev/null || true; done
    for pid in "${pids[@]}"; do wait "$pid" 2>/dev/null || true; done
    rm -rf "$dir"
}
trap stop EXIT
trap 'exit 1' INT TERM

# Free loopback ports, asked of the kernel (bound and released at once).
free_ports() {
    python3 - "$1" <<'EOF'
import socket, sys
socks = []
for _ in range(int(sys.argv[1])):
    s = socket.socket()
    s.bind(("127.0.0.1", 0))
    socks.append(s)
print(" ".join(str(s.getsockname()[1]) for s in socks))
EOF
}
n_nodes=${#node_cpus[@]}
total_nodes=$n_nodes
[ "$entry_mode" = separate ] && total_nodes=$((n_nodes + 1))
read -r -a ports <<<"$(free_ports $((total_nodes + 1)))"
redis_port="${ports[$total_nodes]}"

. "$here/scripts/private_store.sh"
start_private_store "$dir" "$redis_port" pinned "$store_cpu" || exit 1

# Room nodes first, then the separate entry; the tool lists their CPU in this order.
node_pids=()
node_ports=()
start_node() {  # name cpu port extra-flags...
    local name="$1" cpu="$2" port="$3"
    shift 3
    pinned "$cpu" "$server" --port "$port" --threads 1 --flush-ms "$flush" --max-connections-per-address 0 \
        --cluster "redis://127.0.0.1:$redis_port" --public-address "ws://127.0.0.1:$port/" --node-id "$name" \
        --cluster-secret-file "$dir/secret" "$@" >"$dir/$name.log" 2>&1 &
    pids+=($!)
    node_pids+=($!)
    node_ports+=("$port")
}
for i in $(seq 0 $((n_nodes - 1))); do
    start_node "node$((i + 1))" "${node_cpus[$i]}" "${ports[$i]}"
done
if [ "$entry_mode" = separate ]; then
    start_node entry "$entry_cpu" "${ports[$n_nodes]}" --cluster-entry-only
    entry_port="${ports[$n_nodes]}"
    entry_desc="a separate entry node (--cluster-entry-only: it holds no rooms) on cpu $entry_cpu"
else
    entry_port="${ports[0]}"
    entry_desc="node1 is the entry and holds rooms too"
fi
for port in "${node_ports[@]}"; do
    ok=
    for _ in $(seq 100); do
        # Every node has registered with the store and sees the others.
        if curl -fs --max-time 1 "http://127.0.0.1:$port/metrics" 2>/dev/null |
            grep -q "^quellmir_cluster_nodes $total_nodes\$"; then
            ok=1
            break
        fi
        sleep 0.1
    done
    [ -n "$ok" ] || { echo "bench/cluster_load.sh: the node on port $port did not join the cluster:" >&2; cat "$dir"/*.log >&2; exit 1; }
done

IFS=,
pid_list="${node_pids[*]}"
port_list="${node_ports[*]}"
unset IFS
echo "$n_nodes room nodes on cpus ${node_cpus[*]} (one loop each, --flush-ms $flush), $entry_desc; redis-server on cpu $store_cpu;"
echo "tool: $procs processes x $tool_threads threads on cpus $tool_cpus; $rooms rooms of 20 clients, all through the entry; ${warmup} s warm-up, ${seconds} s measured"
[ "${PIN:-1}" = 0 ] && echo "PIN=0: nothing is pinned (the cpus above are not used)"
echo "load average before: $(cut -d' ' -f1-3 /proc/loadavg)"
out="$dir/out"
set +e
(pinned "$tool_cpus" "$tool" --port "$entry_port" --server-pid "$pid_list" --metrics-ports "$port_list" \
    --redis-port "$redis_port" --rooms "$rooms" --seconds "$seconds" --warmup "$warmup" --procs "$procs" \
    --threads "$tool_threads" --tag cl) >"$out" 2>"$dir/tool.err"
rc=$?
set -e
echo "load average after: $(cut -d' ' -f1-3 /proc/loadavg)"
echo
if [ ! -s "$out" ]; then
    echo "the load tool failed (exit $rc):"
    cat "$dir/tool.err"
    exit 1
fi
echo "| R | clients | delivered/s | share | lost | dup | out of order | p50 | p99 | p99.9 | redirects | join time | rooms per node | CPU per node | waiting per node | CPU/delivery | tool CPU | tool busiest thread | tool waiting | send late p99 | store commands/s | per node | store CPU |"
echo "|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
grep -v '^note:' "$out" | tr ' ' '\n' | awk -v nodes="$total_nodes" '
    function c(x) { # thousands separators
        s = sprintf("%.0f", x); o = ""
        while (length(s) > 3) { o = "," substr(s, length(s) - 2) o; s = substr(s, 1, length(s) - 3) }
        return s o }
    { split($0, kv, "="); v[kv[1]] = kv[2] }
    END {
        printf "| %s | %s | %s | %.2f %% | %s | %s | %s | %.1f ms | %.1f ms | %.1f ms | %s | %.1f s | %s | %s %% | %s %% | %.2f µs | %.0f %% | %.0f %% | %.0f %% | %.1f ms | %.0f | %.1f (%d nodes) | %.1f %% |\n",
            v["rooms"], c(v["clients"]), c(v["delivered_per_s"]), 100 * v["delivered_share"], c(v["lost"]),
            c(v["duplicates"]), c(v["out_of_order"]), v["p50_ms"], v["p99_ms"], v["p999_ms"], c(v["redirects"]),
            v["join_s"], v["rooms_per_node"], v["server_procs_cpu_pct"], v["server_procs_wait_pct"],
            v["cpu_us_per_delivery"], v["tool_cpu_pct"], v["tool_max_thread_pct"], v["tool_wait_pct"],
            v["send_late_p99_ms"], v["store_ops_per_s"], v["store_ops_per_node_s"], nodes, v["store_cpu_pct"]
    }'
echo
echo "node ports in the order of the CPU columns: $port_list (entry $entry_port)"
echo "store commands a second over the window, by command: $(grep -v '^note:' "$out" | tr ' ' '\n' | sed -n 's/^store_cmds_per_s=//p')"
echo "store commands a second from the tool's start to the window (joins, spawns, warm-up): $(grep -v '^note:' "$out" | tr ' ' '\n' | sed -n 's/^store_join_ops_per_s=//p')"
echo "latest-wins replacements on the nodes: $(grep -v '^note:' "$out" | tr ' ' '\n' | sed -n 's/^server_dropped_per_s=//p') a second"
echo
echo "Notes from the tool:"
grep '^note:' "$out" | sed 's/^note: /  /' || true
if [ -s "$dir/tool.err" ]; then
    echo "Tool's messages:"
    head -20 "$dir/tool.err"
fi
exit "$rc"
