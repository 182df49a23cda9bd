#pragma once
// Procedural low-poly meshes with vertex colours: the shapes every model of the game is built
// from. Pure data and maths, no GL, so content and tests build models headless.
//
// Conventions: boxes and spheres are centred on the origin; cylinders and cones stand on the
// origin and rise along +Y, so a trunk or a post is placed by its foot. Faces are flat shaded
// (each triangle has its own vertices) and wound counter-clockwise seen from outside.
#include <cstdint>
#include <functional>
#include <vector>

#include "platform/math.h"

namespace quellmir::platform::render {

// RGBA, 8 bits each, red in the lowest byte (the byte order GL reads as normalised ubyte4).
uint32_t pack_rgba(Vec4 c);
Vec4 unpack_rgba(uint32_t c);

struct Vertex {
    Vec3 position;
    Vec3 normal;
    uint32_t color;
};

struct Mesh {
    std::vector<Vertex> vertices;
    std::vector<uint32_t> indices;  // triangles
    Vec3 bounds_min{0, 0, 0};
    Vec3 bounds_max{0, 0, 0};

    size_t triangle_count() const { return indices.size() / 3; }
    void compute_bounds();
    // Radius of a sphere about the bounds' centre that holds the mesh.
    float bounding_radius() const { return 0.5f * glm::length(bounds_max - bounds_min); }
    Vec3 bounds_center() const { return 0.5f * (bounds_min + bounds_max); }

    // Appends a flat triangle (a, b, c counter-clockwise seen from the front).
    void add_triangle(Vec3 a, Vec3 b, Vec3 c, Vec4 color);
    // Appends a flat quad a, b, c, d (counter-clockwise seen from the front).
    void add_quad(Vec3 a, Vec3 b, Vec3 c, Vec3 d, Vec4 color);
    // Appends another mesh moved by `transform`; normals follow the inverse transpose.
    void append(const Mesh& other, const Mat4& transform = Mat4(1.0f));
    // Multiplies every vertex colour by `tint`.
    void tint(Vec4 tint);
    // Moves every vertex by a pseudo-random offset of up to `amount` that depends only on its
    // position and the seed, so shared corners of flat faces stay joined; normals follow.
    void jitter(float amount, uint32_t seed);
};

Mesh box(Vec3 size, Vec4 color);
Mesh cylinder(float radius, float height, int segments, Vec4 color);
// A cylinder whose top radius differs from its bottom (trunks, wheels with a bevel, funnels).
Mesh frustum(float bottom_radius, float top_radius, float height, int segments, Vec4 color);
Mesh cone(float radius, float height, int segments, Vec4 color);
Mesh sphere(float radius, int rings, int segments, Vec4 color);

// A square grid of heights, `cell` apart, centred on the origin in x and z.
struct HeightField {
    int cols = 0;  // samples along x
    int rows = 0;  // samples along z
    float cell = 1.0f;
    std::vector<float> heights;  // row-major: z index * cols + x index

    float at(int x, int z) const { return heights[static_cast<size_t>(z) * cols + x]; }
    float width() const { return (cols - 1) * cell; }
    float depth() const { return (rows - 1) * cell; }
    Vec3 origin() const { return {-0.5f * width(), 0, -0.5f * depth()}; }
    // Bilinear height at world (x, z); the edge height outside the grid.
    float sample(float x, float z) const;
    // Builds a field from a height function of world (x, z).
    static HeightField from_function(int cols, int rows, float cell, const std::function<float(float, float)>& h);
};

// Colour of a terrain triangle from its mean height and the up component of its normal. Each
// cell is split along its diagonal from (x, z) to (x + 1, z + 1), as the physics terrain is.
using TerrainColor = std::function<Vec4(float height, float normal_y)>;
Mesh height_field_mesh(const HeightField& field, const TerrainColor& color);

// One part of a merged model: a mesh placed by a local pose and scale.
struct Part {
    Mesh mesh;
    Vec3 position{0, 0, 0};
    Quat rotation{1, 0, 0, 0};
    Vec3 scale{1, 1, 1};
};
Mesh merge(const std::vector<Part>& parts);

}  // namespace quellmir::platform::render
