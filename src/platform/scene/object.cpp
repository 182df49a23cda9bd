/*
 * Keeps a tree of scene objects consistent: active flags, parent and child links, and a transform
 * stored locally, with world values computed by walking up the parents on each call. World setters
 * convert to local values and end in the local setters, which stamp the pose only when something
 * changed. Activation and re-parenting meet in refresh_hierarchy, which settles the flags before
 * it runs hooks.
 */
#include "platform/scene/object.h"

#include <algorithm>
#include <cstring>

#include "platform/log/log.h"
#include "platform/scene/runtime.h"

namespace quellmir::platform::scene {

Object::~Object() = default;

Component& Object::attach(std::unique_ptr<Component> c, uint32_t hooks, uint32_t class_id,
                          Component::Copier copier) {
    Component& ref = *c;
    // The owner is set before the runtime is told of the component, because Component::runtime()
    // and is_live() read through it. The reference survives the move below, since only the
    // unique_ptr moves.
    ref.object_ = this;
    ref.hooks_ = hooks;
    ref.class_id_ = class_id;
    ref.copier_ = copier;
    components_.push_back(std::move(c));
    rt_->register_component(ref, rt_->alloc_component_slot());
    rt_->after_attach(ref);
    return ref;
}

void Object::set_active(bool active) {
    if (active == active_self_) return;
    active_self_ = active;
    if (template_) return;
    refresh_hierarchy(parent_ ? parent_->active_hier_ : true);
}

void Object::refresh_hierarchy(bool parent_active) {
    // Flags of the whole subtree change first, then hooks run, so a hook sees a settled tree.
    std::vector<Object*> turned_on, turned_off;
    std::vector<std::pair<Object*, bool>> stack{{this, parent_active}};
    while (!stack.empty()) {
        auto [o, pa] = stack.back();
        stack.pop_back();
        bool now = pa && o->active_self_;
        if (now != o->active_hier_) {
            o->active_hier_ = now;
            (now ? turned_on : turned_off).push_back(o);
        }
        // Pushed in reverse so that the first child is popped first, which gives depth-first child
        // order.
        for (auto it = o->children_.rbegin(); it != o->children_.rend(); ++it) stack.push_back({*it, now});
    }
    // live_ caches a result that depends on active_hier_, so it is recomputed on every changed
    // object before any hook can read it.
    for (Object* o : turned_off)
        for (auto& c : o->components_) c->refresh_live();
    for (Object* o : turned_on)
        for (auto& c : o->components_) c->refresh_live();
    for (Object* o : turned_off) {
        rt_->stop_routines(*o);
        for (auto& c : o->components_) {
            if (c->enabled_called_ && !c->destroyed_) {
                // Cleared before the call, so a hook that leads back here cannot cause a second
                // on_disable.
                c->enabled_called_ = false;
                c->on_disable();
            }
        }
    }
    // Indexed because a hook run by activation may add a component and reallocate components_; the
    // loop then reaches the new one too.
    for (Object* o : turned_on)
        for (size_t i = 0; i < o->components_.size(); ++i) rt_->activate(*o->components_[i]);
}

Object* Object::find_child(std::string_view child_name) const {
    for (Object* c : children_)
        if (c->name == child_name) return c;
    return nullptr;
}

bool Object::is_descendant_of(const Object* other) const {
    for (const Object* p = parent_; p; p = p->parent_)
        if (p == other) return true;
    return false;
}

Object* Object::root() {
    Object* o = this;
    while (o->parent_) o = o->parent_;
    return o;
}

void Object::set_parent(Object* new_parent, bool keep_world) {
    if (new_parent == parent_) return;
    // Either case would close a loop in the parent chain, and walks such as root() and position()
    // would never end.
    if (new_parent == this || (new_parent && new_parent->is_descendant_of(this))) {
        log::error("scene: cannot move '" + name + "' under '" + new_parent->name +
                   "', which is inside it; move the other object out first");
        return;
    }
    if (new_parent && &new_parent->runtime() != rt_) {
        log::error("scene: cannot move '" + name + "' under an object of another runtime");
        return;
    }
    // Read while the old parent is still linked; after the relinking these calls would answer for
    // the new chain.
    Vec3 wp = position();
    Quat wr = rotation();
    Vec3 ws = lossy_scale();
    if (parent_) {
        auto& sib = parent_->children_;
        sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
    }
    parent_ = new_parent;
    if (parent_) parent_->children_.push_back(this);
    // Gaining a parent clears the flag for good: moving back to the root does not restore it.
    persistent_ = persistent_ && !parent_;
    if (keep_world) {
        set_pose(wp, wr);
        // Dividing by the parent's scale undoes the product in lossy_scale: world 6 under a parent
        // of 2 gives local 3. An axis where the parent is 0 takes the world value instead.
        Vec3 ps = parent_ ? parent_->lossy_scale() : Vec3(1);
        set_local_scale(Vec3(ps.x != 0 ? ws.x / ps.x : ws.x, ps.y != 0 ? ws.y / ps.y : ws.y,
                             ps.z != 0 ? ws.z / ps.z : ws.z));
    }
    // A new chain of ancestors is a new world pose even when the local one is kept.
    touch_pose();
    if (!template_) refresh_hierarchy(parent_ ? parent_->active_hier_ : true);
}

size_t Object::sibling_index() const {
    if (!parent_) return 0;
    auto& sib = parent_->children_;
    return static_cast<size_t>(std::find(sib.begin(), sib.end(), this) - sib.begin());
}

void Object::set_sibling_index(size_t index) {
    if (!parent_) return;
    auto& sib = parent_->children_;
    // The index counts places after this object is taken out: moving A to 1 in A, B, C gives B, A,
    // C.
    sib.erase(std::remove(sib.begin(), sib.end(), this), sib.end());
    sib.insert(sib.begin() + static_cast<std::ptrdiff_t>(std::min(index, sib.size())), this);
}

Mat4 Object::local_to_world() const {
    Mat4 m = glm::translate(Mat4(1), local_position_) * glm::mat4_cast(local_rotation_) *
             glm::scale(Mat4(1), local_scale_);
    return parent_ ? parent_->local_to_world() * m : m;
}

Vec3 Object::position() const {
    return parent_ ? parent_->transform_point(local_position_) : local_position_;
}

Quat Object::rotation() const {
    return parent_ ? parent_->rotation() * local_rotation_ : local_rotation_;
}

// Multiplies axis by axis and ignores the rotations between levels, so it can differ from
// local_to_world under a rotated, unevenly scaled parent.
Vec3 Object::lossy_scale() const {
    return parent_ ? parent_->lossy_scale() * local_scale_ : local_scale_;
}

Vec3 Object::transform_point(Vec3 local) const {
    Vec3 p = local_position_ + local_rotation_ * (local_scale_ * local);
    return parent_ ? parent_->transform_point(p) : p;
}

// Undoes the ancestors from the root down, then this level in the reverse order of
// transform_point. With position 1, scale 2 and no rotation, world 5 gives (5 - 1) / 2 = 2. An
// axis scaled to 0 has no inverse and returns 0.
Vec3 Object::inverse_transform_point(Vec3 world) const {
    Vec3 p = parent_ ? parent_->inverse_transform_point(world) : world;
    Vec3 q = glm::inverse(local_rotation_) * (p - local_position_);
    return Vec3(local_scale_.x != 0 ? q.x / local_scale_.x : 0, local_scale_.y != 0 ? q.y / local_scale_.y : 0,
                local_scale_.z != 0 ? q.z / local_scale_.z : 0);
}

Vec3 Object::transform_direction(Vec3 local) const { return rotation() * local; }

void Object::set_position(Vec3 world) {
    set_local_position(parent_ ? parent_->inverse_transform_point(world) : world);
}

void Object::set_rotation(Quat world) {
    set_local_rotation(parent_ ? glm::normalize(glm::inverse(parent_->rotation()) * world) : world);
}

void Object::set_pose(Vec3 world_pos, Quat world_rot) {
    set_position(world_pos);
    set_rotation(world_rot);
}

void Object::look_at(Vec3 world_target, Vec3 up_hint) {
    Vec3 d = world_target - position();
    // A target this close gives no usable direction, so the rotation is left alone.
    if (glm::length(d) > 1e-6f) set_rotation(look_rotation(d, up_hint));
}

void Object::rotate_euler_deg(Vec3 local_euler) {
    set_local_rotation(glm::normalize(local_rotation_ * euler_deg(local_euler)));
}

namespace {
// Bits, not ==: -0 equals 0 and a NaN equals nothing, so == would stamp a write of the same NaN
// and miss a write of -0 over 0; the bits are what anything made from the pose is made of.
template <class T>
bool same_bits(const T& a, const T& b) {
    return std::memcmp(&a, &b, sizeof(T)) == 0;
}
}  // namespace

// The clock advances before it is copied, so the stamp exceeds any clock value a cache noted
// earlier. Descendants are not stamped, though their world pose moves too.
void Object::touch_pose() { pose_stamp_ = ++rt_->pose_clock_; }

void Object::set_tag(std::string_view tag) {
    if (tag == tag_) return;
    // Runs before the assignment because the old tag is passed from tag_ itself.
    rt_->retag(*this, tag_, tag);
    tag_ = tag;
}

void Object::set_local_position(Vec3 p) {
    if (same_bits(p, local_position_)) return;
    local_position_ = p;
    touch_pose();
}

void Object::set_local_rotation(Quat q) {
    if (same_bits(q, local_rotation_)) return;
    local_rotation_ = q;
    touch_pose();
}

void Object::set_local_scale(Vec3 s) {
    if (same_bits(s, local_scale_)) return;
    local_scale_ = s;
    touch_pose();
}

}  // namespace quellmir::platform::scene
