#!/bin/bash
# The relay workload: R rooms of 20 clients, each sending a 24-byte state update 20 times a
# second that the server relays to the other 19. Starts the release quellmir-server pinned with
# taskset, runs bench/room_load on other cores, and prints one table row per room count, then
# the tool's notes (what it could not measure, what makes a row suspect). Uses the release build.
#   bench/room_load.sh [SERVER_CPUS] [LOOPS] [ROOMS...]      e.g. bench/room_load.sh 0 1 1 10 50 100 200
# Environment: TOOL_CPUS (6-13), PROCS (4 processes of the tool), TOOL_THREADS (2 each),
# PORT (7461), FLUSH_MS (the server's --flush-ms, 10), SECONDS_MEASURED (10), WARMUP (5),
# READ_EVERY_US (the tool's --read-every-us, 1000: clients read on a 1 ms tick; 0: they sleep
# on their sockets, and loopback bills their wake-ups to the server),
# HEADER (1: print the table's head), LABEL (a first column, e.g. the loop count), NOTES (a file
# to append the notes to instead of printing them), PERF_OUT (record the server with perf into
# PERF_OUT.rR for each R).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build="${BUILD:-$here/build/release}"
server_cpus="${1:-0}"
loops="${2:-1}"
shift 2 || true
rooms=("${@:-1 10 50 100 200}")
[ ${#rooms[@]} -eq 1 ] && read -r -a rooms <<<"${rooms[0]}"
tool_cpus="${TOOL_CPUS:-6-13}"
procs="${PROCS:-4}"
tool_threads="${TOOL_THREADS:-2}"
port="${PORT:-7461}"
flush="${FLUSH_MS:-10}"
seconds="${SECONDS_MEASURED:-10}"
warmup="${WARMUP:-5}"
read_every="${READ_EVERY_US:-1000}"
label="${LABEL:-}"
log="/tmp/room_load_server.$port.log"
if [ -n "${NOTES:-}" ]; then
    notes="$NOTES"  # the caller prints them
else
    notes="$(mktemp)"
    trap 'rm -f "$notes"' EXIT
fi

if [ "${HEADER:-1}" = 1 ]; then
    echo "server on cpus $server_cpus, $loops loop(s), --flush-ms $flush; tool: $procs processes x $tool_threads threads on cpus $tool_cpus, reading every ${read_every} µs (0: on data); ${warmup} s warm-up, ${seconds} s measured; load average $(cut -d' ' -f1-3 /proc/loadavg)"
    echo
    echo "| ${label:+loops | }R | clients | delivered/s | share | lost | dup | out of order | p50 | p99 | p99.9 | server CPU | server waiting | CPU/delivery | per loop CPU | per loop waiting | rooms per loop | tool CPU | tool busiest thread | tool waiting | send late p99 | RSS |"
    echo "|${label:+---|}---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|---|"
fi
for r in "${rooms[@]}"; do
    taskset -c "$server_cpus" "$build/server/room/quellmir-server" --port "$port" --threads "$loops" \
        --flush-ms "$flush" --max-connections-per-address 0 >"$log" 2>&1 &
    pid=$!
    perf_pid=
    if [ -n "${PERF_OUT:-}" ]; then
        perf record -q -g -F 499 -p "$pid" -o "$PERF_OUT.r$r" >/dev/null 2>&1 &
        perf_pid=$!
    fi
    sleep 0.5
    line="$(taskset -c "$tool_cpus" "$build/bench/room_load" --port "$port" --server-pid "$pid" --server-log "$log" \
        --rooms "$r" --seconds "$seconds" --warmup "$warmup" --procs "$procs" --threads "$tool_threads" \
        --read-every-us "$read_every" --tag "r$r" 2>>"$notes")" || echo "| ${label:+$label | }$r | load tool failed (see below) |"
    if [ -n "$perf_pid" ]; then
        kill -INT "$perf_pid"
        wait "$perf_pid" || true
    fi
    kill -TERM "$pid"
    wait "$pid" || true
    [ -n "$line" ] || continue
    grep '^note:' <<<"$line" | sed "s/^note:/  ${label:+loops=$label }R=$r:/" >>"$notes" || true
    head -1 <<<"$line" | awk -v label="$label" '
        function f(k) { return v[k] }
        function c(x) { # thousands separators
            s = sprintf("%.0f", x); out = ""
            while (length(s) > 3) { out = "," substr(s, length(s) - 2) out; s = substr(s, 1, length(s) - 3) }
            return s out }
        {
            for (i = 1; i <= NF; ++i) { split($i, kv, "="); v[kv[1]] = kv[2] }
            printf "| %s%s | %s | %s | %.2f %% | %s | %s | %s | %.1f ms | %.1f ms | %.1f ms | %.0f %% | %.0f %% | %.2f µs | %s %% | %s %% | %s | %.0f %% | %.0f %% | %.0f %% | %.1f ms | %.0f MB |\n",
                (label != "" ? label " | " : ""), f("rooms"), c(f("clients")), c(f("delivered_per_s")), 100 * f("delivered_share"),
                c(f("lost")), c(f("duplicates")), c(f("out_of_order")), f("p50_ms"), f("p99_ms"), f("p999_ms"),
                f("server_cpu_pct"), f("server_wait_pct"), f("cpu_us_per_delivery"), f("server_loops_cpu_pct"),
                f("server_loops_wait_pct"), f("rooms_per_loop"), f("tool_cpu_pct"), f("tool_max_thread_pct"),
                f("tool_wait_pct"), f("send_late_p99_ms"), f("server_rss_mb")
        }'
done
if [ -z "${NOTES:-}" ] && [ -s "$notes" ]; then
    echo
    echo "Notes from the tool:"
    cat "$notes"
fi
