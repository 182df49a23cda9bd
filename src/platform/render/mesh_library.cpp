/*
 * Hands out shared meshes from one process-wide set of maps. A name leads to a stored builder that
 * find_mesh runs on first use, or to a finished mesh from put_mesh; a recipe leads to a mesh keyed
 * by its text form. Each stored mesh passes through share, which gives it bounds and a fresh id.
 * The maps have no lock, so calls must not overlap between threads.
 */
#include "platform/render/mesh_library.h"

#include <atomic>
#include <cstdio>
#include <map>
#include <set>

#include "platform/log/log.h"

namespace quellmir::platform::render {
namespace {

struct Library {
    std::map<std::string, std::function<Mesh()>, std::less<>> builders;
    std::map<std::string, MeshPtr, std::less<>> built;
    std::map<std::string, MeshPtr, std::less<>> recipes;
    std::set<std::string, std::less<>> reported_missing;
};

// Constructed on first call, so static initialisers elsewhere may register meshes without
// depending on start-up order.
Library& library() {
    static Library lib;
    return lib;
}

// Counts from 1, which leaves 0, the default of SharedMesh, for a mesh that never got an id.
uint64_t next_id() {
    static std::atomic<uint64_t> id{1};
    return id++;
}

MeshPtr share(std::string name, Mesh mesh) {
    auto s = std::make_shared<SharedMesh>();
    mesh.compute_bounds();
    s->mesh = std::move(mesh);
    s->id = next_id();
    s->name = std::move(name);
    return s;
}

// Sizes are kept to four decimals and the colour to 8 bits a channel, so recipes that differ by
// less share one mesh.
std::string recipe_key(const MeshRecipe& r) {
    char buf[160];
    std::snprintf(buf, sizeof buf, "%d|%.4f,%.4f,%.4f|%d|%08x", static_cast<int>(r.shape), r.size.x, r.size.y,
                  r.size.z, r.segments, pack_rgba(r.color));
    return buf;
}

}  // namespace

Mesh build_recipe(const MeshRecipe& r) {
    using S = MeshRecipe::Shape;
    switch (r.shape) {
        case S::Box: return box(r.size, r.color);
        // The cylinder stands on its foot, so it is lowered by half its height: height 2 then
        // spans -1 to 1.
        case S::Cylinder: return merge({{cylinder(0.5f * r.size.x, r.size.y, r.segments, r.color), {0, -0.5f * r.size.y, 0}}});
        case S::Cone: return merge({{cone(0.5f * r.size.x, r.size.y, r.segments, r.color), {0, -0.5f * r.size.y, 0}}});
        case S::Sphere: return sphere(0.5f * r.size.x, std::max(2, r.segments / 2), r.segments, r.color);
        case S::None: break;
    }
    return {};
}

MeshRecipe unit_part(MeshRecipe::Shape shape) {
    using S = MeshRecipe::Shape;
    int segments = shape == S::Box ? 4 : shape == S::Sphere ? 10 : 10;
    return {shape, {1, 1, 1}, segments, Vec4(1)};
}

// Dropping the built mesh makes the next find_mesh run the new builder. Holders of the old pointer
// keep the old mesh alive.
void define_mesh(const std::string& name, std::function<Mesh()> builder) {
    Library& lib = library();
    lib.builders[name] = std::move(builder);
    lib.built.erase(name);
    lib.reported_missing.erase(name);
}

MeshPtr put_mesh(const std::string& name, Mesh mesh) {
    Library& lib = library();
    MeshPtr p = share(name, std::move(mesh));
    lib.builders.erase(name);
    lib.built[name] = p;
    lib.reported_missing.erase(name);
    return p;
}

// True for a mesh that is registered but not yet built; asking does not build it.
bool has_mesh(const std::string& name) {
    const Library& lib = library();
    return lib.built.count(name) || lib.builders.count(name);
}

MeshPtr find_mesh(const std::string& name) {
    Library& lib = library();
    if (auto it = lib.built.find(name); it != lib.built.end()) return it->second;
    auto b = lib.builders.find(name);
    if (b == lib.builders.end()) {
        // insert reports true just the first time, which limits the log to one line until the name
        // is defined or put.
        if (lib.reported_missing.insert(name).second) log::error("render: no mesh named " + log::sample(name));
        return nullptr;
    }
    MeshPtr p = share(name, b->second());
    lib.built[name] = p;
    return p;
}

MeshPtr mesh_for(const MeshRecipe& recipe) {
    if (recipe.empty()) return nullptr;
    Library& lib = library();
    std::string key = recipe_key(recipe);
    if (auto it = lib.recipes.find(key); it != lib.recipes.end()) return it->second;
    MeshPtr p = share("recipe:" + key, build_recipe(recipe));
    lib.recipes[key] = p;
    return p;
}

}  // namespace quellmir::platform::render
