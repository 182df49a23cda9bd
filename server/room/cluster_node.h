#pragma once
// This server as one node of a cluster that shares its rooms through a Redis store. A thread
// of its own beats every heartbeat: it publishes the node (address and load) and its rooms
// with an expiry, renews its room name claims, reads every node's rooms into the directory and
// the nodes' loads for placing new rooms. The event loops call in only to claim a name (one
// round trip on a connection of their own), to ask where a new room goes and to issue or
// redeem seat tickets (memory only). A node that stops beating is gone from every list when its
// records expire.
//
// Store layout (prefix "quellmir:"): nodes (set of node ids), node:<id> (address and load),
// rooms:<id> (the node's rooms), room:<region\nversion\nname> (the claiming node's id).
#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "platform/room/cluster.h"
#include "platform/room/directory.h"
#include "redis_client.h"
#include "seat_ticket.h"

namespace quellmir::server {

struct ClusterConfig {
    RedisEndpoint store;
    std::string node_id;
    std::string public_address;  // where clients reach this node: ws://host:port/
    std::string secret;          // seals seat tickets; never logged
    int heartbeat_ms = 250;
    int expiry_ms = 3000;         // a node that has not beaten for this long is gone
    int ticket_ttl_ms = 10000;
    int store_timeout_ms = 500;   // connect and round trip
    bool holds_rooms = true;      // false: an entry node, every new room goes to another node
};

struct ClusterView {
    bool up = false;
    size_t nodes = 0;  // live nodes, this one included
    size_t rooms = 0, players = 0;
    uint64_t redirects = 0, store_errors = 0;
};

class ClusterNode : public platform::room::Cluster {
public:
    using Connect = std::function<std::unique_ptr<RedisClient>()>;
    ClusterNode(ClusterConfig config, platform::room::Directory& directory, Connect connect);
    ~ClusterNode() override;
    ClusterNode(const ClusterNode&) = delete;
    ClusterNode& operator=(const ClusterNode&) = delete;

    // Beats once (so the node is listed before it takes clients), then on its thread.
    void start();
    // Leaves the cluster at once: its records and name claims go from the store.
    void leave();
    ClusterView view() const;

    const std::string& node_id() const override { return cfg_.node_id; }
    bool available() const override { return up_.load(); }
    Claim claim(const std::string& key) override;
    std::optional<std::string> locate(const std::string& key) override;
    void release(const std::string& key) override;
    std::string node_for_new_room() override;
    std::optional<std::string> address_of(const std::string& node) override;
    std::string issue(platform::room::SeatTicket t) override;
    platform::room::Redeemed redeem(std::string_view sealed) override;
    void redirected() override { redirects_.fetch_add(1, std::memory_order_relaxed); }
    void changed() override;
    bool refresh() override;

private:
    struct Node {
        std::string address;
        int64_t rooms = 0, players = 0, cpu_permille = 0;
        int64_t placed = 0;  // rooms sent there since its record was read
        bool holds_rooms = true;
    };
    void run();
    void beat();
    // Every node's record and rooms, read into nodes_ and the directory.
    bool read_cluster(RedisClient& store, const std::vector<std::string>& members);
    void store_failed(const std::string& what);
    void store_back();
    double cpu_share();

    ClusterConfig cfg_;
    platform::room::Directory& directory_;
    Connect connect_;
    std::unique_ptr<RedisClient> beat_store_;   // the heartbeat thread's
    std::unique_ptr<RedisClient> claim_store_;  // the event loops', under claim_mu_
    std::mutex claim_mu_;
    TicketBook tickets_;

    mutable std::mutex mu_;
    std::map<std::string, Node> nodes_;  // live nodes as last read, this one included
    std::vector<std::string> releases_;  // claims to give back at the next beat
    std::vector<std::string> dead_;      // listed nodes whose record expired
    std::string lost_logged_;            // the last claim we lost, logged once
    int64_t down_since_ms_ = -1;
    double last_error_log_ = -1e9;
    uint64_t errors_unlogged_ = 0;

    std::atomic<bool> up_{false};
    std::atomic<uint64_t> redirects_{0}, store_errors_{0};
    std::atomic<bool> stopping_{false};
    std::mutex wake_mu_;
    std::condition_variable wake_;
    bool changed_ = false;  // under wake_mu_
    std::thread thread_;
    double cpu_at_ = -1, cpu_used_ = 0;
};

}  // namespace quellmir::server
