#pragma once
// Peers of a game room for the bot tests: runtimes with the loopback network, each with the
// pieces of "rm_game" the bots use (the map size, ground, the bot holder, respawn points, the
// sun, the clock text and the director), stepped together with the virtual server.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "bots/AI_Move.h"
#include "bots/NetworkMoveBots.h"
#include "content/bot_templates.h"
#include "content/hud_layout.h"
#include "hud/UI_Player.h"
#include "platform/log/log.h"
#include "platform/net/loopback.h"
#include "platform/net/net_view.h"
#include "platform/net/network.h"
#include "platform/physics/collider.h"
#include "platform/scene/camera.h"
#include "platform/scene/runtime.h"
#include "platform/ui/graphics.h"

namespace quellmir::testing {

namespace net = platform::net;
namespace physics = platform::physics;
using platform::Object;
using platform::Runtime;

struct SceneOptions {
    // Without a director the scene is built without one; add_director makes it later (a
    // director made in a room spawns from its first run, as it does in the game room).
    bool director = true;
    bool holder = true;  // the "MainAI" object
    std::vector<Vec3> spawn_points{{50, 0, 50}, {-50, 0, 50}, {50, 0, -50}};
    Vec2 map_size{100, 100};
};

class BotRoom : public ::testing::Test {
public:
    static constexpr double kDt = 1.0 / 60;

    void SetUp() override {
        platform::log::set_quiet(true);
        content::define_hud_templates();
        content::define_bot_templates();
    }
    void TearDown() override {
        rts.clear();
        platform::log::set_quiet(false);
    }

    // A peer with its network and the room scene's bot pieces, not yet connected.
    Runtime& add_peer(const SceneOptions& opt = {}) {
        rts.push_back(std::make_unique<Runtime>(0x5eed + rts.size()));
        Runtime& rt = *rts.back();
        nets.push_back(
            &rt.install<net::Network>(std::make_unique<net::Network>(rt, server.make_transport())));
        Runtime::Scope scope(rt);
        {
            Runtime::Batch batch(rt);
            rt.create("HUD").add<UI_Player>().Map_Size = opt.map_size;
            Object& ground = rt.create("Ground");
            ground.set_local_position({0, -1, 0});
            ground.add<physics::BoxCollider>().size = {400, 2, 400};
            if (opt.holder) rt.create("MainAI").set_tag(AI_Move::kHolderTag);
            for (Vec3 p : opt.spawn_points) {
                Object& o = rt.create("BeginAI");
                o.set_tag(NetworkMoveBots::kSpawnPointTag);
                o.set_local_position(p);
            }
        }
        rt.create("Sun").add<platform::Light>();
        rt.create("Txt_Clock").add<platform::ui::Text>();
        if (opt.director) {
            // Outside a room the first spawning run makes nothing, and with a cap below zero it
            // is also the last: these directors only ever list the bots a test spawns.
            add_director(rts.size() - 1, -1);
            for (int f = 0; f < 10; ++f) rt.tick(kDt);
        }
        return rt;
    }
    NetworkMoveBots& add_director(size_t i, int32_t maxzom) {
        Runtime::Scope scope(rt(i));
        auto* light = rt(i).find("Sun")->get<platform::Light>();
        auto* clock = rt(i).find("Txt_Clock")->get<platform::ui::Text>();
        NetworkMoveBots& d = content::build_bot_director(rt(i), {light, clock});
        d.maxzom = maxzom;
        return d;
    }

    net::Network& net(size_t i) { return *nets[i]; }
    Runtime& rt(size_t i) { return *rts[i]; }
    NetworkMoveBots& director(size_t i) { return *rt(i).instance<NetworkMoveBots>(); }

    void step(int frames = 1) {
        for (int f = 0; f < frames; ++f) {
            for (auto& r : rts) r->tick(kDt);
            server.step(kDt);
        }
    }
    void step_seconds(double s) { step(static_cast<int>(s / kDt + 0.5)); }
    // One tick of exactly one physics step on every peer.
    void physics_step(int n = 1) {
        for (int i = 0; i < n; ++i) {
            for (auto& r : rts) r->tick(Runtime::kFixedStep);
            server.step(Runtime::kFixedStep);
        }
    }
    bool step_until(const std::function<bool()>& pred, double max_s = 5) {
        for (double t = 0; t < max_s; t += kDt) {
            if (pred()) return true;
            step();
        }
        return pred();
    }

    void connect(size_t i) {
        ASSERT_TRUE(net(i).connect_using_settings());
        ASSERT_TRUE(step_until([&] { return net(i).state() == net::ClientState::OnMaster; }));
    }
    // Every peer connects; peer 0 creates the room and the others join in order.
    void into_room(const std::string& room = "r") {
        for (size_t i = 0; i < nets.size(); ++i) connect(i);
        ASSERT_TRUE(net(0).create_room(room, {}));
        ASSERT_TRUE(step_until([&] { return net(0).in_room(); }));
        for (size_t i = 1; i < nets.size(); ++i) join(i, room);
    }
    void join(size_t i, const std::string& room = "r") {
        ASSERT_TRUE(net(i).join_room(room));
        ASSERT_TRUE(step_until([&] { return net(i).in_room(); }));
    }

    // A bot made by the room master (peer `master`) from template n, at `at`.
    AI_Move* spawn_bot(size_t master, int n, Vec3 at) {
        Runtime::Scope scope(rt(master));
        Object* o = net(master).spawn_room_object(content::bot_path(n), at, quat_identity());
        return o ? o->get<AI_Move>() : nullptr;
    }
    // Peer i's copy of the bot at index k of its director's list.
    AI_Move* bot(size_t i, size_t k) {
        auto& b = director(i).bots;
        return k < b.size() && b[k] ? b[k]->get<AI_Move>() : nullptr;
    }
    // Until every peer lists `n` bots.
    bool every_peer_has(size_t n, double max_s = 5) {
        return step_until(
            [&] {
                for (size_t i = 0; i < rts.size(); ++i)
                    if (director(i).bots.size() != n) {
                        last_counts = std::to_string(i) + ":" + std::to_string(director(i).bots.size()) +
                                      " objects " + std::to_string(director(i).bot_count());
                        return false;
                    }
                return true;
            },
            max_s);
    }

    std::string last_counts;
    // The game's own bots, and the bot templates tests build under Test/.
    static net::ServerConfig server_config() {
        net::ServerConfig c;
        c.room_object_templates.push_back("Test/*");
        return c;
    }
    net::LoopbackServer server{server_config()};  // declared first: the runtimes (and their transports) go before it
    std::vector<std::unique_ptr<Runtime>> rts;
    std::vector<net::Network*> nets;
};

}  // namespace quellmir::testing
