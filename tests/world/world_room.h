#pragma once
// Peers of a game room for building and trap tests: runtimes with the loopback network, the
// item and health-bar templates, stepped together with the virtual server at a fixed frame time.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "content/hud_layout.h"
#include "content/item_catalogue.h"
#include "platform/log/log.h"
#include "platform/net/loopback.h"
#include "platform/net/network.h"
#include "platform/physics/collider.h"
#include "platform/scene/runtime.h"

namespace quellmir::testing {

namespace net = platform::net;
using platform::Object;
using platform::Runtime;

class WorldRoom : public ::testing::Test {
public:
    static constexpr double kDt = 1.0 / 60;

    void SetUp() override {
        platform::log::set_quiet(true);
        content::define_item_templates();
        content::define_hud_templates();
    }
    void TearDown() override {
        rts.clear();
        platform::log::set_quiet(false);
    }

    Runtime& add_peer() {
        rts.push_back(std::make_unique<Runtime>(0x5eed + rts.size()));
        Runtime& rt = *rts.back();
        nets.push_back(
            &rt.install<net::Network>(std::make_unique<net::Network>(rt, server.make_transport())));
        return rt;
    }
    net::Network& net(size_t i) { return *nets[i]; }
    Runtime& rt(size_t i) { return *rts[i]; }

    void step(int frames = 1) {
        for (int f = 0; f < frames; ++f) {
            for (auto& r : rts) r->tick(kDt);
            server.step(kDt);
        }
    }
    void step_seconds(double s) { step(static_cast<int>(s / kDt + 0.5)); }
    bool step_until(const std::function<bool()>& pred, double max_s = 5) {
        for (double t = 0; t < max_s; t += kDt) {
            if (pred()) return true;
            step();
        }
        return pred();
    }

    // Every peer connects; peer 0 creates the room and the others join it in order.
    void into_room(const std::string& room = "r") {
        for (auto* n : nets) ASSERT_TRUE(n->connect_using_settings());
        ASSERT_TRUE(step_until([&] {
            for (auto* n : nets)
                if (n->state() != net::ClientState::OnMaster) return false;
            return true;
        }));
        ASSERT_TRUE(nets[0]->create_room(room, {}));
        ASSERT_TRUE(step_until([&] { return nets[0]->in_room(); }));
        for (size_t i = 1; i < nets.size(); ++i) {
            ASSERT_TRUE(nets[i]->join_room(room));
            ASSERT_TRUE(step_until([&] { return nets[i]->in_room(); }));
        }
    }

    // A flat static ground whose top is y = 0, on the layer players stand on.
    static void add_ground(Runtime& r) {
        Runtime::Scope scope(r);
        Object& g = r.create("Ground");
        g.layer = 8;  // content::kGroundLayer
        auto& box = g.add<platform::physics::BoxCollider>();
        box.size = {200, 1, 200};
        box.center = {0, -0.5f, 0};
    }

    // Peer i places the template at `path`; returns its own copy.
    Object* spawn(size_t i, const std::string& path, Vec3 at = {0, 0, 0}, Quat rot = Quat(1, 0, 0, 0)) {
        Runtime::Scope scope(rt(i));
        return net(i).spawn(path, at, rot);
    }

    // Peer `on`'s copy of the networked object `view_id`, or nullptr once it is gone.
    Object* copy_on(size_t on, int32_t view_id) {
        net::NetView* v = net(on).find_view(view_id);
        return v && !v->object().is_destroying() ? &v->object() : nullptr;
    }

    net::LoopbackServer server;  // declared first: the runtimes (and their transports) go before it
    std::vector<std::unique_ptr<Runtime>> rts;
    std::vector<net::Network*> nets;
};

}  // namespace quellmir::testing
