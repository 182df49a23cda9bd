#pragma once
// Collision shapes on scene objects. A collider moves with its object; it belongs to the
// nearest enabled Body on its object or an ancestor, or is static when there is none. It
// takes part in the physics world while it is live (enabled on an active object): switching
// it off, deactivating its object or destroying the object ends its contacts at once, and
// the components on both sides get the exit calls.
#include <cstdint>

#include "platform/math.h"
#include "platform/physics/types.h"
#include "platform/scene/component.h"
#include "platform/scene/object.h"

namespace quellmir::platform::physics {

class World;

class Collider : public scene::Component {
public:
    enum class Shape { Sphere, Capsule, Box, Terrain };

    // A trigger reports overlaps (enter, stay, exit) and never pushes; a solid collider
    // pushes bodies out and reports contact stay.
    bool is_trigger = false;
    // Offset of the shape's centre from the object's origin, in the object's local frame
    // (scaled with it). Terrain ignores it.
    Vec3 center{0, 0, 0};

    Shape shape() const { return shape_; }
    // The body this collider moves with, or nullptr for a static collider. Known to the
    // world only while the collider is registered; reparenting under another body takes
    // effect when the collider is switched off and on again.
    Body* attached_body() const;
    bool registered() const { return slot_ >= 0; }

    void on_enable() override;
    void on_disable() override;
    void on_destroy() override;

protected:
    explicit Collider(Shape s) : shape_(s) {}
    // A copy is authored state only: the world registers it when it is enabled.
    Collider(const Collider& o)
        : Component(o), is_trigger(o.is_trigger), center(o.center), shape_(o.shape_) {}

private:
    friend class World;
    Shape shape_;
    int32_t slot_ = -1;  // index into the world's collider table while registered
    uint64_t seq_ = 0;   // registration order: the order of every report
    World* world_ = nullptr;
};

class SphereCollider : public Collider {
public:
    float radius = 0.5f;  // scaled by the largest axis of the object's scale
    SphereCollider() : Collider(Shape::Sphere) {}
};

// A capsule that stays upright (its axis is world +Y) whatever its object's rotation: the
// players and bots that carry one only ever turn about the vertical.
class CapsuleCollider : public Collider {
public:
    float radius = 0.5f;  // scaled by the larger of the object's x and z scale
    float height = 2.0f;  // end to end, caps included; scaled by the object's y scale
    CapsuleCollider() : Collider(Shape::Capsule) {}
};

// A box oriented with its object.
class BoxCollider : public Collider {
public:
    Vec3 size{1, 1, 1};  // full edge lengths in the object's local frame (scaled with it)
    BoxCollider() : Collider(Shape::Box) {}
};

}  // namespace quellmir::platform::physics
