#pragma once
// World-space shapes and the exact tests between them: penetration of a pair, rays, and
// sphere overlap. Internal to the physics world.
#include <optional>

#include "platform/math.h"
#include "platform/physics/collider.h"

namespace quellmir::platform::physics {
class TerrainCollider;
}

namespace quellmir::platform::physics::detail {

struct Aabb {
    Vec3 lo{0, 0, 0}, hi{0, 0, 0};
    bool overlaps(const Aabb& o, float margin) const {
        return lo.x <= o.hi.x + margin && o.lo.x <= hi.x + margin && lo.y <= o.hi.y + margin &&
               o.lo.y <= hi.y + margin && lo.z <= o.hi.z + margin && o.lo.z <= hi.z + margin;
    }
    bool operator==(const Aabb&) const = default;
};

struct WorldShape {
    Collider::Shape kind = Collider::Shape::Sphere;
    Vec3 c{0, 0, 0};       // centre (sphere, capsule, box)
    float r = 0;           // radius (sphere, capsule)
    float hs = 0;          // capsule: half length of the vertical core segment
    glm::mat3 axes{1.0f};  // box: world directions of its local x, y, z (columns)
    Vec3 e{0, 0, 0};       // box: half extents
    const TerrainCollider* terrain = nullptr;

    void translate(Vec3 d) { c += d; }
};

// The shape of a collider where its object stands now. False when its size is unusable
// (negative, not finite, or a terrain whose samples do not match).
bool make_shape(const Collider& col, WorldShape& out);
Aabb bounds(const WorldShape& s);

// How far a and b overlap. `normal` points from a toward b (the way b must move to part);
// depth > 0 overlapping, depth <= 0 apart by -depth. Returns false when the shapes are
// farther apart than `skin`, or the pair cannot touch (terrain against terrain).
struct Penetration {
    Vec3 normal{0, 1, 0};
    float depth = 0;
};
bool penetration(const WorldShape& a, const WorldShape& b, float skin, Penetration& out);

// Ray (unit direction) against a shape; a ray that starts inside a shape does not hit it.
std::optional<RayHit> raycast(const WorldShape& s, Vec3 o, Vec3 d, float max_distance);

}  // namespace quellmir::platform::physics::detail
