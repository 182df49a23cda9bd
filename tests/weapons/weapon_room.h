#pragma once
// Game-room peers for the weapon tests: the player room with the weapon content, helpers to
// put an item in a player's hand, static targets by tag, and seeds that make the runtime's
// generator give chosen draws next.
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "animation/params.h"
#include "bots/AI_Move.h"
#include "content/weapon_parts.h"
#include "items/Item_Data.h"
#include "platform/physics/collider.h"
#include "platform/scene/random.h"
#include "weapons/Player_Gun.h"
#include "weapons/Player_Swod.h"
#include "weapons/animation_events.h"
#include "player/player_contacts.h"
#include "player/player_room.h"

namespace quellmir::testing {

class WeaponRoom : public PlayerRoom {
public:
    void SetUp() override {
        PlayerRoom::SetUp();
        content::define_weapon_content();
    }
    void TearDown() override {
        PlayerRoom::TearDown();
        clear_player_contacts();
    }

    // Puts one `id` into the inventory of the peer and into the player's hand; the held copy
    // exists after the frame this steps.
    Object* equip(Peer& p, Player_Status& ps, ID id, int32_t count = 1) {
        {
            Runtime::Scope s(*p.rt);
            if (count > 0 && ps.is_mine()) p.inventory->addItem(id, count);
        }
        ps.anim->SetInteger(anim_param::kIntTool, static_cast<int32_t>(id));
        step();
        return held_model(ps);
    }

    // Holds or lets go of the use action on a peer's keyboard and mouse: the movement controller
    // of the peer's own player turns it into "a_Shoot".
    static void use(Peer& p, bool on) {
        if (on)
            p.dev->press(platform::input::MouseButton::Left);
        else
            p.dev->release(platform::input::MouseButton::Left);
    }

    static Player_Swod* swod_of(const Player_Status& ps) {
        Object* m = held_model(ps);
        Object* hit = m ? m->find_child("HitVolume") : nullptr;
        return hit ? hit->get<Player_Swod>() : nullptr;
    }
    static Player_Gun* gun_of(const Player_Status& ps) {
        Object* m = held_model(ps);
        return m ? m->get<Player_Gun>() : nullptr;
    }

    // Keeps a held tool's volume out at all times, so a test moves targets in and out itself.
    static void hold_still(const Player_Status& ps) {
        Object* m = held_model(ps);
        Object* hit = m ? m->find_child("HitVolume") : nullptr;
        if (auto* sw = hit ? hit->get<ToolSwing>() : nullptr) sw->set_enabled(false);
    }

    // A static solid box tagged `tag`, far away until put into reach.
    static Object& target(Peer& p, const std::string& tag, Vec3 at = {0, -100, 0}) {
        Runtime::Scope s(*p.rt);
        Object& o = p.rt->create("Target_" + tag);
        o.set_tag(tag);
        o.set_position(at);
        auto& c = o.add<platform::physics::BoxCollider>();
        c.size = {0.2f, 0.2f, 0.2f};
        return o;
    }

    // Far off, on the ground and inside the map (a bot is held to it).
    static constexpr Vec3 kAway{150, 0, 150};

    // A bot standing still: tagged "Zombie", its agent and trigger volume on the root as the bot
    // templates have them, 50 health, outside any room (so its own peer's copy).
    static AI_Move& bot(Runtime& rt, bool animal, Vec3 at = kAway) {
        Runtime::Scope s(rt);
        Object& o = rt.create("Bot");
        o.set_tag("Zombie");
        o.set_position(at);
        auto& c = o.add<platform::physics::SphereCollider>();
        c.is_trigger = true;
        c.radius = 0.5f;
        auto& b = o.add<AI_Move>();
        b.aimode = animal ? AI_Move::AIMode::Animal : AI_Move::AIMode::Moster;
        b.hpmax = 50;
        b.speed = 0;
        b.vector3Ran = at;
        return b;
    }
    static AI_Move& bot(Peer& p, bool animal, Vec3 at = kAway) { return bot(*p.rt, animal, at); }

    // A point inside a held tool's reach and clear of its holder's own volumes.
    static Vec3 in_reach(const Player_Status& ps) { return ps.object().transform_point({0.1f, 1.0f, 1.2f}); }

    // A seed after which the generator's next draws in [0, bound) give `value` each (a value of
    // -1 takes any draw).
    static uint64_t seed_for(const std::vector<std::pair<int32_t, int32_t>>& draws) {
        for (uint64_t seed = 1; seed < 2'000'000; ++seed) {
            platform::scene::Random r(seed);
            bool ok = true;
            for (auto [bound, value] : draws) {
                int32_t got = r.range(0, bound);
                if (value >= 0 && got != value) {
                    ok = false;
                    break;
                }
            }
            if (ok) return seed;
        }
        ADD_FAILURE() << "no seed gives those draws";
        return 1;
    }
};

}  // namespace quellmir::testing
