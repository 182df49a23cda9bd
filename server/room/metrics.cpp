/*
 * Turns the event loops' counters into the text of a Prometheus page. The counters are first added
 * up into one Totals; a RateSampler fed with such totals keeps the rates between its last two
 * samples, and the page builder takes the running totals and the rates as plain values. Only the
 * sampler locks, so that one thread can feed it while another asks for the rates. The page
 * functions keep no state and format their metrics through one shared helper.
 */
#include "metrics.h"

#include "cluster_node.h"

#include <algorithm>
#include <cstdio>

namespace quellmir::server {

// Reads each counter on its own while the loops go on counting, so the fields may come from
// slightly different moments. A counter added to Totals must be added here too, or it stays at
// zero. An empty list gives all zeros.
Totals sum(const std::vector<LoopCounters*>& loops) {
    Totals t;
    auto get = [](const std::atomic<uint64_t>& a) { return a.load(std::memory_order_relaxed); };
    for (const LoopCounters* c : loops) {
        t.connections += get(c->connections);
        t.accepted += get(c->accepted);
        t.messages_in += get(c->messages_in);
        t.bytes_in += get(c->bytes_in);
        t.messages_out += get(c->messages_out);
        t.bytes_out += get(c->bytes_out);
        t.writes += get(c->writes);
        t.dropped += get(c->dropped);
        t.faults += get(c->faults);
        t.refusals += get(c->refusals);
        t.slow_readers += get(c->slow_readers);
        t.rejoins += get(c->rejoins);
        t.rejoins_refused += get(c->rejoins_refused);
        t.pending_out += c->pending_out.load(std::memory_order_relaxed);
        t.held_seats += c->held_seats.load(std::memory_order_relaxed);
    }
    return t;
}

void RateSampler::sample(const Totals& now, double t_s) {
    std::lock_guard lock(mu_);
    // last_t_ starts at -1, so the first sample only sets the baseline; t_s must therefore be zero
    // or more. The second test keeps a repeated or earlier time from dividing by zero or by a
    // negative span.
    if (last_t_ >= 0 && t_s > last_t_) {
        double dt = t_s - last_t_;
        // Divides by the time that really passed, so a late sample does not inflate the rate; the
        // 0.5 rounds to nearest. From 100 to 300 in 3 s is 66.67, stored as 67. The subtraction is
        // unsigned: a must not be below b, or the result wraps to a huge number.
        auto r = [&](uint64_t a, uint64_t b) { return static_cast<uint64_t>(static_cast<double>(a - b) / dt + 0.5); };
        rate_.messages_in = r(now.messages_in, last_.messages_in);
        rate_.bytes_in = r(now.bytes_in, last_.bytes_in);
        rate_.messages_out = r(now.messages_out, last_.messages_out);
        rate_.bytes_out = r(now.bytes_out, last_.bytes_out);
        rate_.writes = r(now.writes, last_.writes);
        rate_.dropped = r(now.dropped, last_.dropped);
    }
    // The baseline moves even when no rate was computed; rate_ then keeps its previous values.
    last_ = now;
    last_t_ = t_s;
}

// Returns a copy taken under the lock. Only the fields sample() computes carry a rate; the rest
// stay zero, as does everything before the second sample.
Totals RateSampler::per_second() const {
    std::lock_guard lock(mu_);
    return rate_;
}

namespace {
// One metric in the text format: its help, its type and its value.
void append_metric(std::string& out, const char* name, const char* type, const char* help, double v) {
    // The name goes in three times, so one of 35 characters takes 105 of these bytes. snprintf
    // cuts off longer text, which would lose the value or the closing newline: enlarge this before
    // adding a long help text.
    char line[256];
    // With 17 digits a large count stays plain and exact: 1500000 prints as 1500000, where %g
    // would give 1.5e+06.
    std::snprintf(line, sizeof line, "# HELP %s %s\n# TYPE %s %s\n%s %.17g\n", name, help, name, type, name, v);
    out += line;
}
}  // namespace

std::string cluster_metrics_page(const ClusterView& v) {
    std::string out;
    auto metric = [&](const char* name, const char* type, const char* help, double v) {
        append_metric(out, name, type, help, v);
    };
    auto d = [](uint64_t v) { return static_cast<double>(v); };
    metric("quellmir_cluster_up", "gauge", "1 while the cluster's store answers.", v.up ? 1 : 0);
    metric("quellmir_cluster_nodes", "gauge", "Live nodes of the cluster, this one included.", d(v.nodes));
    metric("quellmir_cluster_rooms", "gauge", "Rooms on every node of the cluster.", d(v.rooms));
    metric("quellmir_cluster_players", "gauge", "Players in rooms on every node of the cluster.", d(v.players));
    metric("quellmir_cluster_redirects_total", "counter", "Clients sent to another node for their room.",
           d(v.redirects));
    metric("quellmir_cluster_store_errors_total", "counter", "Failed round trips to the cluster's store.",
           d(v.store_errors));
    return out;
}

std::string metrics_page(const Totals& t, const Totals& ps, size_t rooms, size_t players, double uptime_s) {
    std::string out;
    auto metric = [&](const char* name, const char* type, const char* help, double v) {
        append_metric(out, name, type, help, v);
    };
    auto d = [](uint64_t v) { return static_cast<double>(v); };
    metric("quellmir_connections", "gauge", "Open connections.", d(t.connections));
    metric("quellmir_rooms", "gauge", "Rooms.", d(rooms));
    metric("quellmir_players", "gauge", "Players in rooms.", d(players));
    metric("quellmir_connections_accepted_total", "counter", "Connections accepted.", d(t.accepted));
    metric("quellmir_messages_in_total", "counter", "Messages received.", d(t.messages_in));
    metric("quellmir_bytes_in_total", "counter", "Bytes received, WebSocket framing included.", d(t.bytes_in));
    metric("quellmir_messages_out_total", "counter", "Messages delivered; each relayed stream update counts.",
           d(t.messages_out));
    metric("quellmir_bytes_out_total", "counter", "Bytes sent, WebSocket framing included.", d(t.bytes_out));
    metric("quellmir_writes_total", "counter", "Socket writes.", d(t.writes));
    metric("quellmir_dropped_frames_total", "counter",
           "Stream updates replaced by a newer one before they were sent, and refused messages.", d(t.dropped));
    metric("quellmir_faults_total", "counter", "Connections closed for malformed input, floods or slow reading.",
           d(t.faults));
    metric("quellmir_refusals_total", "counter", "Messages refused with an error.", d(t.refusals));
    metric("quellmir_slow_readers_dropped_total", "counter",
           "Connections dropped because their unsent output passed --max-backlog-bytes.", d(t.slow_readers));
    // Gauges are summed as signed numbers from counters read at different moments, so the total is
    // held at zero or above: -1 is shown as 0.
    metric("quellmir_held_seats", "gauge",
           "Inactive players whose seat is held for them to take back (a dropped connection, a leave as inactive).",
           static_cast<double>(std::max<int64_t>(0, t.held_seats)));
    metric("quellmir_rejoins_total", "counter", "Seats taken back after a dropped connection.", d(t.rejoins));
    metric("quellmir_rejoins_refused_total", "counter",
           "Rejoins refused: no such room or seat, the seat expired, or a wrong token.", d(t.rejoins_refused));
    metric("quellmir_pending_output_bytes", "gauge", "Bytes waiting to be written to clients, all connections.",
           static_cast<double>(std::max<int64_t>(0, t.pending_out)));
    metric("quellmir_messages_in_per_second", "gauge", "Messages received in the last second.", d(ps.messages_in));
    metric("quellmir_bytes_in_per_second", "gauge", "Bytes received in the last second.", d(ps.bytes_in));
    metric("quellmir_messages_out_per_second", "gauge", "Messages delivered in the last second.", d(ps.messages_out));
    metric("quellmir_bytes_out_per_second", "gauge", "Bytes sent in the last second.", d(ps.bytes_out));
    metric("quellmir_dropped_frames_per_second", "gauge", "Dropped frames in the last second.", d(ps.dropped));
    metric("quellmir_uptime_seconds", "gauge", "Seconds since the server started.", uptime_s);
    return out;
}

}  // namespace quellmir::server
