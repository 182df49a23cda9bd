#!/bin/bash
# Load figures of quellmir-leaderboard on loopback, side by side with a Redis sorted set in the
# same run. For each board size: builds a board of PLAYERS players straight into a fresh
# database (bench/leaderboard_fill, through the server's own tables), starts the server on a
# free port and Redis with a sorted set of the same players and scores (its log synced every
# second: like ours, an answered write survives a crash of the process), then runs each mode
# of bench/leaderboard_load (every answer's body checked) followed at once by Redis's nearest
# operation under redis-benchmark, and prints the two side by side.
# Everything stays on 127.0.0.1 and stops by itself; servers are stopped by their process ids.
#
#   bench/leaderboard_load.sh [SECONDS] [CONNECTIONS] ["PLAYERS ..."] [THREADS]
#   defaults: 5 50 "10000 1000000" 4
#
# The servers run on the cores LB_SERVER_CPUS (default 2-5), the load tools on LB_CLIENT_CPUS
# (default 6-13), so that the load does not take the servers' cores and neither takes cores 0
# and 1, which the CI loop uses (the machine may be shared: the load average is printed). CPU
# per request is the server process's user plus system time over the requests answered.
#
# The release tree is built on the cores LB_BUILD_CPUS (by default the cores this script was
# started on, when they are fewer than the machine's, else 0-1), never on the measured ones.
#
# LB_BENCH_STORE=postgres runs our server on a private PostgreSQL cluster instead (started in
# the temporary folder on a free loopback port, on the cores LB_PG_CPUS, by default the
# servers'), with LB_DB_WRITERS writing connections (default: the server's own, 3). It runs
# with synchronous_commit off: an answered post survives a crash of our server (the database
# holds it), but a crash of the database or a power cut may lose the last fraction of a second
# of commits, as Redis's log synced every second may lose a second. The cluster's memory for
# pages (shared_buffers 1 GB) holds the tables and indexes of a board of a million (about
# 350 MB), and checkpoints are spaced (max_wal_size 8 GB, checkpoint_timeout 30 min) so that
# pages are not written in full to the log again every few seconds: settings a deployment
# chooses for its own database and disks. The database's CPU is counted too, beside our
# process's (db_cpu_us_per_req).
set -euo pipefail
cd "$(dirname "${BASH_SOURCE[0]}")/.."

seconds="${1:-5}"
connections="${2:-50}"
sizes="${3:-10000 1000000}"
threads="${4:-4}"
server_cpus="${LB_SERVER_CPUS:-2-5}"
client_cpus="${LB_CLIENT_CPUS:-6-13}"
pg_cpus="${LB_PG_CPUS:-$server_cpus}"
store="${LB_BENCH_STORE:-sqlite}"
writers=""
[ "$store" = postgres ] && writers="${LB_DB_WRITERS:-}"
key="bench-key"

for tool in redis-server redis-cli redis-benchmark taskset python3; do
    if ! command -v "$tool" >/dev/null; then
        case "$tool" in
            redis-server) echo "leaderboard_load.sh: redis-server missing: apt-get install redis-server" >&2 ;;
            redis-cli | redis-benchmark) echo "leaderboard_load.sh: $tool missing: apt-get install redis-tools" >&2 ;;
            *) echo "leaderboard_load.sh: $tool missing" >&2 ;;
        esac
        exit 1
    fi
done

# The affinity this script was started with (taskset -c 0-1 bench/...), unless it is the whole
# machine: a build must not land on the cores about to be measured, nor on another's.
all_cpus="0-$(($(getconf _NPROCESSORS_ONLN) - 1))"
own_cpus="$(taskset -pc $$ | sed 's/.*: //')"
if [ -n "${LB_BUILD_CPUS:-}" ]; then
    build_cpus="$LB_BUILD_CPUS"
elif [ "$own_cpus" != "$all_cpus" ]; then
    build_cpus="$own_cpus"
else
    build_cpus="0-1"
fi
build_jobs="$(taskset -c "$build_cpus" nproc)"
taskset -c "$build_cpus" cmake --preset release >/dev/null
taskset -c "$build_cpus" cmake --build build/release -j"$build_jobs" \
    --target quellmir-leaderboard leaderboard_load leaderboard_fill >/dev/null

