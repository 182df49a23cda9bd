#pragma once
// Peers of a game room for player tests: each peer is a runtime with the loopback network,
// scripted input and the game room's HUD with the inventory, built as the game room scene
// builds them. Peers step together with the virtual server.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "content/hud_layout.h"
#include "content/item_catalogue.h"
#include "content/layers.h"
#include "content/player_template.h"
#include "hud/UI_Player.h"
#include "hud/hud_services.h"
#include "items/Inventory.h"
#include "platform/controls/controls.h"
#include "platform/input/input.h"
#include "platform/input/scripted_input.h"
#include "platform/log/log.h"
#include "platform/net/loopback.h"
#include "platform/net/network.h"
#include "platform/physics/terrain_collider.h"
#include "platform/scene/runtime.h"
#include "platform/ui/build.h"
#include "platform/ui/event_system.h"
#include "player/Player_Status.h"
#include "support/line_gate.h"

namespace quellmir::testing {

namespace net = platform::net;
namespace ui = platform::ui;
using platform::Object;
using platform::Runtime;
using ID = TypeGame::ItemID;

struct Peer {
    std::unique_ptr<Runtime> rt;
    net::Network* net = nullptr;
    LineGate* line = nullptr;  // the peer's transport: take it down to keep a dropped peer away
    platform::input::ScriptedInput* dev = nullptr;
    UI_Player* hud = nullptr;
    Inventory* inventory = nullptr;
    Object* canvas = nullptr;
    Object* score_rows = nullptr;  // the HUD's holder for the room score table

    platform::controls::Controls& controls() { return rt->service<platform::controls::Controls>(); }
};

class PlayerRoom : public ::testing::Test {
public:
    static constexpr double kDt = 1.0 / 60;

    void SetUp() override {
        platform::log::set_quiet(true);
        content::define_item_templates();
        content::define_player_template();
        platform::scene::define_scene("room_name", [](Runtime&) {});
    }
    void TearDown() override {
        peers.clear();
        platform::log::set_quiet(false);
    }

    // A peer with the game room's HUD and inventory; `touch` picks the touch scheme.
    Peer& add_peer(bool touch = false, uint64_t seed = 0) {
        auto p = std::make_unique<Peer>();
        p->rt = std::make_unique<Runtime>(seed ? seed : 0x5eed + peers.size());
        Runtime& rt = *p->rt;
        Runtime::Scope scope(rt);
        auto gate = std::make_unique<LineGate>(server.make_transport());
        p->line = gate.get();
        p->net = &rt.install<net::Network>(std::make_unique<net::Network>(rt, std::move(gate)));
        p->dev = &rt.service<platform::input::Input>().use_scripted();
        rt.service<ui::EventSystem>();
        // The HUD decides the control scheme from the platform; tests pose as either.
        rt.service<hud::HudServices>().phone = touch;
        content::Hud parts = content::build_hud(rt);
        // Flat ground at y 0, so players stand where they are put instead of falling.
        Object& ground = rt.create("Ground");
        ground.layer = content::kGroundLayer;
        auto& terrain = ground.add<platform::physics::TerrainCollider>();
        terrain.make_flat(2, 2, 0);
        terrain.size = {1000, 1000};
        p->canvas = parts.canvas;
        p->score_rows = parts.score_rows;
        p->hud = parts.ui;
        p->inventory = parts.inventory->get<Inventory>();
        // The first load of an empty store hands out a starter kit; tests count from nothing.
        p->rt->tick(kDt);
        p->inventory->slotScreipt.assign(Inventory::kSlotCount, Slot_Item{});
        peers.push_back(std::move(p));
        return *peers.back();
    }

    void step(int frames = 1) {
        for (int f = 0; f < frames; ++f) {
            for (auto& p : peers) p->rt->tick(kDt);
            server.step(kDt);
        }
    }
    bool step_until(const std::function<bool()>& pred, double max_s = 5) {
        for (double t = 0; t < max_s; t += kDt) {
            if (pred()) return true;
            step();
        }
        return pred();
    }
    void step_seconds(double s) { step(static_cast<int>(s / kDt + 0.5)); }

    // Every peer connects; peer 0 creates the room and the others join it in order.
    void into_room(const std::string& room = "r", const net::RoomOptions& options = {}) {
        for (auto& p : peers) p->net->connect_using_settings();
        ASSERT_TRUE(step_until([&] {
            for (auto& p : peers)
                if (p->net->state() != net::ClientState::OnMaster) return false;
            return true;
        }));
        peers[0]->net->create_room(room, options);
        ASSERT_TRUE(step_until([&] { return peers[0]->net->in_room(); }));
        for (size_t i = 1; i < peers.size(); ++i) {
            peers[i]->net->join_room(room);
            ASSERT_TRUE(step_until([&] { return peers[i]->net->in_room(); }));
        }
    }

    // The owner's own copy of a new player on peer i.
    Player_Status* spawn_player(size_t i, int32_t look = 0, Vec3 at = {0, 0, 0}) {
        Runtime::Scope scope(*peers[i]->rt);
        Object* o = peers[i]->net->spawn(content::kPlayerTemplatePath, at, Quat(1, 0, 0, 0), 0, {look});
        return o ? o->get<Player_Status>() : nullptr;
    }

    // Peer `on`'s copy of the player owned by peer `owner`, or nullptr.
    Player_Status* copy_on(size_t on, size_t owner) {
        int32_t actor = peers[owner]->net->local_actor();
        for (auto* ps : peers[on]->rt->find_components<Player_Status>()) {
            auto* v = ps->object().get<net::NetView>();
            if (v && v->owner_actor() == actor && !ps->object().is_destroying()) return ps;
        }
        return nullptr;
    }

    // A player on a peer that is in no room: every copy there is the peer's own.
    Player_Status& offline_player(Peer& p) {
        Runtime::Scope scope(*p.rt);
        Object* tpl = p.rt->load(content::kPlayerTemplatePath);
        return *p.rt->clone(*tpl).get<Player_Status>();
    }

    // Peer i's connection drops as a failing network drops it; with `stay_away` it cannot
    // connect again until its line is up.
    void drop(size_t i, bool stay_away) {
        peers[i]->line->down = stay_away;
        server.drop(peers[i]->line->loopback());
    }

    net::LoopbackServer server;
    std::vector<std::unique_ptr<Peer>> peers;
};

// The item model currently held in a player's hand (or previewed at home_), or nullptr.
inline Object* held_model(const Player_Status& ps) {
    for (Object* anchor : {ps.hand_.get(), ps.home_.get()}) {
        if (!anchor) continue;
        for (Object* c : anchor->children())
            if (!c->is_destroying()) return c;
    }
    return nullptr;
}

}  // namespace quellmir::testing
