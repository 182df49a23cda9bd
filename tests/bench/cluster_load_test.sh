#!/bin/bash
# The load tool through a cluster's entry node, small and short: every client must follow its
# redirect, land in its room and hear the other members, with the redirects counted right.
# Skipped (77) where redis-server is not installed.
#   tests/bench/cluster_load_test.sh BUILD_DIR
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
command -v redis-server >/dev/null || { echo "redis-server is not installed: skipped"; exit 77; }
export BUILD="$1" PIN=0 SECONDS_MEASURED=2 WARMUP=1 PROCS=2 TOOL_THREADS=1
rooms=4
clients=$((rooms * 20))
fail=0

# check ENTRY OUTPUT: the table row meets what this entry setup promises.
check() {
    local entry="$1" out="$2"
    local row entry_port
    row="$(grep "^| $rooms | " "$out" || true)"
    entry_port="$(sed -n 's/.*(entry \([0-9]*\)).*/\1/p' "$out")"
    if [ -z "$row" ] || [ -z "$entry_port" ]; then
        echo "FAIL ($entry): no result row"; cat "$out"; fail=1; return
    fi
    # Columns: R, clients, delivered/s, share, lost, dup, out of order, p50, p99, p99.9,
    # redirects, join time, rooms per node, ...; awk's $N is column N-1 (store commands/s: $22).
    awk -F'|' -v entry="$entry" -v clients="$clients" -v rooms="$rooms" -v entry_port="$entry_port" '
        function num(x) { gsub(/[ ,%]/, "", x); return x + 0 }
        function bad(what) { printf "FAIL (%s): %s\n  %s\n", entry, what, $0; failed = 1 }
        {
            if (num($3) != clients) bad("clients")
            if (num($5) < 99) bad("delivered share below 99 %")
            if (num($7) != 0) bad("duplicates")
            if (num($8) != 0) bad("out of order")
            # Where the rooms landed: port:count pairs, three nodes, every room placed once.
            n = split($14, nodes, "/"); placed = 0; on_entry = 0
            for (i = 1; i <= n; ++i) {
                split(nodes[i], pc, ":"); placed += pc[2]
                if (num(pc[1]) == entry_port) on_entry = pc[2]
            }
            if (placed != rooms) bad("rooms placed: " placed)
            if (entry == "separate" && on_entry != 0) bad("the entry-only node holds a room")
            # Only the clients of rooms held elsewhere are sent on.
            if (num($12) != clients - 20 * on_entry) bad("redirects: " num($12) ", expected " clients - 20 * on_entry)
            if (num($22) <= 0) bad("no store commands counted")
            # The CPU of the nodes comes from their own /proc entries: none means the wrong pids were read.
            if (num($17) <= 0) bad("no CPU per delivery: the node processes were not measured")
        }
        END { exit failed }' <<<"$row" || fail=1
    # The tool's notes name what went wrong on the way: refusals (a create sent twice, a ticket
    # refused), connections the nodes closed, answers that failed its checks.
    if grep -E "refused by the server|connections closed|failed the checks|could not be followed|not read|not measured" "$out"; then
        echo "FAIL ($entry): the tool reported faults"; cat "$out"; fail=1
    fi
}

for entry in separate first; do
    out="$(mktemp)"
    if ! ENTRY="$entry" timeout 120 "$here/bench/cluster_load.sh" "$rooms" >"$out" 2>&1; then
        echo "FAIL ($entry): bench/cluster_load.sh failed"; cat "$out"; fail=1
    else
        check "$entry" "$out"
    fi
    rm -f "$out"
done
[ "$fail" = 0 ] && echo "ok"
exit "$fail"
