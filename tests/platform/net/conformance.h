#pragma once
// The shared conformance suite of the networking service. It runs on every implementation:
// instantiate it with a factory that makes N peers (runtimes with a Network installed)
// connected to one service, and a step that moves every peer and the service on by one frame.
//
//   INSTANTIATE_TEST_SUITE_P(Loopback, NetConformance, ::testing::Values(loopback_factory()),
//                            [](auto&) { return std::string("Loopback"); });
//
// Tests wait for outcomes by stepping until a condition holds (with a bound), never by
// counting frames, so a service with real latency passes the same tests.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/net/network.h"
#include "platform/scene/runtime.h"

namespace quellmir::test {

// What a peer's Network talks through in the suite: the service's own transport behind a door
// a test can shut (while `blocked`, every connection attempt fails as with the network down)
// and a tap that keeps what hostile rows need: the seat tokens the peer was given and the
// refusals it heard.
class GatedTransport : public platform::net::Transport {
public:
    explicit GatedTransport(std::unique_ptr<platform::net::Transport> inner) : inner_(std::move(inner)) {}
    void open(const platform::net::msg::Hello& hello) override;
    void send(platform::net::msg::ClientMessage m) override;
    void close() override;
    void poll(std::vector<platform::net::msg::ServerMessage>& out) override;
    platform::net::Transport& inner() { return *inner_; }

    bool blocked = false;
    int opens = 0;  // connection attempts, refused ones included
    std::vector<platform::net::Bytes> seat_tokens;
    std::vector<platform::net::msg::OperationFailed> failures;

private:
    std::unique_ptr<platform::net::Transport> inner_;
    bool refused_ = false;  // a blocked attempt's Closed is due
};

class Peers {
public:
    virtual ~Peers() = default;
    virtual size_t size() const = 0;
    virtual platform::scene::Runtime& runtime(size_t i) = 0;
    virtual platform::net::Network& network(size_t i) = 0;
    // One frame of dt on every peer (in peer order), then whatever moves the service along.
    virtual void step(double dt) = 0;
    // Cuts peer i's connection as a failing network would; false when the service cannot.
    virtual bool drop_connection(size_t /*i*/) { return false; }
    // Sends m on peer i's connection past every check of its Network, as a hostile or broken
    // client could. The service must offer the room-object template "NetTest/Box" and no other.
    virtual void send_raw(size_t i, platform::net::msg::ClientMessage m) = 0;
    // Peer i's transport as its Network sees it; the factory wraps every peer's in one.
    virtual GatedTransport& gate(size_t i) = 0;
};

struct PeerFactory {
    std::string name;
    std::function<std::unique_ptr<Peers>(size_t n)> make;
    // Regions the service offers: the suite's region tests use the first two and a made-up one.
    std::vector<std::string> regions{"eu", "us"};
};

inline void PrintTo(const PeerFactory& f, std::ostream* os) { *os << f.name; }

// Every event a peer's listener saw, as short strings ("joined_room", "join_failed:RoomFull").
class EventLog : public platform::net::Callbacks {
public:
    std::vector<std::string> lines;
    std::vector<std::vector<platform::net::RoomInfo>> lists;

    bool has(const std::string& e) const;
    size_t count(const std::string& e) const;
    // Index of the first line equal to e at or after `from`, or npos.
    size_t find(const std::string& e, size_t from = 0) const;
    void clear() {
        lines.clear();
        lists.clear();
    }

    void on_connected() override;
    void on_connected_to_master() override;
    void on_disconnected(platform::net::DisconnectCause c) override;
    void on_joined_lobby() override;
    void on_left_lobby() override;
    void on_room_list_update(const std::vector<platform::net::RoomInfo>& rooms) override;
    void on_created_room() override;
    void on_create_room_failed(platform::net::ErrorCode c, const std::string& m) override;
    void on_joined_room() override;
    void on_join_room_failed(platform::net::ErrorCode c, const std::string& m) override;
    void on_join_random_failed(platform::net::ErrorCode c, const std::string& m) override;
    void on_left_room() override;
    void on_player_entered_room(const platform::net::Player& p) override;
    void on_player_left_room(const platform::net::Player& p) override;
    void on_player_properties_changed(const platform::net::Player& p) override;
    void on_master_client_switched(const platform::net::Player& p) override;
    void on_application_pause(bool paused) override;
    void on_reconnecting(double seconds_left) override;
    void on_rejoined() override;
    void on_player_returned(const platform::net::Player& p) override;
};

class NetConformance : public ::testing::TestWithParam<PeerFactory> {
protected:
    static constexpr double kDt = 1.0 / 60;

    void SetUp() override;
    void TearDown() override;

    void make(size_t n);
    platform::net::Network& net(size_t i) { return peers_->network(i); }
    platform::scene::Runtime& rt(size_t i) { return peers_->runtime(i); }
    EventLog& events(size_t i) { return *logs_[i]; }
    Peers& peers() { return *peers_; }

    void step(int frames = 1);
    // Steps until pred holds; false after max_s seconds of frames. Against a real server a frame
    // lasts at least its own time, and on a busy machine a round trip can take seconds: the
    // default is generous, so that only a fault reaches it.
    bool step_until(const std::function<bool()>& pred, double max_s = 30);
    // A room name unique to this test, so a shared server keeps tests apart.
    std::string room(const std::string& suffix = "") const;

    void connect(size_t i);
    void connect_all();
    // Peer who[0] creates the room; the others join it one after another, so their player
    // numbers follow their order in `who`.
    void into_room(const std::vector<size_t>& who, const std::string& name,
                   const platform::net::RoomOptions& options = {});
    // Waits until every peer in `who` shows the same number of networked objects as peer who[0].
    void settle(double seconds = 0.5);

private:
    std::unique_ptr<Peers> peers_;
    std::vector<std::unique_ptr<EventLog>> logs_;
};

}  // namespace quellmir::test
