#pragma once
// Characters of the game: the player's three looks, the zombies and the animals, built as
// jointed bodies (torso, head, arms, legs as child objects with meshes) and posed every frame
// from their animator's parameters by CharacterPose.
#include "platform/math.h"
#include "platform/scene/component.h"
#include "platform/scene/handles.h"

namespace quellmir::platform::scene {
class Object;
class Runtime;
}  // namespace quellmir::platform::scene

namespace quellmir::models {

using platform::scene::Object;
using platform::scene::ObjectRef;
using platform::scene::Runtime;

inline constexpr int kPlayerLooks = 3;

// Poses a jointed body each frame after the game's own work. It reads the animator on its own
// object or the nearest above it: "a_Move" (walking; without it, the body's own movement),
// "a_Shoot" with "a_IntAnim" (the use action of the held item's kind), "a_IntTool" (an item in
// hand), "a_Dive" (sitting in a car, 0 or more), and for bots "a_atk" (the attack pose).
class CharacterPose : public platform::scene::Component {
public:
    enum class Kind { Human, Zombie, Animal };
    Kind kind = Kind::Human;
    ObjectRef torso, head, arm_l, arm_r, leg_l, leg_r;  // animals: arms are the front legs
    ObjectRef hand;                                     // humans: the right fist, where held models go
    float walk_speed = 1.0f;  // strides per second at walking pace

    void on_late_frame() override;

private:
    float phase_ = 0;
    float move_blend_ = 0;
    Vec3 last_pos_{0, 0, 0};
    bool has_last_ = false;
};

// Shows what its object (the hand anchor) holds in the fist of the active body among the
// children of `bodies`, after that body was posed: the first child of each held item (its
// "Model") follows the fist through the arm's swing. The item itself, with its striking volume
// and muzzle, stays on the anchor, where the game's rules expect it on every peer; only the
// look moves. Add it after the bodies: late frames run in creation order.
class HeldPose : public platform::scene::Component {
public:
    ObjectRef bodies;

    void on_late_frame() override;
};

// A player body for look index 0, 1 or 2 (others wrap), as a child of `parent` named
// "Body<look>". Its right hand is the child "Hand" of "ArmR", at the end of the arm, where held
// models go. The body's feet are at the parent's origin; it faces +Z.
Object& build_character_body(Runtime& rt, Object& parent, int look);
// A zombie body (variants 0 and 1 differ in clothes and size), a child of `parent`.
Object& build_zombie_body(Runtime& rt, Object& parent, int variant);
// A four-legged animal (a boar), a child of `parent`.
Object& build_animal_body(Runtime& rt, Object& parent, int variant);

}  // namespace quellmir::models
