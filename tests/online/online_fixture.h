#pragma once
// Peers of the online flow on the in-process loopback: each peer is a runtime with its own
// memory preferences, scripted input and network, all against one virtual room server, ticked
// together with a fixed frame time.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "content/chat_panel.h"
#include "content/online_scenes.h"
#include "online/game_lobby.h"
#include "platform/input/input.h"
#include "platform/input/scripted_input.h"
#include "platform/log/log.h"
#include "platform/net/loopback.h"
#include "platform/net/network.h"
#include "platform/prefs/prefs.h"
#include "platform/scene/runtime.h"
#include "platform/ui/build.h"
#include "platform/ui/button.h"
#include "platform/ui/graphics.h"
#include "support/line_gate.h"

namespace quellmir::testing {

struct Peer {
    explicit Peer(platform::net::LoopbackServer& server, uint64_t seed) : rt(seed) {
        prefs = &rt.install(std::make_unique<platform::prefs::Prefs>());
        keys = &rt.service<platform::input::Input>().use_scripted();
        auto gate = std::make_unique<LineGate>(server.make_transport());
        line = gate.get();
        transport = &gate->loopback();
        net = &rt.install(std::make_unique<platform::net::Network>(rt, std::move(gate)));
    }
    platform::scene::Runtime rt;
    platform::prefs::Prefs* prefs = nullptr;
    platform::input::ScriptedInput* keys = nullptr;
    platform::net::Network* net = nullptr;
    platform::net::LoopbackTransport* transport = nullptr;
    LineGate* line = nullptr;  // down: the peer cannot connect again (a dropped peer stays away)
};

// A runtime whose network has no service behind it: every connection fails at once, as with
// a room server that is not running.
struct OfflinePeer {
    OfflinePeer() : rt(99) {
        prefs = &rt.install(std::make_unique<platform::prefs::Prefs>());
        rt.service<platform::input::Input>().use_scripted();
        net = &rt.install(std::make_unique<platform::net::Network>(rt));
    }
    void run(double seconds, double frame = 1.0 / 60) {
        for (int i = 0; i < static_cast<int>(seconds / frame + 0.5); ++i) rt.tick(frame);
    }
    platform::scene::Runtime rt;
    platform::prefs::Prefs* prefs = nullptr;
    platform::net::Network* net = nullptr;
};

class OnlineFixture : public ::testing::Test {
public:
    static constexpr double kFrame = 1.0 / 60;

    void SetUp() override {
        platform::log::set_quiet(true);
        content::define_online_scenes();
        // A stand-in for the game room: only its chat. The lobby loads it by name.
        platform::scene::define_scene(online::kGameScene, [](platform::scene::Runtime& rt) {
            content::build_chat_panel(rt, platform::ui::build::canvas(rt, "Canvas_HUD"));
        });
    }
    void TearDown() override { platform::log::set_quiet(false); }

    Peer& add_peer(const std::string& name = "") {
        peers.push_back(std::make_unique<Peer>(server, 7000 + peers.size()));
        if (!name.empty()) peers.back()->prefs->set_string("name", name);
        return *peers.back();
    }

    void step(int frames = 1) {
        for (int i = 0; i < frames; ++i) {
            for (auto& p : peers) p->rt.tick(kFrame);
            server.step(kFrame);
        }
    }
    // Steps until the condition holds; false after max_frames.
    bool step_until(const std::function<bool()>& done, int max_frames = 600) {
        for (int i = 0; i < max_frames; ++i) {
            if (done()) return true;
            step();
        }
        return done();
    }

    // Connects a peer to a region without any lobby controller; true once it is on the master.
    bool connect(Peer& p, const std::string& region = "eu") {
        p.net->settings().fixed_region = region;
        p.net->connect_using_settings();
        return step_until([&] { return p.net->state() == platform::net::ClientState::OnMaster; });
    }
    // Puts a peer into the named room of the game's lobby (created when missing).
    bool enter_room(Peer& p, const std::string& room, const std::string& region = "eu") {
        if (!p.net->is_connected() && !connect(p, region)) return false;
        p.net->set_nickname(p.prefs->get_string("name"));
        if (!p.net->join_room(room)) return false;
        step_until([&] { return p.net->state() != platform::net::ClientState::Joining; });
        if (!p.net->in_room()) {
            p.net->create_room(room, online::game_room_options(), online::game_lobby());
            step_until([&] { return p.net->state() != platform::net::ClientState::Joining; });
        }
        return p.net->in_room();
    }
    // Presses a button of a peer's scene by the object's name; false when there is none.
    static bool press(Peer& p, std::string_view button) {
        platform::scene::Runtime::Scope s(p.rt);
        auto* o = p.rt.find(button);
        auto* b = o ? o->get<platform::ui::Button>() : nullptr;
        if (!b) return false;
        b->press();
        return true;
    }

    // The texts of a lobby row: child 0 the name, child 1 the count.
    static std::string row_text(platform::scene::Object* row, size_t child) {
        auto* c = row ? row->child(child) : nullptr;
        auto* t = c ? c->get<platform::ui::Text>() : nullptr;
        return t ? t->text : "<none>";
    }

    platform::net::LoopbackServer server;  // first: the peers' transports go before it
    std::vector<std::unique_ptr<Peer>> peers;
};

}  // namespace quellmir::testing