dir="$(mktemp -d /tmp/quellmir-lb-bench-XXXXXX)"
pid=""
rpid=""
pg_ctl=""
as_pg=()
cleanup() {
    [ -n "$pid" ] && { kill "$pid" 2>/dev/null || true; wait "$pid" 2>/dev/null || true; }
    [ -n "$rpid" ] && { kill "$rpid" 2>/dev/null || true; wait "$rpid" 2>/dev/null || true; }
    [ -n "$pg_ctl" ] && "${as_pg[@]}" "$pg_ctl" -D "$dir/pg" -m fast -w stop >/dev/null 2>&1 || true
    rm -rf "$dir"
}
trap cleanup EXIT

free_port() { python3 -c 'import socket; s=socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'; }
# User plus system CPU seconds of a process so far.
cpu_of() { awk -v hz="$(getconf CLK_TCK)" '{ printf "%.6f", ($14 + $15) / hz }' "/proc/$1/stat"; }
field() { sed -n "s/.* $1=\([^ ]*\).*/\1/p"; }
# CPU seconds of the database so far: the postmaster and every process it started (our
# connections are held open, so their processes live through a mode).
pg_cpu() {
    local master total=0 p
    master="$(head -1 "$dir/pg/postmaster.pid")"
    for p in "$master" $(cat /proc/"$master"/task/*/children 2>/dev/null); do
        [ -r "/proc/$p/stat" ] && total=$(echo "$total + $(cpu_of "$p")" | bc -l)
    done
    echo "$total"
}

if [ "$store" = postgres ]; then
    bin="$(ls -d /usr/lib/postgresql/*/bin | tail -1)"
    chmod 755 "$dir"
    mkdir "$dir/pg"
    if [ "$(id -u)" -eq 0 ]; then
        chown postgres "$dir/pg"
        as_pg=(runuser -u postgres --)
    fi
    pgport="$(free_port)"
    pg_settings="-c shared_buffers=1GB -c max_wal_size=8GB -c checkpoint_timeout=30min"
    "${as_pg[@]}" "$bin/initdb" -D "$dir/pg" -A trust -U lb -E UTF8 --no-sync >/dev/null
    "${as_pg[@]}" taskset -c "$pg_cpus" "$bin/pg_ctl" -D "$dir/pg" -l "$dir/pg/server.log" -w -o \
        "-c listen_addresses=127.0.0.1 -p $pgport -k $dir/pg -c synchronous_commit=off -c max_connections=200 $pg_settings" \
        start >/dev/null
    pg_ctl="$bin/pg_ctl"
fi

summary="$dir/summary"
: >"$summary"
load=build/release/bench/leaderboard_load
shown_writers=""
[ -n "$writers" ] && shown_writers=", $writers writers"
echo "machine: $(getconf _NPROCESSORS_ONLN) cores, load average $(cut -d' ' -f1-3 /proc/loadavg); servers on cores $server_cpus," \
    "load on $client_cpus; $connections connections, $seconds s a mode; store $store, $threads threads$shown_writers;" \
    "built on cores $build_cpus"

for players in $sizes; do
    echo "== $players players"
    # Our server, on a board filled straight into its tables.
    if [ "$store" = postgres ]; then
        db="postgresql://lb@127.0.0.1:$pgport/postgres"
        psql=("$bin/psql" -q -h 127.0.0.1 -p "$pgport" -U lb -d postgres -v ON_ERROR_STOP=1)
        "${psql[@]}" -c "DROP TABLE IF EXISTS daily_best, best" >/dev/null
        # The server creates its tables; started once empty, then stopped for the bulk copy.
        build/release/server/leaderboard/quellmir-leaderboard --port 0 --db "$db" --key "$key" >"$dir/init.out" 2>&1 &
        pid=$!
        for _ in $(seq 200); do grep -q listening "$dir/init.out" && break; sleep 0.05; done
        kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""
        t0=$(date +%s.%N)
        build/release/bench/leaderboard_fill --copy --players "$players" | python3 -c '
import sys, subprocess
data = sys.stdin.read().split("\\.\n")
for table, rows in zip(("daily_best (game, uuid, day, name, score, at)", "best (game, uuid, name, score, at)"), data):
    subprocess.run(sys.argv[1:] + ["-c", "COPY " + table + " FROM STDIN"], input=rows.encode(), check=True)
' "${psql[@]}"
        "${psql[@]}" -c "VACUUM ANALYZE" >/dev/null
    else
        db="$dir/lb-$players.db"
        t0=$(date +%s.%N)
        build/release/bench/leaderboard_fill --db "$db" --players "$players"
    fi
    t1=$(date +%s.%N)
    out="$dir/server-$players.out"
    # Every load connection comes from 127.0.0.1: the per-address limit is lifted.
    taskset -c "$server_cpus" build/release/server/leaderboard/quellmir-leaderboard --bind 127.0.0.1 --port 0 \
        --db "$db" --key "$key" --threads "$threads" ${writers:+--db-writers "$writers"} \
        --max-connections-per-address 0 >"$out" 2>&1 &
    pid=$!
    port=""
    for _ in $(seq 1200); do
        port="$(sed -n 's/.*listening on 127\.0\.0\.1:\([0-9]*\),.*/\1/p' "$out")"
        [ -n "$port" ] && break
        sleep 0.05
    done
    [ -n "$port" ] || { cat "$out" >&2; exit 1; }
    t2=$(date +%s.%N)
    rss=$(awk '/VmRSS/ { print $2 }' "/proc/$pid/status")
    printf 'fill %.1f s, server start (boards rebuilt from the tables) %.1f s, memory %d MB\n' \
        "$(echo "$t1 - $t0" | bc)" "$(echo "$t2 - $t1" | bc)" $((rss / 1024))
    # The yardstick: Redis on the same cores, a sorted set of the same players and scores.
    rport="$(free_port)"
    rdir="$dir/redis-$players"
    mkdir "$rdir"
    taskset -c "$server_cpus" redis-server --bind 127.0.0.1 --port "$rport" --dir "$rdir" --save '' \
        --appendonly yes --appendfsync everysec --daemonize no >"$rdir/out" 2>&1 &
    rpid=$!
    for _ in $(seq 200); do redis-cli -h 127.0.0.1 -p "$rport" ping >/dev/null 2>&1 && break; sleep 0.05; done
    # redis-benchmark's __rand_int__ is a 12-digit number below -r: the members are named so.
    python3 - "$players" <<'EOF' | redis-cli -h 127.0.0.1 -p "$rport" --pipe >/dev/null
import sys
n = int(sys.argv[1])
out = sys.stdout
for i in range(n):
    m = "p:%012d" % i
    s = str((i * 2654435761) % (1 << 32) % 1000000 + 1)
    out.write("*4\r\n$4\r\nZADD\r\n$2\r\nlb\r\n$%d\r\n%s\r\n$%d\r\n%s\r\n" % (len(s), s, len(m), m))
EOF
    [ "$(redis-cli -h 127.0.0.1 -p "$rport" zcard lb)" = "$players" ] || { echo "redis fill failed" >&2; exit 1; }
    requests=$((seconds * 80000))
    deep=$((players - 10))
    redis_run() {  # our mode it stands beside, then the command
        local name="$1" before after csv rps cpu
        shift
        before=$(cpu_of "$rpid")
        csv="$(taskset -c "$client_cpus" redis-benchmark -h 127.0.0.1 -p "$rport" -c "$connections" -n "$requests" \
            -r "$players" --threads 4 --csv "$@" | tail -1)"
        after=$(cpu_of "$rpid")
        rps=$(echo "$csv" | cut -d, -f2 | tr -d '"')
        cpu=$(echo "($after - $before) * 1000000 / $requests" | bc -l)
        printf 'redis  %-8s %-44s rps=%.0f p50_ms=%s p99_ms=%s cpu_us_per_req=%.1f\n' "$name" "$*" "$rps" \
            "$(echo "$csv" | cut -d, -f5 | tr -d '"')" "$(echo "$csv" | cut -d, -f7 | tr -d '"')" "$cpu"
        echo "redis $players $name $rps $cpu" >>"$summary"
    }

    # Each of our modes, then Redis's nearest operation at once, so that both see the same
    # moment of a shared machine: fresh members (a range far beyond the board's), improving
    # scores, writes that change nothing; the top ten, a page at the bottom, a rank (our day
    # windows stand beside Redis's whole set).
    for mode in fresh repeat improve page deep board rank rank7; do
        [ "$store" = postgres ] && db_before=$(pg_cpu)
        line="$(taskset -c "$client_cpus" "$load" --port "$port" --key "$key" --mode "$mode" \
            --connections "$connections" --seconds "$seconds" --players "$players" --server-pid "$pid")" || {
            echo "$line"
            echo "leaderboard_load.sh: $mode: failed answers (see above)" >&2
            exit 1
        }
        if [ "$store" = postgres ]; then
            requests_done=$(echo "$line" | field requests)
            [ -n "$requests_done" ] && [ "$requests_done" -gt 0 ] &&
                line="$line db_cpu_us_per_req=$(printf '%.1f' "$(echo "($(pg_cpu) - $db_before) * 1000000 / $requests_done" | bc -l)")"
        fi
        echo "ours   $line"
        echo "ours $players $mode $(echo "$line" | field rps) $(echo "$line" | field cpu_us_per_req)" \
            "$(echo "$line" | field p50_us) $(echo "$line" | field p99_us) $(echo "$line" | field db_cpu_us_per_req)" \
            >>"$summary"
        case "$mode" in
            fresh) redis_run fresh ZADD lb __rand_int__ f:__rand_int____rand_int__ ;;
            repeat) redis_run repeat ZADD lb XX GT 1 p:__rand_int__ ;;
            improve) redis_run improve ZINCRBY lb 1 p:__rand_int__ ;;
            page | board) redis_run "$mode" ZREVRANGE lb 0 9 WITHSCORES ;;
            deep) redis_run deep ZREVRANGE lb "$deep" $((deep + 9)) WITHSCORES ;;
            rank | rank7) redis_run "$mode" ZREVRANK lb p:__rand_int__ ;;
        esac
    done
    if [ "$store" = sqlite ]; then
        echo "log after the posts: $(stat -c %s "$db-wal" 2>/dev/null || echo 0) bytes; database file: $(stat -c %s "$db") bytes"
    fi
    kill "$pid"; wait "$pid" 2>/dev/null || true; pid=""
    kill "$rpid"; wait "$rpid" 2>/dev/null || true; rpid=""
