/*
 * Joins one server node to a cluster through a Redis store: it publishes the node's load and
 * rooms, holds the claims on its room names, and keeps a local picture of the other nodes. start()
 * sends the first beat() itself and then leaves run() to repeat it; each successful beat ends in
 * read_cluster(), which replaces `nodes_` and the directory's remote rooms. Heartbeats have a
 * connection of their own, while claims and lookups share a second one under `claim_mu_`. `mu_`
 * guards the node map and the queues that the next beat sends. `up_` drops on a store failure and
 * rises again only after a complete beat.
 */
#include "cluster_node.h"

#include <sys/resource.h>

#include <chrono>
#include <climits>

#include "pack.h"
#include "server_log.h"

namespace quellmir::server {

namespace room = platform::room;

namespace {

constexpr int kMinBeatGapMs = 20;
// `kNodes` is built from `kPrefix` while the program starts, so `kPrefix` must stay defined above
// it.
const std::string kPrefix = "quellmir:";
const std::string kNodes = kPrefix + "nodes";
std::string node_key(const std::string& id) { return kPrefix + "node:" + id; }
std::string rooms_key(const std::string& id) { return kPrefix + "rooms:" + id; }
std::string claim_key(const std::string& room) { return kPrefix + "room:" + room; }

// Renews this node's claims in one round trip; a claim that lapsed (the store restarted, or
// was unreachable past the expiry) is taken again unless another node holds it now.
const char* kRenew =
    "local lost = {} "
    "for i, k in ipairs(KEYS) do "
    "  local v = redis.call('GET', k) "
    "  if v == false or v == ARGV[1] then redis.call('SET', k, ARGV[1], 'PX', ARGV[2]) "
    "  else lost[#lost + 1] = k end "
    "end "
    "return lost";
// Gives claims back, but only our own: a name may have passed to another node meanwhile.
const char* kRelease =
    "local n = 0 "
    "for i, k in ipairs(KEYS) do "
    "  if redis.call('GET', k) == ARGV[1] then n = n + redis.call('DEL', k) end "
    "end "
    "return n";

int64_t wall_ms() {
    using namespace std::chrono;
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

double steady_s() {
    using namespace std::chrono;
    return duration<double>(steady_clock::now().time_since_epoch()).count();
}

// The field order is a wire format shared with read_cluster(). The address comes first because
// address_of() reads that field alone. `cpu` is in thousandths of a core.
std::string pack_node(const std::string& address, int64_t rooms, int64_t players, int64_t cpu, bool holds_rooms) {
    Packer p;
    p.str(address);
    p.i64(rooms);
    p.i64(players);
    p.i64(cpu);
    p.u32(holds_rooms ? 1 : 0);
    return std::move(p.bytes());
}

// Bit 1 of the flags is open and bit 2 is visible, so a room that is both is written as 3. The
// owner's id is not written: the reader takes it from the key the record was stored under.
std::string pack_rooms(const std::vector<room::RoomEntry>& rooms) {
    Packer p;
    p.u32(static_cast<uint32_t>(rooms.size()));
    for (const auto& e : rooms) {
        p.str(e.key);
        p.str(e.lobby_key);
        p.i64(static_cast<int64_t>(e.seq));
        p.str(e.info.name);
        p.i64(e.info.player_count);
        p.i64(e.info.max_players);
        p.u32((e.info.is_open ? 1u : 0u) | (e.info.is_visible ? 2u : 0u));
    }
    return std::move(p.bytes());
}

// Decodes into a vector of its own and appends to `out` only once the whole record has been read,
// so a malformed record adds no rooms. Checking u.ok() in the loop keeps a wrong count from
// running on past the data.
bool unpack_rooms(std::string_view b, const std::string& node, std::vector<room::RoomEntry>& out) {
    Unpacker u(b);
    uint32_t n = u.u32();
    std::vector<room::RoomEntry> rooms;
    for (uint32_t i = 0; i < n && u.ok(); ++i) {
        room::RoomEntry e;
        e.key = u.str();
        e.lobby_key = u.str();
        e.seq = static_cast<uint64_t>(u.i64());
        e.info.name = u.str();
        e.info.player_count = static_cast<int32_t>(u.i64());
        e.info.max_players = static_cast<int32_t>(u.i64());
        uint32_t flags = u.u32();
        e.info.is_open = flags & 1u;
        e.info.is_visible = flags & 2u;
        e.node = node;
        rooms.push_back(std::move(e));
    }
    if (!u.done()) return false;
    for (auto& e : rooms) out.push_back(std::move(e));
    return true;
}

}  // namespace

// The arguments are moved from, so the later initialisers read `cfg_` and `connect_`; both must be
// declared ahead of the members built from them. Two connections are opened so that a claim need
// not wait for a heartbeat's round trip.
ClusterNode::ClusterNode(ClusterConfig config, room::Directory& directory, Connect connect)
    : cfg_(std::move(config)),
      directory_(directory),
      connect_(std::move(connect)),
      beat_store_(connect_()),
      claim_store_(connect_()),
      tickets_(cfg_.secret, cfg_.node_id, cfg_.ticket_ttl_ms) {}

// Only stops the thread. Without an earlier leave() the node's records and claims stay in the
// store until they expire.
ClusterNode::~ClusterNode() {
    stopping_ = true;
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
}

// The first beat runs on the caller's thread, before the other thread exists, so two beats never
// overlap; `beat_store_` and the CPU sample rely on that, having no lock.
void ClusterNode::start() {
    beat();
    thread_ = std::thread([this] { run(); });
}

void ClusterNode::run() {
    auto last = std::chrono::steady_clock::now();
    while (!stopping_) {
        {
            std::unique_lock lock(wake_mu_);
            wake_.wait_for(lock, std::chrono::milliseconds(cfg_.heartbeat_ms),
                           [this] { return stopping_.load() || changed_; });
            // Cleared before the beat, not after it: a change that arrives while the beat is
            // running sets the flag again and gets a beat of its own.
            changed_ = false;
        }
        if (stopping_) break;
        // A change is published at once, but not more often than this: a busy node batches.
        auto due = last + std::chrono::milliseconds(kMinBeatGapMs);
        if (std::chrono::steady_clock::now() < due) std::this_thread::sleep_until(due);
        // Taken before beat(), so the gap runs from start to start. A change 5 ms after the last
        // beat began waits another 15 ms.
        last = std::chrono::steady_clock::now();
        beat();
    }
}

// The flag is set under `wake_mu_` so that it cannot slip in between the thread's check of it and
// its wait, where the notification would be lost.
void ClusterNode::changed() {
    {
        std::lock_guard lock(wake_mu_);
        changed_ = true;
    }
    wake_.notify_one();
}

// Reads the cluster now instead of at the next beat, over the claim connection because the other
// one belongs to the heartbeat thread. Claims and lookups wait until it is done. `mu_` is taken
// inside while `claim_mu_` is held, so no code may take the two in the opposite order.
bool ClusterNode::refresh() {
    if (!up_) return false;
    std::lock_guard lock(claim_mu_);
    auto members = claim_store_->command({"SMEMBERS", kNodes});
    if (!members || members->is_error()) {
        store_failed(members ? members->str : claim_store_->last_error());
        return false;
    }
    std::vector<std::string> ids;
    for (const auto& m : members->elements) ids.push_back(m.str);
    return read_cluster(*claim_store_, ids);
}

// The thread is joined first: a beat after the deletions would write the records again, and
// `beat_store_` must have one user at a time.
void ClusterNode::leave() {
    stopping_ = true;
    wake_.notify_all();
    if (thread_.joinable()) thread_.join();
    RedisClient::Command release{"EVAL", kRelease, "0"};
    size_t claims = 0;
    for (const auto& e : directory_.local_rooms()) {
        release.push_back(claim_key(e.key));
        ++claims;
    }
    // EVAL wants the number of keys ahead of them, known only after the loop. The node id follows
    // the keys, so the script sees it as ARGV[1].
    release[2] = std::to_string(claims);
    release.push_back(cfg_.node_id);
    auto r = beat_store_->pipeline({{"DEL", node_key(cfg_.node_id), rooms_key(cfg_.node_id)},
                                    {"SREM", kNodes, cfg_.node_id},
                                    release});
    if (r)
        log::notice("cluster: node " + log::quote(cfg_.node_id) + " left the cluster");
    else
        log::error("cluster: could not leave the cluster (" + beat_store_->last_error() +
                   "); its records expire in " + std::to_string(cfg_.expiry_ms) + " ms");
    up_ = false;
}

// User and system time of the whole process since the previous call, divided by the time elapsed:
// 0.5 s used over 2 s gives 0.25, published as 250. Several busy threads can take it above 1. A
// negative `cpu_at_` means there is no earlier sample, and the share is 0.
double ClusterNode::cpu_share() {
    rusage u{};
    getrusage(RUSAGE_SELF, &u);
    double used = static_cast<double>(u.ru_utime.tv_sec + u.ru_stime.tv_sec) +
                  static_cast<double>(u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e6;
    double now = steady_s();
    double share = 0;
    if (cpu_at_ >= 0 && now > cpu_at_) share = (used - cpu_used_) / (now - cpu_at_);
    cpu_at_ = now;
    cpu_used_ = used;
    return share;
}

void ClusterNode::beat() {
    const auto local = directory_.local_rooms();
    int64_t players = 0;
    for (const auto& e : local) players += e.info.player_count;
    const std::string expiry = std::to_string(cfg_.expiry_ms);
    const auto cpu = static_cast<int64_t>(cpu_share() * 1000);

    std::vector<std::string> releases, dead;
    {
        // Both lists are taken out under the lock, which is not held over the network; names
        // released meanwhile go into the next beat.
        std::lock_guard lock(mu_);
        releases.swap(releases_);
        dead.swap(dead_);
    }
    std::vector<RedisClient::Command> cmds;
    cmds.push_back({"SET", node_key(cfg_.node_id),
                    pack_node(cfg_.public_address, static_cast<int64_t>(local.size()), players, cpu, cfg_.holds_rooms), "PX", expiry});
    cmds.push_back({"SADD", kNodes, cfg_.node_id});
    cmds.push_back({"SET", rooms_key(cfg_.node_id), pack_rooms(local), "PX", expiry});
    // Sent even with no rooms, with a key count of 0, so that its reply stays the fourth.
    RedisClient::Command renew{"EVAL", kRenew, std::to_string(local.size())};
    for (const auto& e : local) renew.push_back(claim_key(e.key));
    renew.push_back(cfg_.node_id);
    renew.push_back(expiry);
    cmds.push_back(std::move(renew));
    if (!releases.empty()) {
        RedisClient::Command rel{"EVAL", kRelease, std::to_string(releases.size())};
        for (const auto& k : releases) rel.push_back(claim_key(k));
        rel.push_back(cfg_.node_id);
        cmds.push_back(std::move(rel));
    }
    if (!dead.empty()) {
        RedisClient::Command srem{"SREM", kNodes};
        for (const auto& d : dead) srem.push_back(d);
        cmds.push_back(std::move(srem));
    }
    cmds.push_back({"SMEMBERS", kNodes});
    auto written = beat_store_->pipeline(cmds);
    // `dead` needs no such return: an id still in the set without a record is found again by the
    // next read_cluster().
    auto give_back = [&] {
        std::lock_guard lock(mu_);
        releases_.insert(releases_.end(), releases.begin(), releases.end());
    };
    if (!written) {
        give_back();
        return store_failed(beat_store_->last_error());
    }
    // One refused command fails the whole beat, though the others may have taken effect, since a
    // pipeline is not a transaction.
    for (const auto& r : *written)
        if (r.is_error()) {
            give_back();
            return store_failed("the store refused a command: " + r.str);
        }
    // Index 3 is the renewal script's reply, so commands may be added only after it, and SMEMBERS
    // must stay last for back() below. The script returns full keys, prefix included.
    const auto& lost = (*written)[3];
    for (const auto& k : lost.elements) {
        // Two nodes hold rooms of one name only when the store lost its claims while both
        // were cut off from it; ours stays, and the operator hears of it once.
        std::lock_guard lock(mu_);
        if (k.str != lost_logged_) {
            lost_logged_ = k.str;
            log::error("cluster: another node claims the name of a room held here: " + log::quote(k.str, 200));
        }
    }
    std::vector<std::string> members;
    for (const auto& m : written->back().elements) members.push_back(m.str);

    if (read_cluster(*beat_store_, members)) store_back();
}

// Builds the new picture aside and installs it only after both reads succeed; on failure the old
// one stays, subject to store_failed(). MGET answers in the order of its keys, so index i is the
// same node in both replies.
bool ClusterNode::read_cluster(RedisClient& store, const std::vector<std::string>& members) {
    RedisClient::Command mget_nodes{"MGET"}, mget_rooms{"MGET"};
    for (const auto& m : members) {
        mget_nodes.push_back(node_key(m));
        mget_rooms.push_back(rooms_key(m));
    }
    std::map<std::string, Node> nodes;
    std::vector<room::RoomEntry> remote;
    std::vector<std::string> expired;
    // MGET without keys is an error in Redis. An empty set skips the reads and still clears the
    // remote rooms.
    if (!members.empty()) {
        auto read = store.pipeline({mget_nodes, mget_rooms});
        if (!read) return store_failed(store.last_error()), false;
        if ((*read)[0].is_error() || (*read)[1].is_error())
            return store_failed("the store refused a read: " + (*read)[0].str + (*read)[1].str), false;
        const auto& ns = (*read)[0].elements;
        const auto& rs = (*read)[1].elements;
        for (size_t i = 0; i < members.size() && i < ns.size() && i < rs.size(); ++i) {
            // The node's record has expired but its id is still in the set; the next beat removes
            // it. A node that is alive adds itself again with each beat.
            if (ns[i].is_nil()) {
                expired.push_back(members[i]);
                continue;
            }
            Unpacker u(ns[i].str);
            Node n;
            n.address = u.str();
            n.rooms = u.i64();
            n.players = u.i64();
            n.cpu_permille = u.i64();
            n.holds_rooms = u.u32() != 0;
            if (!u.done()) continue;  // a record of another build: not a node we can send to
            // This node's own list is skipped because the directory already has those rooms. A
            // missing list leaves the node in the map without rooms, while an unreadable one drops
            // the node.
            if (members[i] != cfg_.node_id && !rs[i].is_nil() && !unpack_rooms(rs[i].str, members[i], remote))
                continue;
            nodes[members[i]] = std::move(n);
        }
    }
    directory_.set_remote(std::move(remote));
    std::lock_guard lock(mu_);
    // Replacing the map also discards the `placed` counts that node_for_new_room() added to the
    // old one.
    nodes_ = std::move(nodes);
    dead_.insert(dead_.end(), expired.begin(), expired.end());
    return true;
}

// Called from the heartbeat and from claiming threads, and never with `mu_` held, as it takes that
// lock itself.
void ClusterNode::store_failed(const std::string& what) {
    store_errors_.fetch_add(1, std::memory_order_relaxed);
    const bool was_up = up_.exchange(false);
    const double now = steady_s();
    std::lock_guard lock(mu_);
    // Only the first failure of an outage sets the time; later ones leave it, so the age checked
    // below keeps growing. With an expiry of 10000 ms, remote rooms stay listed for the first 10
    // s.
    if (was_up || down_since_ms_ < 0) down_since_ms_ = wall_ms();
    // Past the expiry the other nodes' rooms we know of have gone from the store as well.
    if (wall_ms() - down_since_ms_ > cfg_.expiry_ms && !nodes_.empty()) {
        nodes_.clear();
        directory_.set_remote({});
    }
    // One line a second at most: a store that is down fails every beat and every claim.
    if (now - last_error_log_ < 1.0) {
        ++errors_unlogged_;
        return;
    }
    log::error("cluster: the store at " + cfg_.store.text() + " does not answer (" + log::quote(what, 200) +
               "); the rooms held here go on, creating rooms waits for it" +
               (errors_unlogged_ ? " more_errors=" + std::to_string(errors_unlogged_) : std::string()));
    last_error_log_ = now;
    errors_unlogged_ = 0;
}

// The exchange lets only the change from down to up through, so the notice is logged once per
// recovery and not at each beat.
void ClusterNode::store_back() {
    if (up_.exchange(true)) return;
    std::lock_guard lock(mu_);
    log::notice("cluster: node " + log::quote(cfg_.node_id) + " registered with the store at " + cfg_.store.text() +
                " nodes=" + std::to_string(nodes_.size()));
    down_since_ms_ = -1;
}

// NX makes the store decide: of two nodes asking at once, one gets the name and the other a nil
// reply, hence Taken. A name still held under this node's own id is Taken too, as after release()
// until the next beat. The claim lapses unless beats renew it, which they do for the rooms in the
// directory.
ClusterNode::Claim ClusterNode::claim(const std::string& key) {
    if (!up_) return Claim::Unavailable;
    std::optional<RedisReply> r;
    std::string error;
    {
        std::lock_guard lock(claim_mu_);
        r = claim_store_->command({"SET", claim_key(key), cfg_.node_id, "NX", "PX", std::to_string(cfg_.expiry_ms)});
        // Read under the same lock, before another thread's command can replace it.
        if (!r) error = claim_store_->last_error();
    }
    if (!r) {
        store_failed(error);
        return Claim::Unavailable;
    }
    if (r->is_error()) {
        store_failed("the store refused a claim: " + r->str);
        return Claim::Unavailable;
    }
    return r->is_nil() ? Claim::Taken : Claim::Ok;
}

// Gives the id of the node holding the name, possibly this one. nullopt means either that nobody
// holds it or that the store could not tell.
std::optional<std::string> ClusterNode::locate(const std::string& key) {
    if (!up_) return std::nullopt;
    std::optional<RedisReply> r;
    std::string error;
    {
        std::lock_guard lock(claim_mu_);
        r = claim_store_->command({"GET", claim_key(key)});
        if (!r) error = claim_store_->last_error();
    }
    if (!r) {
        store_failed(error);
        return std::nullopt;
    }
    if (r->type != RedisReply::Type::String) return std::nullopt;
    return r->str;
}

// Only queues the name; the next beat gives it back, so the caller never waits for the store.
void ClusterNode::release(const std::string& key) {
    std::lock_guard lock(mu_);
    releases_.push_back(key);
}

// An empty string means create the room here.
std::string ClusterNode::node_for_new_room() {
    std::lock_guard lock(mu_);
    if (!up_) return "";
    // This node's own load is the freshest; another node wins only when it holds fewer rooms
    // (then fewer players), so that a balanced cluster creates where it was asked.
    // An entry node with no other node to send to makes the room itself rather than refuse it.
    int64_t best_rooms = cfg_.holds_rooms ? static_cast<int64_t>(directory_.room_count()) : INT64_MAX;
    int64_t best_players = cfg_.holds_rooms ? static_cast<int64_t>(directory_.player_count()) : INT64_MAX;
    std::string best;
    for (auto& [id, n] : nodes_) {
        if (id == cfg_.node_id || !n.holds_rooms) continue;
        const int64_t rooms = n.rooms + n.placed;
        // With 5 rooms and 20 players here, a node with 4 rooms and 1 placed ties at 5 and wins if
        // it has fewer than 20 players. Full ties keep the earlier choice, this node first.
        if (rooms < best_rooms || (rooms == best_rooms && n.players < best_players)) {
            best = id;
            best_rooms = rooms;
            best_players = n.players;
        }
    }
    // Until the node publishes again: a burst of creates spreads instead of piling onto it.
    if (!best.empty()) ++nodes_[best].placed;
    return best;
}

std::optional<std::string> ClusterNode::address_of(const std::string& node) {
    if (node == cfg_.node_id) return cfg_.public_address;
    {
        std::lock_guard lock(mu_);
        auto it = nodes_.find(node);
        if (it != nodes_.end()) return it->second.address;
    }
    // A node that joined since our last heartbeat (a name claimed there a moment ago).
    if (!up_) return std::nullopt;
    std::optional<RedisReply> r;
    {
        std::lock_guard lock(claim_mu_);
        r = claim_store_->command({"GET", node_key(node)});
    }
    if (!r || r->type != RedisReply::Type::String) return std::nullopt;
    Unpacker u(r->str);
    std::string address = u.str();
    // ok() and not done(), because the fields after the address are left unread.
    if (!u.ok() || address.empty()) return std::nullopt;
    return address;
}

std::string ClusterNode::issue(room::SeatTicket t) { return tickets_.issue(std::move(t), wall_ms()); }

room::Redeemed ClusterNode::redeem(std::string_view sealed) { return tickets_.redeem(sealed, wall_ms()); }

// Other nodes count as of the last read of the store, this one as of now from the directory; its
// own entry in `nodes_` is skipped so that it is not added twice.
ClusterView ClusterNode::view() const {
    ClusterView v;
    v.up = up_;
    v.redirects = redirects_;
    v.store_errors = store_errors_;
    std::lock_guard lock(mu_);
    v.nodes = nodes_.size();
    for (auto& [id, n] : nodes_) {
        if (id == cfg_.node_id) continue;
        v.rooms += static_cast<size_t>(n.rooms);
        v.players += static_cast<size_t>(n.players);
    }
    v.rooms += directory_.room_count();
    v.players += directory_.player_count();
    return v;
}

}  // namespace quellmir::server
