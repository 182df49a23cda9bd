/*
 * Keeps the list of enabled mesh renderers and finds the mesh each one shows. Enabling adds a
 * renderer to the runtime's RenderList and disabling removes it; each renderer stores its own
 * slot, so neither needs a search.
 */
#include "platform/render/mesh_renderer.h"

#include "platform/scene/runtime.h"

namespace quellmir::platform::render {

// A non-empty name wins over the recipe. The lookup is repeated only when either field has
// changed, and a null result is cached too.
const MeshPtr& MeshRenderer::resolved() {
    if (!cached_valid_ || cached_name_ != mesh || !(cached_recipe_ == recipe)) {
        cached_ = mesh.empty() ? mesh_for(recipe) : find_mesh(mesh);
        cached_name_ = mesh;
        cached_recipe_ = recipe;
        cached_valid_ = true;
    }
    return cached_;
}

void MeshRenderer::on_enable() { runtime().service<RenderList>().add(*this); }

void MeshRenderer::on_disable() {
    // The list may already be gone while the runtime tears down.
    if (auto* list = runtime().find_service<RenderList>()) list->remove(*this);
}

void RenderList::add(MeshRenderer& r) {
    // The slot counts only if it holds this renderer, so adding twice changes nothing.
    if (r.list_index_ < items_.size() && items_[r.list_index_] == &r) return;
    r.list_index_ = items_.size();
    items_.push_back(&r);
}

void RenderList::remove(MeshRenderer& r) {
    size_t i = r.list_index_;
    if (i >= items_.size() || items_[i] != &r) return;
    // The last item fills the gap, so list order is not kept: removing slot 1 of 4 moves slot 3
    // there.
    items_[i] = items_.back();
    items_[i]->list_index_ = i;
    items_.pop_back();
    // Must follow the slot update above, which writes to r itself when r was the last item.
    r.list_index_ = std::numeric_limits<size_t>::max();
}

MeshRenderer& add_mesh(scene::Object& obj, const std::string& mesh_name, Vec4 tint) {
    auto& r = obj.add<MeshRenderer>();
    r.mesh = mesh_name;
    r.tint = tint;
    return r;
}

MeshRenderer& add_mesh(scene::Object& obj, const MeshRecipe& recipe, Vec4 tint) {
    auto& r = obj.add<MeshRenderer>();
    r.recipe = recipe;
    r.tint = tint;
    return r;
}

}  // namespace quellmir::platform::render
