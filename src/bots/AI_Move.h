#pragma once
// A bot: a zombie or an animal that roams the map. Bots belong to the room, so the room master
// of the moment owns them: only its copy chooses targets and moves; every other peer places its
// copies from the director's position stream. Health is not streamed: each peer applies the
// damage it sees to its own copy, and a death seen anywhere is broadcast ("Del") to revive the
// bot everywhere at a spawn point.
#include <cstdint>
#include <string_view>
#include <vector>

#include "platform/math.h"
#include "platform/physics/body.h"
#include "platform/physics/collider.h"
#include "platform/physics/sensor.h"
#include "platform/scene/animator.h"
#include "platform/scene/component.h"
#include "platform/scene/handles.h"

namespace quellmir {

class AI_Move : public platform::scene::Component {
public:
    enum class AIMode : int32_t {
        None = 0,    // behaves as Moster
        Animal = 1,  // never looks for players; wanders
        Moster = 2,  // hunts the nearest player in sensor range, else wanders
    };

    // Every bot carries this tag, animals included: the director counts bots by it, and players,
    // tools and cars recognise bots by it.
    static constexpr const char* kTag = "Zombie";
    static constexpr const char* kHolderTag = "MainAI";
    // Where the floating bar sits above the bot's origin, in the bot's own space.
    static constexpr Vec3 kBarOffset{0, 7, 0};

    platform::scene::Ref<platform::physics::Sensor> sensor;  // taken at creation
    bool showHP = true;
    platform::scene::ObjectRef target;  // the player object followed, or none
    float hp = 50;
    float hpmax = 50;
    float speed = 5;  // units per second
    // Strength: a player loses atk per second of contact, a building 0.1 x atk per second.
    float atk = 10;
    platform::scene::ObjectRef ui_hp;  // the floating bar, or none without showHP
    AIMode aimode = AIMode::None;
    platform::scene::Ref<platform::scene::Animator> anim;  // the first animator below, taken at creation
    Vec3 vector3Ran{0, 0, 0};  // where the bot walks: a player's position or a wander point

    // Timed: the target choice, on the room master only (every peer runs the timer).
    void Get_Target();
    // Timed: reports a death seen on this peer to the whole room.
    void check_Dead();
    // Shows the bar and refreshes it; every damage dealer calls it right after lowering hp.
    void UpDateHP();
    // The broadcast call "Del": full health everywhere, and on the owner a move to a spawn point.
    void Del();

    // The copy this peer controls: the room master's (or every copy outside a room).
    bool is_mine() const;
    // Sets the attack pose; skipped when the bot has no animator.
    void set_attack(bool on);
    // Seconds between target choices after the first: 15 to 19, drawn once at creation.
    double target_period_s() const { return target_period_s_; }

    void on_create() override;
    void on_frame() override;
    void on_physics_step() override { ++contacts_.step; }
    void on_trigger_enter(platform::physics::Collider& other) override;
    void on_trigger_stay(platform::physics::Collider& other) override;
    void on_trigger_exit(platform::physics::Collider& other) override;
    void on_collision_stay(platform::physics::Collider& other) override;
    // The bot streams nothing: positions travel in the director's stream, health not at all.
    void on_stream(platform::net::Stream&) override {}

private:
    void wander();

    double target_period_s_ = 0;

    // A bot has a trigger volume and a solid body, and both report the same other collider:
    // it must count once on entry and once in each step. Solid contacts come from the one solid
    // collider, so they need no such care.
    struct Visitor {
        platform::scene::Handle collider;
        int inside = 0;
        uint64_t last_stay_step = ~uint64_t{0};
    };
    struct Contacts {
        std::vector<Visitor> visitors;
        uint64_t step = 0;
        Contacts() = default;
        Contacts(const Contacts&) {}  // a clone starts with no contacts of its own
        Contacts& operator=(const Contacts&) { return *this; }
    };
    Visitor* visitor(const platform::physics::Collider& other);
    Contacts contacts_;
};

}  // namespace quellmir
