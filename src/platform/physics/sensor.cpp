/*
 * Keeps a list of the objects near a point and answers nearest-by-tag questions from it. refresh
 * rebuilds the list from a sphere overlap in the physics world; nearest only reads it, checking
 * again that an entry is alive, active and tagged. Membership is therefore as old as the last
 * refresh, while distances use current positions.
 */
#include "platform/physics/sensor.h"

#include <algorithm>
#include <limits>

#include "platform/physics/world.h"

namespace quellmir::platform::physics {

// Copies settings only: the copy starts with an empty list and a null world_.
Sensor::Sensor(const Sensor& o)
    : Component(o),
      range(o.range),
      center(o.center),
      tags(o.tags),
      layer_mask(o.layer_mask),
      include_triggers(o.include_triggers),
      refresh_hz(o.refresh_hz) {}

Vec3 Sensor::world_center() const { return object().transform_point(center); }

void Sensor::refresh() {
    detected_.clear();
    World& world = world_ ? *world_ : World::of(runtime());
    const scene::Object& self = object();
    const Body* own = world.body_at(self);
    auto hits = world.overlap_sphere(world_center(), range, layer_mask,
                                     include_triggers ? QueryTriggers::Collide : QueryTriggers::Ignore);
    for (Collider* c : hits) {
        const scene::Object& o = c->object();
        if (&o == &self || o.is_descendant_of(&self)) continue;
        // Without the null check, a sensor that has no body would match static colliders, whose
        // body is also null, and drop them.
        if (own && world.body_of(*c) == own) continue;
        if (!tags.empty() && std::find(tags.begin(), tags.end(), o.tag()) == tags.end()) continue;
        scene::ObjectRef ref = o.ref();
        // An object with several colliders in range is listed once.
        if (std::find(detected_.begin(), detected_.end(), ref) != detected_.end()) continue;
        detected_.push_back(ref);
    }
}

scene::Object* Sensor::nearest(std::string_view tag) const { return nearest(tag, nullptr); }

scene::Object* Sensor::nearest(std::string_view tag,
                               const std::function<bool(const scene::Object&)>& skip) const {
    Vec3 c = world_center();
    scene::Object* best = nullptr;
    float best_d = std::numeric_limits<float>::max();
    for (const auto& ref : detected_) {
        scene::Object* o = ref.get();
        if (!o || !o->active_in_hierarchy() || o->is_destroying() || o->tag() != tag) continue;
        if (skip && skip(*o)) continue;
        Vec3 d = o->position() - c;
        float d2 = glm::dot(d, d);
        // Strict comparison: at equal distance the earlier entry stays.
        if (d2 < best_d) {
            best_d = d2;
            best = o;
        }
    }
    return best;
}

void Sensor::on_enable() { World::of(runtime()).add(*this); }

void Sensor::on_disable() {
    if (world_) world_->remove(*this);
}

void Sensor::on_destroy() {
    if (world_) world_->remove(*this);
}

}  // namespace quellmir::platform::physics
