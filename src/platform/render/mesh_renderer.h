#pragma once
// What an object looks like: a mesh from the library (by name, or by recipe when no name is
// given), a tint multiplied into its vertex colours, and whether it casts a shadow. Data only;
// the client's renderer draws every live one. A tint with alpha below 1 is drawn see-through.
#include <limits>
#include <string>
#include <vector>

#include "platform/render/mesh_library.h"
#include "platform/scene/component.h"

namespace quellmir::platform::scene {
class Object;
class Runtime;
}  // namespace quellmir::platform::scene

namespace quellmir::platform::render {

class MeshRenderer : public scene::Component {
public:
    std::string mesh;    // a name in the mesh library
    MeshRecipe recipe;   // used when `mesh` is empty
    Vec4 tint{1, 1, 1, 1};
    bool cast_shadows = true;

    MeshRenderer() = default;
    // A copy carries the authored fields; it joins the render list when it is enabled.
    MeshRenderer(const MeshRenderer& o)
        : Component(o), mesh(o.mesh), recipe(o.recipe), tint(o.tint), cast_shadows(o.cast_shadows) {}

    // The mesh to draw: looked up again only when `mesh` or `recipe` changed.
    const MeshPtr& resolved();

    void on_enable() override;
    void on_disable() override;

private:
    friend class RenderList;
    MeshPtr cached_;
    std::string cached_name_;
    MeshRecipe cached_recipe_;
    bool cached_valid_ = false;
    size_t list_index_ = std::numeric_limits<size_t>::max();
};

// Every enabled mesh renderer on an active object of one runtime, so the renderer walks those
// and not the whole scene. A per-runtime service; order is not meaningful.
class RenderList {
public:
    const std::vector<MeshRenderer*>& items() const { return items_; }
    void add(MeshRenderer& r);
    void remove(MeshRenderer& r);

private:
    std::vector<MeshRenderer*> items_;
};

// Shorthands for builders of scenes and templates.
MeshRenderer& add_mesh(scene::Object& obj, const std::string& mesh_name, Vec4 tint = Vec4(1));
MeshRenderer& add_mesh(scene::Object& obj, const MeshRecipe& recipe, Vec4 tint = Vec4(1));

}  // namespace quellmir::platform::render

namespace quellmir::platform {
using render::MeshRenderer;
}
