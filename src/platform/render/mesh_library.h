#pragma once
// Meshes by name and by recipe. Content registers its models once (a builder per name); the
// first use builds the mesh and later uses share it. A recipe names a basic shape with its
// sizes and colour, for the many plain parts that do not deserve a name of their own.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>

#include "platform/render/mesh.h"

namespace quellmir::platform::render {

// A built mesh, immutable once shared. `id` is unique for the life of the process, so the
// renderer can key its GPU copies by it.
struct SharedMesh {
    Mesh mesh;
    uint64_t id = 0;
    std::string name;
};
using MeshPtr = std::shared_ptr<const SharedMesh>;

// A recipe's mesh is centred on its object (a cylinder or cone reaches half its height above
// and below), so a part is placed by its centre and sized by its object's scale.
struct MeshRecipe {
    enum class Shape { None, Box, Cylinder, Cone, Sphere };
    Shape shape = Shape::None;
    Vec3 size{1, 1, 1};  // box: edges; cylinder and cone: x diameter, y height; sphere: x diameter
    int segments = 8;
    Vec4 color{1, 1, 1, 1};

    bool empty() const { return shape == Shape::None; }
    bool operator==(const MeshRecipe&) const = default;
    static MeshRecipe box(Vec3 size, Vec4 color) { return {Shape::Box, size, 4, color}; }
    static MeshRecipe cylinder(float diameter, float height, int segments, Vec4 color) {
        return {Shape::Cylinder, {diameter, height, diameter}, segments, color};
    }
    static MeshRecipe cone(float diameter, float height, int segments, Vec4 color) {
        return {Shape::Cone, {diameter, height, diameter}, segments, color};
    }
    static MeshRecipe sphere(float diameter, int segments, Vec4 color) {
        return {Shape::Sphere, {diameter, diameter, diameter}, segments, color};
    }
};

Mesh build_recipe(const MeshRecipe& r);

// A white shape one metre across and high, centred: one shared mesh for every part of that
// shape, sized by its object's scale and coloured by the renderer's tint.
MeshRecipe unit_part(MeshRecipe::Shape shape);

// Registers (or replaces) the builder of a named mesh; a mesh already built under that name is
// rebuilt on its next use.
void define_mesh(const std::string& name, std::function<Mesh()> builder);
// Stores a finished mesh under a name (terrain built from a scene's own height field).
MeshPtr put_mesh(const std::string& name, Mesh mesh);
bool has_mesh(const std::string& name);
// The mesh of that name, built on first use; nullptr (and one log line per name) when unknown.
MeshPtr find_mesh(const std::string& name);
// The shared mesh of a recipe; the same recipe gives the same mesh.
MeshPtr mesh_for(const MeshRecipe& recipe);

}  // namespace quellmir::platform::render
