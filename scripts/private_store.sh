# Sourced by the scripts that start a cluster on loopback (scripts/cluster.sh,
# bench/cluster_load.sh). start_private_store DIR PORT [PREFIX...] writes a fresh secret for seat
# tickets to DIR/secret, starts a Redis store on 127.0.0.1:PORT that keeps nothing (its files in
# DIR), adds its pid to the caller's `pids`, and waits until it accepts connections; PREFIX (for
# example a function that pins it to a core) runs in front of redis-server.
start_private_store() {
    local dir="$1" port="$2"
    shift 2
    head -c 32 /dev/urandom | base64 >"$dir/secret"
    chmod 600 "$dir/secret"
    "$@" redis-server --port "$port" --bind 127.0.0.1 --dir "$dir" --save '' --appendonly no \
        >"$dir/redis.log" 2>&1 &
    pids+=($!)
    for _ in $(seq 50); do
        grep -q "Ready to accept connections" "$dir/redis.log" 2>/dev/null && return 0
        sleep 0.1
    done
    cat "$dir/redis.log" >&2
    return 1
}
