#!/bin/bash
# Loops against cores, side by side in one run: for each N, quellmir-server with N loops pinned to
# N cores (the first N of SERVER_CPUS) under N x ROOMS_PER_LOOP rooms of 20 clients, the load tool
# on TOOL_CPUS; one table with a row per N (bench/room_load.sh does the runs).
#   bench/room_scale.sh [N...]      e.g. bench/room_scale.sh 1 2 4
# Environment: SERVER_CPUS (0-7), ROOMS_PER_LOOP (50, i.e. 1,000 clients a loop),
# PROCS_PER_LOOP (unset; when set, N x PROCS_PER_LOOP tool processes, so each tool thread holds
# as many clients at every N: the tool's shape changes the server's cost, below), and those of
# bench/room_load.sh (TOOL_CPUS, PROCS, TOOL_THREADS, PORT, SECONDS_MEASURED, WARMUP, FLUSH_MS,
# READ_EVERY_US).
set -euo pipefail
here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
ns=("${@:-1 2 4}")
[ ${#ns[@]} -eq 1 ] && read -r -a ns <<<"${ns[0]}"
per_loop="${ROOMS_PER_LOOP:-50}"
mapfile -t cpus < <(python3 -c '
import sys
out = []
for part in sys.argv[1].split(","):
    a, _, b = part.partition("-")
    out += range(int(a), int(b or a) + 1)
print("\n".join(map(str, out)))' "${SERVER_CPUS:-0-7}")
header=1
notes="$(mktemp)"
trap 'rm -f "$notes"' EXIT
for n in "${ns[@]}"; do
    if [ "$n" -gt "${#cpus[@]}" ]; then
        echo "N=$n: only ${#cpus[@]} server cpus in SERVER_CPUS" >&2
        continue
    fi
    set_cpus="$(IFS=,; echo "${cpus[*]:0:$n}")"
    procs="${PROCS:-4}"
    [ -n "${PROCS_PER_LOOP:-}" ] && procs=$((n * PROCS_PER_LOOP))
    PROCS="$procs" NOTES="$notes" HEADER=$header LABEL="$n" "$here/room_load.sh" "$set_cpus" "$n" $((n * per_loop))
    header=0
done
echo
echo "Notes from the tool:"
cat "$notes"