done

# Side by side: ours against Redis's nearest operation, run right after it.
echo
python3 - "$summary" <<'EOF'
import sys
rows = [l.split() for l in open(sys.argv[1])]
# With PostgreSQL, the database's CPU per request (beside our process's) in a last column.
db = any(r[0] == "ours" and len(r) > 7 for r in rows)
print("| players | operation | ours req/s | ours CPU µs/req | Redis | Redis req/s | Redis CPU µs/req | rate ratio | CPU ratio |"
      + (" database CPU µs/req |" if db else ""))
print("|---|---|---|---|---|---|---|---|---|" + ("---|" if db else ""))
ours = {(r[1], r[2]): r for r in rows if r[0] == "ours"}
redis = {(r[1], r[2]): r for r in rows if r[0] == "redis"}
peer = {"fresh": "ZADD new member", "improve": "ZINCRBY", "repeat": "ZADD XX GT (no change)",
        "page": "ZREVRANGE 0 9", "deep": "ZREVRANGE at the bottom", "board": "ZREVRANGE 0 9",
        "rank": "ZREVRANK", "rank7": "ZREVRANK"}
names = {"fresh": "add score, new player", "improve": "add score, better score", "repeat": "add score, same score again",
         "page": "top-ten page", "deep": "page at the bottom", "board": "top ten, last 7 days", "rank": "rank, all time",
         "rank7": "rank, last 7 days"}
for (n, mode), o in ours.items():
    pname = peer[mode]
    r = redis.get((n, mode))
    def f(x):
        try: return float(x)
        except: return float("nan")
    orps, ocpu = f(o[3]), f(o[4])
    if r:
        rrps, rcpu = f(r[3]), f(r[4])
        print("| %s | %s | %.0f | %.1f | %s | %.0f | %.1f | %.2f | %.1f |" % (n, names[mode], orps, ocpu, pname, rrps, rcpu, orps / rrps, ocpu / rcpu if rcpu else float("nan"))
              + (" %s |" % (o[7] if len(o) > 7 else "") if db else ""))
    else:
        print("| %s | %s | %.0f | %.1f | (none) | | | | |" % (n, names[mode], orps, ocpu))
EOF
