/*
 * A height field centred on its object's x and z, each grid cell split into two triangles along
 * one diagonal. Point queries evaluate the plane of the triangle under the point; rays walk cell
 * by cell and intersect the same triangles, so both meet one surface. They all depend on values
 * stored by refresh_bounds: finite_ through valid, and for rays also min_h_ and max_h_. The
 * object's rotation and scale play no part.
 */
#include "platform/physics/terrain_collider.h"

#include <algorithm>
#include <cmath>

namespace quellmir::platform::physics {

void TerrainCollider::make_flat(int sx, int sz, float h) {
    // Cell sizes divide by samples - 1, so at least two samples are needed each way.
    samples_x = std::max(2, sx);
    samples_z = std::max(2, sz);
    heights.assign(static_cast<size_t>(samples_x) * samples_z, h);
    refresh_bounds();
}

bool TerrainCollider::valid() const {
    if (samples_x < 2 || samples_z < 2) return false;
    // Written as !(x > 0) so that NaN fails as well.
    if (!(size.x > 0) || !(size.y > 0) || !std::isfinite(size.x) || !std::isfinite(size.y)) return false;
    return finite_ && heights.size() == static_cast<size_t>(samples_x) * samples_z;
}

void TerrainCollider::refresh_bounds() {
    bounds_count_ = heights.size();
    finite_ = std::all_of(heights.begin(), heights.end(), [](float h) { return std::isfinite(h); });
    // NaN would break the ordering minmax_element needs, so such heights never reach it.
    if (heights.empty() || !finite_) {
        min_h_ = max_h_ = 0;
        return;
    }
    auto [lo, hi] = std::minmax_element(heights.begin(), heights.end());
    min_h_ = *lo;
    max_h_ = *hi;
}

bool TerrainCollider::surface_at(Vec3 origin, float x, float z, float& h, Vec3& n) const {
    if (!valid()) return false;
    float x0 = origin.x - size.x * 0.5f, z0 = origin.z - size.y * 0.5f;
    float cx = size.x / static_cast<float>(samples_x - 1), cz = size.y / static_cast<float>(samples_z - 1);
    // Grid coordinates: with size.x 10, 11 samples and origin.x 0, cells are 1 wide, so x = 2.3
    // gives u = 7.3, cell 7 and fx 0.3.
    float u = (x - x0) / cx, v = (z - z0) / cz;
    if (!(u >= 0) || !(v >= 0) || u > static_cast<float>(samples_x - 1) ||
        v > static_cast<float>(samples_z - 1))
        return false;
    // On the far edge u equals samples_x - 1, where ix + 1 would pass the last sample; the clamp
    // uses the last cell with fx = 1.
    int ix = std::min(static_cast<int>(u), samples_x - 2);
    int iz = std::min(static_cast<int>(v), samples_z - 2);
    float fx = u - static_cast<float>(ix), fz = v - static_cast<float>(iz);
    float h00 = at(ix, iz), h10 = at(ix + 1, iz), h01 = at(ix, iz + 1), h11 = at(ix + 1, iz + 1);
    // Picks triangle 00, 10, 11 or else 00, 01, 11. On the diagonal both give the same height, so
    // the surface has no step there.
    if (fx >= fz) {
        h = h00 + fx * (h10 - h00) + fz * (h11 - h10);
        // This is (-slope in x, 1, -slope in z) times cx * cz. Its y is positive, so the normal
        // points up, as point_terrain expects.
        n = Vec3(-(h10 - h00) * cz, cx * cz, -cx * (h11 - h10));
    } else {
        h = h00 + fz * (h01 - h00) + fx * (h11 - h01);
        n = Vec3(cz * (h01 - h11), cx * cz, -cx * (h01 - h00));
    }
    h += origin.y;
    n = glm::normalize(n);
    return true;
}

std::optional<float> TerrainCollider::height_at(float x, float z) const {
    float h;
    Vec3 n;
    if (!surface_at(object().position(), x, z, h, n)) return std::nullopt;
    return h;
}

std::optional<Vec3> TerrainCollider::normal_at(float x, float z) const {
    float h;
    Vec3 n;
    if (!surface_at(object().position(), x, z, h, n)) return std::nullopt;
    return n;
}

namespace {

// One-sided ray against triangle (a, b, c) whose upward face is (b - a) x (c - a).
bool ray_triangle(Vec3 o, Vec3 d, Vec3 a, Vec3 b, Vec3 c, float& t, Vec3& n) {
    Vec3 e1 = b - a, e2 = c - a;
    Vec3 p = glm::cross(d, e2);
    float det = glm::dot(e1, p);
    // The ray runs parallel to the triangle's plane, or the triangle has no area.
    if (std::abs(det) < 1e-12f) return false;
    float inv = 1.0f / det;
    Vec3 s = o - a;
    float u = glm::dot(s, p) * inv;
    // The slight tolerance keeps a ray aimed at a shared edge from slipping between two triangles.
    if (u < -1e-6f || u > 1 + 1e-6f) return false;
    Vec3 q = glm::cross(s, e1);
    float v = glm::dot(d, q) * inv;
    if (v < -1e-6f || u + v > 1 + 1e-6f) return false;
    t = glm::dot(e2, q) * inv;
    n = glm::normalize(glm::cross(e1, e2));
    if (glm::dot(n, d) >= 0) return false;  // from below: the ground has no underside
    return t >= 0;
}

}  // namespace

std::optional<RayHit> TerrainCollider::raycast(Vec3 o, Vec3 d, float max_distance) const {
    if (!valid() || !(max_distance > 0)) return std::nullopt;
    Vec3 origin = object().position();
    float x0 = origin.x - size.x * 0.5f, z0 = origin.z - size.y * 0.5f;
    // The margin gives flat ground some thickness, so rounding does not clip away a hit.
    Vec3 lo(x0, origin.y + min_h_ - 1e-3f, z0), hi(x0 + size.x, origin.y + max_h_ + 1e-3f, z0 + size.y);

    // Clip the ray to the terrain's box, so a long ray only walks the cells it can hit.
    float t0 = 0, t1 = max_distance;
    // For flat ground at height 0 and a ray straight down from y = 10, the y slab narrows t0 and
    // t1 to 9.999 and 10.001.
    for (int k = 0; k < 3; ++k) {
        if (std::abs(d[k]) < 1e-12f) {
            if (o[k] < lo[k] || o[k] > hi[k]) return std::nullopt;
            continue;
        }
        float a = (lo[k] - o[k]) / d[k], b = (hi[k] - o[k]) / d[k];
        if (a > b) std::swap(a, b);
        t0 = std::max(t0, a);
        t1 = std::min(t1, b);
        if (t0 > t1) return std::nullopt;
    }

    float cx = size.x / static_cast<float>(samples_x - 1), cz = size.y / static_cast<float>(samples_z - 1);
    auto cell_of = [&](float t, int& ix, int& iz) {
        Vec3 p = o + d * t;
        // Clamped because rounding can put a clipped end point just outside the grid.
        ix = std::clamp(static_cast<int>(std::floor((p.x - x0) / cx)), 0, samples_x - 2);
        iz = std::clamp(static_cast<int>(std::floor((p.z - z0) / cz)), 0, samples_z - 2);
    };
    auto test_cell = [&](int ix, int iz, RayHit& out) {
        float xa = x0 + static_cast<float>(ix) * cx, za = z0 + static_cast<float>(iz) * cz;
        float oy = origin.y;
        Vec3 p00(xa, oy + at(ix, iz), za), p10(xa + cx, oy + at(ix + 1, iz), za);
        Vec3 p01(xa, oy + at(ix, iz + 1), za + cz), p11(xa + cx, oy + at(ix + 1, iz + 1), za + cz);
        bool found = false;
        float t;
        Vec3 n;
        // Upward faces: (p11 - p00) x (p10 - p00) and (p01 - p00) x (p11 - p00).
        if (ray_triangle(o, d, p00, p11, p10, t, n) && t <= max_distance) {
            out = RayHit{o + d * t, n, t, nullptr};
            found = true;
        }
        // A ray can cross both triangles of a cell, so the second replaces the first only when
        // nearer.
        if (ray_triangle(o, d, p00, p01, p11, t, n) && t <= max_distance && (!found || t < out.distance)) {
            out = RayHit{o + d * t, n, t, nullptr};
            found = true;
        }
        return found;
    };

    int ix, iz;
    cell_of(t0, ix, iz);
    int ex, ez;
    cell_of(t1, ex, ez);
    int step_x = d.x > 0 ? 1 : (d.x < 0 ? -1 : 0), step_z = d.z > 0 ? 1 : (d.z < 0 ? -1 : 0);
    auto next_boundary = [&](int i, int step, float base, float cell, float oc, float dc) {
        if (step == 0) return INFINITY;
        // Distance from o, not from t0, to the next grid line. With lines at 0, 1, 2, o.x 0.25 and
        // d.x 0.5, tx is 1.5; dtx is 2, so the line after comes at 3.5.
        float edge = base + static_cast<float>(i + (step > 0 ? 1 : 0)) * cell;
        return (edge - oc) / dc;
    };
    float tx = next_boundary(ix, step_x, x0, cx, o.x, d.x), tz = next_boundary(iz, step_z, z0, cz, o.z, d.z);
    float dtx = step_x ? cx / std::abs(d.x) : INFINITY, dtz = step_z ? cz / std::abs(d.z) : INFINITY;
    // A bound on the steps, so the walk ends even if rounding makes it miss the end cell.
    int guard = (samples_x + samples_z) * 2 + 4;
    RayHit best;
    while (guard-- > 0) {
        // Cells are visited in order along the ray, so the first one with a hit holds the nearest.
        if (test_cell(ix, iz, best)) {
            best.point = o + d * best.distance;
            return best;
        }
        if (ix == ex && iz == ez) break;
        // Step across whichever grid line comes first; an axis the ray does not move along has
        // INFINITY and is not stepped.
        if (tx < tz) {
            if (tx > t1) break;
            ix += step_x;
            tx += dtx;
        } else {
            if (tz > t1) break;
            iz += step_z;
            tz += dtz;
        }
        if (ix < 0 || iz < 0 || ix > samples_x - 2 || iz > samples_z - 2) break;
    }
    return std::nullopt;
}

}  // namespace quellmir::platform::physics
