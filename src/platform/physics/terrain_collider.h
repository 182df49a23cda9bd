#pragma once
// A height-field ground. It covers `size` metres along x and z, centred on its object's
// position, and is sampled on a regular grid; heights are metres above the object's y. The
// surface between samples is two triangles per cell (split from the cell's low-x low-z
// corner to its high-x high-z corner), so height queries, rays and contacts all agree.
// Rotation and scale of the object are ignored. A terrain is always static.
#include <optional>
#include <vector>

#include "platform/physics/collider.h"

namespace quellmir::platform::physics {

class TerrainCollider : public Collider {
public:
    Vec2 size{300, 300};  // x: extent along world X, y: extent along world Z
    int samples_x = 2;    // at least 2 along each axis
    int samples_z = 2;
    std::vector<float> heights;  // samples_x * samples_z values, heights[z * samples_x + x]

    TerrainCollider() : Collider(Shape::Terrain) {}

    // Fills the grid with one height (a flat plane at the object's y + h).
    void make_flat(int sx, int sz, float h = 0);
    // Whether the sample counts and the height list agree and every value is finite (as of
    // the last refresh_bounds).
    bool valid() const;
    // Call after editing heights in place: refreshes the cached height range and finiteness.
    // The world also runs it whenever the number of heights has changed.
    void refresh_bounds();
    bool bounds_stale() const { return bounds_count_ != heights.size(); }

    // World height of the surface under (x, z), or none outside the terrain.
    std::optional<float> height_at(float x, float z) const;
    // Upward unit normal of the surface under (x, z), or none outside.
    std::optional<Vec3> normal_at(float x, float z) const;
    // Both at once for a terrain whose object stands at `origin` (its world position): the
    // contact tests ask for both, and each of the two calls found the cell and the object's
    // pose again. False outside the terrain.
    bool surface_at(Vec3 origin, float x, float z, float& h, Vec3& n) const;

    // Cached by refresh_bounds (registration runs it): lowest and highest sample.
    float min_height() const { return min_h_; }
    float max_height() const { return max_h_; }

    // Nearest hit of a ray (unit direction) coming from above the surface, within max_distance.
    std::optional<RayHit> raycast(Vec3 origin, Vec3 dir, float max_distance) const;

private:
    float at(int ix, int iz) const { return heights[static_cast<size_t>(iz) * samples_x + ix]; }
    float min_h_ = 0, max_h_ = 0;
    bool finite_ = true;
    size_t bounds_count_ = static_cast<size_t>(-1);
};

}  // namespace quellmir::platform::physics
