/*
 * Joins a collider to its runtime's World on enable and takes it out on disable or destroy while
 * world_ is set.
 */
#include "platform/physics/collider.h"

#include "platform/physics/world.h"

namespace quellmir::platform::physics {

Body* Collider::attached_body() const { return world_ ? world_->body_of(*this) : nullptr; }

void Collider::on_enable() { World::of(runtime()).add(*this); }

void Collider::on_disable() {
    if (world_) world_->remove(*this);
}

void Collider::on_destroy() {
    if (world_) world_->remove(*this);
}

}  // namespace quellmir::platform::physics
