/*
 * Turns colliders into plain world-space shapes and computes bounds, pair penetration and ray hits
 * on them. make_shape reads the collider and its object; a shape for which it returned false must
 * not be used. penetration sorts a pair by kind and hands it to the routine for that pairing,
 * which gives a normal from its first shape to its second and a depth that is negative across a
 * gap. Terrain is not copied but read through a pointer, so the collider must outlive its shape.
 */
#include "platform/physics/shapes.h"

#include <algorithm>
#include <cmath>
#include <limits>

#include "platform/physics/terrain_collider.h"

namespace quellmir::platform::physics::detail {
namespace {

constexpr float kTiny = 1e-6f;
const Vec3 kUp(0, 1, 0);

bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

float sign_of(float v) { return v < 0 ? -1.0f : 1.0f; }

// Two spheres: the base of every round pair once the nearest core points are known.
bool sphere_sphere(Vec3 ca, float ra, Vec3 cb, float rb, Penetration& out) {
    Vec3 d = cb - ca;
    float dist = glm::length(d);
    // Coincident centres give no direction, so up stands in and a division by zero is avoided.
    out.normal = dist > kTiny ? d / dist : kUp;
    // Radii of 0.5 each with centres 0.8 apart give depth 0.2; at 1.3 apart it is -0.3, which
    // penetration then holds against skin.
    out.depth = ra + rb - dist;
    return true;
}

// Point of the vertical core nearest to height y. std::clamp needs hs not to be negative, which
// make_shape ensures.
Vec3 seg_point(const WorldShape& cap, float y) {
    return Vec3(cap.c.x, std::clamp(y, cap.c.y - cap.hs, cap.c.y + cap.hs), cap.c.z);
}

bool capsule_capsule(const WorldShape& a, const WorldShape& b, Penetration& out) {
    // Both cores are vertical: where their height ranges overlap the nearest points sit at one
    // height; otherwise they are the facing ends.
    float a0 = a.c.y - a.hs, a1 = a.c.y + a.hs, b0 = b.c.y - b.hs, b1 = b.c.y + b.hs;
    float ya, yb;
    if (a1 >= b0 && b1 >= a0) {
        // Middle of the shared range: cores spanning 0 to 2 and 1 to 5 both use 1.5.
        ya = yb = (std::max(a0, b0) + std::min(a1, b1)) * 0.5f;
    } else if (a1 < b0) {
        ya = a1;
        yb = b0;
    } else {
        ya = a0;
        yb = b1;
    }
    return sphere_sphere(Vec3(a.c.x, ya, a.c.z), a.r, Vec3(b.c.x, yb, b.c.z), b.r, out);
}

// The axes are orthonormal, so the transpose is the inverse rotation.
Vec3 to_local(const WorldShape& box, Vec3 p) { return glm::transpose(box.axes) * (p - box.c); }

Vec3 closest_on_box(const WorldShape& box, Vec3 p) {
    Vec3 l = glm::clamp(to_local(box, p), -box.e, box.e);
    return box.c + box.axes * l;
}

// Point-like core (centre c, radius r) against a box; normal from the core toward the box.
bool point_box(Vec3 c, float r, const WorldShape& box, Penetration& out) {
    Vec3 p = to_local(box, c);
    Vec3 q = glm::clamp(p, -box.e, box.e);
    Vec3 d = p - q;
    float dist2 = glm::dot(d, d);
    // The clamp moves only a point outside the box, so a near-zero distance means the centre is
    // inside or on the surface and d gives no usable direction.
    if (dist2 > kTiny * kTiny) {
        float dist = std::sqrt(dist2);
        out.normal = -(box.axes * (d / dist));
        out.depth = r - dist;
        return true;
    }
    // Leave through the nearest face. With half extents of 1, radius 0.5 and local centre (0.8, 0,
    // 0), the x face is 0.2 away, so depth is 0.7; the normal runs from core to box, along the
    // box's -x.
    int k = 0;
    float best = std::numeric_limits<float>::max();
    for (int i = 0; i < 3; ++i) {
        float pen = box.e[i] - std::abs(p[i]);
        if (pen < best) {
            best = pen;
            k = i;
        }
    }
    out.normal = -(box.axes[k] * sign_of(p[k]));
    out.depth = r + best;
    return true;
}

bool capsule_box(const WorldShape& cap, const WorldShape& box, Penetration& out) {
    // Alternating projections between the core segment and the box converge on their nearest
    // points (both are convex); a handful of rounds is exact for the upright cases we meet.
    Vec3 s = seg_point(cap, box.c.y);
    // Each round takes the box point nearest to s, then slides s along the core to that point's
    // height.
    for (int i = 0; i < 4; ++i) s = seg_point(cap, closest_on_box(box, s).y);
    Vec3 q = closest_on_box(box, s);
    Vec3 d = s - q;
    float dist = glm::length(d);
    if (dist > 1e-5f) {
        out.normal = -(d / dist);
        out.depth = cap.r - dist;
        return true;
    }
    // The core passes through the box: part them along the box axis that needs the least.
    float best = std::numeric_limits<float>::max();
    Vec3 delta = cap.c - box.c;
    for (int i = 0; i < 3; ++i) {
        Vec3 u = box.axes[i];
        float dd = glm::dot(delta, u);
        // Along u the capsule reaches hs * |u.y| + r from its centre. With a box extent of 1, hs
        // 0.5, r 0.3, u vertical and centres 1.2 apart, the overlap is 0.6.
        float pen = box.e[i] + cap.hs * std::abs(u.y) + cap.r - std::abs(dd);
        if (pen < best) {
            best = pen;
            out.normal = -(u * sign_of(dd));
        }
    }
    out.depth = best;
    return true;
}

// Separating axis test over 15 directions: three face normals of each box and the nine cross
// products of their edges. One axis with a gap wider than skin proves them apart; otherwise the
// axis of least overlap supplies normal and depth.
bool box_box(const WorldShape& a, const WorldShape& b, float skin, Penetration& out) {
    Vec3 t = b.c - a.c;
    float best = std::numeric_limits<float>::max();
    Vec3 best_n = kUp;
    // An edge axis must beat best by more than 0.001: with best at 0.2, an edge overlap of 0.1995
    // is passed over and 0.1985 is taken.
    auto test = [&](Vec3 l, bool edge) {
        float len = glm::length(l);
        if (len < 1e-5f) return true;  // parallel edges: a face axis covers it
        l /= len;
        float ra = 0, rb = 0;
        for (int i = 0; i < 3; ++i) {
            ra += a.e[i] * std::abs(glm::dot(a.axes[i], l));
            rb += b.e[i] * std::abs(glm::dot(b.axes[i], l));
        }
        float dist = glm::dot(t, l);
        float overlap = ra + rb - std::abs(dist);
        if (overlap < -skin) return false;
        // Face axes win ties, so boxes resting flat part along the face normal.
        if (overlap < best - (edge ? 1e-3f : 0.0f)) {
            best = overlap;
            // l may point either way; the sign of dist turns it to run from a to b.
            best_n = dist < 0 ? -l : l;
        }
        return true;
    };
    for (int i = 0; i < 3; ++i)
        if (!test(a.axes[i], false)) return false;
    for (int i = 0; i < 3; ++i)
        if (!test(b.axes[i], false)) return false;
    for (int i = 0; i < 3; ++i)
        for (int j = 0; j < 3; ++j)
            if (!test(glm::cross(a.axes[i], b.axes[j]), true)) return false;
    out.normal = best_n;
    out.depth = best;
    return true;
}

// Depth of one point (with a radius) under the terrain, measured along the surface normal.
// `origin` is where the terrain's shape was made (its object's position).
bool point_terrain(Vec3 p, float r, const TerrainCollider& t, Vec3 origin, Penetration& out) {
    float h;
    Vec3 n;
    if (!t.surface_at(origin, p.x, p.z, h, n)) return false;
    // The vertical gap times n.y is the distance to the triangle's plane: a point 1 above a 45
    // degree slope is about 0.707 from it.
    float above = (p.y - h) * n.y;
    out.normal = -n;
    out.depth = r - above;
    return true;
}

bool shape_terrain(const WorldShape& a, const WorldShape& ground, Penetration& out) {
    const TerrainCollider& t = *ground.terrain;
    Vec3 origin = ground.c;
    switch (a.kind) {
        case Collider::Shape::Sphere: return point_terrain(a.c, a.r, t, origin, out);
        // The capsule is upright, so the sphere at the lower end of its core stands for the whole.
        case Collider::Shape::Capsule: return point_terrain(a.c - Vec3(0, a.hs, 0), a.r, t, origin, out);
        case Collider::Shape::Box: {
            // The deepest corner decides: enough for boxes that are large against the
            // terrain's bumps only when the ground under them is smooth, which is ours.
            bool any = false;
            Penetration corner;
            for (int k = 0; k < 8; ++k) {
                Vec3 s((k & 1) ? 1.0f : -1.0f, (k & 2) ? 1.0f : -1.0f, (k & 4) ? 1.0f : -1.0f);
                Vec3 p = a.c + a.axes * (s * a.e);
                // Corners beyond the terrain's edge are skipped; the box misses only when all
                // eight are.
                if (!point_terrain(p, 0, t, origin, corner)) continue;
                // The first corner found is taken whatever its depth, since out may still hold an
                // older value.
                if (!any || corner.depth > out.depth) out = corner;
                any = true;
            }
            return any;
        }
        case Collider::Shape::Terrain: return false;
    }
    return false;
}

}  // namespace

// Writes only the fields its kind uses, so the rest of a reused WorldShape is stale.
bool make_shape(const Collider& col, WorldShape& out) {
    const scene::Object& o = col.object();
    out.kind = col.shape();
    out.terrain = nullptr;
    // Terrain takes its place from the object's position alone and returns before scale is read.
    if (col.shape() == Collider::Shape::Terrain) {
        const auto& t = static_cast<const TerrainCollider&>(col);
        out.terrain = &t;
        out.c = o.position();
        return t.valid();
    }
    // A mirrored object has negative scale; the absolute value keeps sizes positive.
    Vec3 s = glm::abs(o.lossy_scale());
    out.c = o.transform_point(col.center);
    if (!finite(out.c) || !finite(s)) return false;
    switch (col.shape()) {
        case Collider::Shape::Sphere: {
            const auto& sp = static_cast<const SphereCollider&>(col);
            out.r = sp.radius * std::max({s.x, s.y, s.z});
            out.hs = 0;
            return std::isfinite(out.r) && out.r >= 0;
        }
        case Collider::Shape::Capsule: {
            const auto& cp = static_cast<const CapsuleCollider&>(col);
            out.r = cp.radius * std::max(s.x, s.z);
            // The caps take r off each end: height 2 and radius 0.5 leave a half core of 0.5. A
            // height shorter than both caps gives 0, which is a sphere.
            out.hs = std::max(0.0f, cp.height * s.y * 0.5f - out.r);
            // The max above turns a negative or NaN height into hs 0, so the height itself has to
            // be checked.
            return std::isfinite(out.r) && std::isfinite(out.hs) && out.r >= 0 && cp.height >= 0;
        }
        case Collider::Shape::Box: {
            const auto& bx = static_cast<const BoxCollider&>(col);
            out.e = bx.size * 0.5f * s;
            // Without normalizing, a rotation that has drifted from unit length would give axes
            // that to_local cannot invert by transposing.
            out.axes = glm::mat3_cast(glm::normalize(o.rotation()));
            return finite(out.e) && out.e.x >= 0 && out.e.y >= 0 && out.e.z >= 0;
        }
        case Collider::Shape::Terrain: break;
    }
    return false;
}

Aabb bounds(const WorldShape& s) {
    switch (s.kind) {
        case Collider::Shape::Sphere: return {s.c - Vec3(s.r), s.c + Vec3(s.r)};
        case Collider::Shape::Capsule: {
            Vec3 h(s.r, s.hs + s.r, s.r);
            return {s.c - h, s.c + h};
        }
        case Collider::Shape::Box: {
            Vec3 h(0);
            // Each local axis adds its absolute reach: half extents of 0.5 turned 45 degrees about
            // y reach about 0.707 along x and z.
            for (int i = 0; i < 3; ++i) h += glm::abs(s.axes[i]) * s.e[i];
            return {s.c - h, s.c + h};
        }
        case Collider::Shape::Terrain: {
            const TerrainCollider& t = *s.terrain;
            Vec3 half(t.size.x * 0.5f, 0, t.size.y * 0.5f);
            Vec3 lo = s.c - half, hi = s.c + half;
            lo.y = s.c.y + t.min_height();
            hi.y = s.c.y + t.max_height();
            return {lo, hi};
        }
    }
    return {};
}

bool penetration(const WorldShape& a, const WorldShape& b, float skin, Penetration& out) {
    using K = Collider::Shape;
    // Relies on the enum order Sphere, Capsule, Box, Terrain: only pairs with a.kind <= b.kind are
    // handled below, and a swapped pair gets its normal turned back.
    if (a.kind > b.kind) {
        if (!penetration(b, a, skin, out)) return false;
        out.normal = -out.normal;
        return true;
    }
    bool ok = false;
    switch (a.kind) {
        case K::Sphere:
            switch (b.kind) {
                case K::Sphere: ok = sphere_sphere(a.c, a.r, b.c, b.r, out); break;
                case K::Capsule: ok = sphere_sphere(a.c, a.r, seg_point(b, a.c.y), b.r, out); break;
                case K::Box: ok = point_box(a.c, a.r, b, out); break;
                case K::Terrain: ok = shape_terrain(a, b, out); break;
            }
            break;
        case K::Capsule:
            switch (b.kind) {
                case K::Capsule: ok = capsule_capsule(a, b, out); break;
                case K::Box: ok = capsule_box(a, b, out); break;
                case K::Terrain: ok = shape_terrain(a, b, out); break;
                default: break;
            }
            break;
        case K::Box:
            // box_box has already held each axis against skin, so its answer is final.
            if (b.kind == K::Box) return box_box(a, b, skin, out);
            if (b.kind == K::Terrain) ok = shape_terrain(a, b, out);
            break;
        case K::Terrain: return false;
    }
    // A small gap still counts as contact: with skin 0.01, a depth of -0.005 returns true.
    return ok && out.depth >= -skin;
}

namespace {

// Takes the smaller root of the distance equation, which needs d to be a unit vector. For radius 1
// at the origin and a ray from (-5, 0, 0) along +x, b is -5, cc 24, disc 1 and t 4.
std::optional<RayHit> ray_sphere(Vec3 c, float r, Vec3 o, Vec3 d, float max_distance) {
    Vec3 m = o - c;
    float b = glm::dot(m, d);
    float cc = glm::dot(m, m) - r * r;
    if (cc <= 0 || b > 0) return std::nullopt;  // inside, or pointing away
    float disc = b * b - cc;
    if (disc < 0) return std::nullopt;
    float t = -b - std::sqrt(disc);
    if (t < 0 || t > max_distance) return std::nullopt;
    Vec3 p = o + d * t;
    // A zero radius has no outward direction to divide out, so the normal faces back along the
    // ray.
    return RayHit{p, r > 0 ? (p - c) / r : -d, t, nullptr};
}

std::optional<RayHit> ray_capsule(const WorldShape& s, Vec3 o, Vec3 d, float max_distance) {
    // Without this, a ray starting in the cylindrical middle could report a cap sphere that it
    // meets from within.
    if (glm::length(o - seg_point(s, o.y)) <= s.r) return std::nullopt;
    std::optional<RayHit> best;
    auto keep = [&](std::optional<RayHit> h) {
        if (h && (!best || h->distance < best->distance)) best = h;
    };
    float a = d.x * d.x + d.z * d.z;
    // A vertical ray cannot cross the side wall and would divide by zero here; the cap spheres
    // cover it.
    if (a > 1e-12f) {
        float ox = o.x - s.c.x, oz = o.z - s.c.z;
        float b = ox * d.x + oz * d.z;
        float c = ox * ox + oz * oz - s.r * s.r;
        float disc = b * b - a * c;
        if (disc >= 0) {
            float t = (-b - std::sqrt(disc)) / a;
            float y = o.y + t * d.y;
            // The quadratic is for an endless cylinder, so hits above or below the core are
            // dropped and left to the caps.
            if (t >= 0 && t <= max_distance && std::abs(y - s.c.y) <= s.hs) {
                Vec3 p = o + d * t;
                keep(RayHit{p, Vec3(p.x - s.c.x, 0, p.z - s.c.z) / std::max(s.r, kTiny), t, nullptr});
            }
        }
    }
    keep(ray_sphere(s.c + Vec3(0, s.hs, 0), s.r, o, d, max_distance));
    keep(ray_sphere(s.c - Vec3(0, s.hs, 0), s.r, o, d, max_distance));
    return best;
}

std::optional<RayHit> ray_box(const WorldShape& s, Vec3 o, Vec3 d, float max_distance) {
    Vec3 lo = to_local(s, o), ld = glm::transpose(s.axes) * d;
    // Slab method: tmin is the latest entry and tmax the earliest exit. With half extent 1, a ray
    // from local x -5 along +x enters at 4 and leaves at 6, and face -1 makes the normal point
    // along -x.
    float tmin = -std::numeric_limits<float>::max(), tmax = std::numeric_limits<float>::max();
    int axis = -1;
    float face = 1;
    for (int k = 0; k < 3; ++k) {
        if (std::abs(ld[k]) < 1e-12f) {
            // A ray parallel to a slab either misses the box outright or is not limited by this
            // axis.
            if (std::abs(lo[k]) > s.e[k]) return std::nullopt;
            continue;
        }
        float t1 = (-s.e[k] - lo[k]) / ld[k], t2 = (s.e[k] - lo[k]) / ld[k];
        if (t1 > t2) std::swap(t1, t2);
        if (t1 > tmin) {
            tmin = t1;
            axis = k;
            face = ld[k] > 0 ? -1.0f : 1.0f;
        }
        tmax = std::min(tmax, t2);
        if (tmin > tmax) return std::nullopt;
    }
    // A negative tmin means that the ray starts inside the box.
    if (axis < 0 || tmin < 0 || tmin > max_distance) return std::nullopt;
    return RayHit{o + d * tmin, s.axes[axis] * face, tmin, nullptr};
}

}  // namespace

std::optional<RayHit> raycast(const WorldShape& s, Vec3 o, Vec3 d, float max_distance) {
    switch (s.kind) {
        case Collider::Shape::Sphere: return ray_sphere(s.c, s.r, o, d, max_distance);
        case Collider::Shape::Capsule: return ray_capsule(s, o, d, max_distance);
        case Collider::Shape::Box: return ray_box(s, o, d, max_distance);
        // This reads the terrain object's position at the time of the call, not s.c.
        case Collider::Shape::Terrain: return s.terrain->raycast(o, d, max_distance);
    }
    return std::nullopt;
}

}  // namespace quellmir::platform::physics::detail
