#pragma once
// The player's side of the traps: what entering a launcher or pusher, and staying in a damage
// volume, does to the player that carries this component (on its root, beside its status).
// Every peer springs the plate; only the owner's copy is thrown, pushed or hurt. Health and
// the movement intent belong to other components of the player, reached through hooks that
// the player template sets, so this needs none of their headers.
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/physics/body.h"
#include "platform/scene/component.h"
#include "platform/scene/handles.h"
#include "platform/scene/object.h"

namespace quellmir {

class Player_Trap : public platform::scene::Component {
public:
    // Lowers the player's health by `amount`; the owner's stream carries the result.
    std::function<void(platform::scene::Object& player, float amount)> hurt;
    // Sets the vertical factor of the player's movement intent to `factor`.
    std::function<void(platform::scene::Object& player, float factor)> launch;
    // The body a pusher shoves; the nearest Body on this object or below when not authored.
    platform::scene::Ref<platform::physics::Body> rb;

    bool is_mine() const;

    void on_create() override;
    void on_physics_step() override { ++contacts_.step; }
    void on_trigger_enter(platform::physics::Collider& other) override;
    void on_trigger_stay(platform::physics::Collider& other) override;
    void on_trigger_exit(platform::physics::Collider& other) override;

private:
    // The player's solid collider and its trigger volume both report the same trap collider;
    // it must count once, on entry and in each step.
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
