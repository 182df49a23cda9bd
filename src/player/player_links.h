#pragma once
// What the player reaches in modules that build on it (the camera rig, cars): they implement
// these, so the player needs none of their headers and they need only this one.
#include "platform/scene/object.h"

namespace quellmir {

// The scene's camera rig: the local player makes itself the target when it is created.
class PlayerCameraTarget {
public:
    virtual ~PlayerCameraTarget() = default;
    virtual void SetTarget(platform::scene::Object* newTransform) = 0;
};

// A car's driving component: a player who leaves it, on foot or by being destroyed, applies
// its handbrake so an abandoned car stands still; getting in releases it.
class CarHandbrake {
public:
    virtual ~CarHandbrake() = default;
    virtual void apply_handbrake() = 0;
    virtual void release_handbrake() = 0;
};

// A car's seat: a seated player follows it, on every peer, every frame.
class CarSeat {
public:
    virtual ~CarSeat() = default;
    virtual platform::scene::Object* seat() const = 0;
};

}  // namespace quellmir
