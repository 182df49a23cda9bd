#pragma once
// A scene object: name, tag, layer, active flag, transform, ordered children and ordered
// components. Objects are owned by their runtime and found through weak handles; destroying
// one takes its children along at the end of the frame.
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/math.h"
#include "platform/scene/component.h"
#include "platform/scene/handles.h"

namespace quellmir::platform::scene {

class Object {
public:
    static constexpr std::string_view kUntagged = "Untagged";

    std::string name;
    int layer = 0;

    Object(const Object&) = delete;
    Object& operator=(const Object&) = delete;
    ~Object();

    // The tag is written only through set_tag, so that the runtime's index of tagged objects
    // (Runtime::tagged) is never stale.
    const std::string& tag() const { return tag_; }
    void set_tag(std::string_view tag);

    Runtime& runtime() const { return *rt_; }
    Handle handle() const { return handle_; }
    ObjectRef ref() const { return ObjectRef(rt_, handle_); }
    bool is_template() const { return template_; }
    bool is_destroying() const { return destroying_; }

    // Active flags. Making an object inactive disables its subtree (on_disable, routines stop);
    // the first activation runs on_create of components that never had it.
    bool active_self() const { return active_self_; }
    bool active_in_hierarchy() const { return active_hier_; }
    void set_active(bool active);

    // Hierarchy.
    Object* parent() const { return parent_; }
    const std::vector<Object*>& children() const { return children_; }
    Object* child(size_t i) const { return i < children_.size() ? children_[i] : nullptr; }
    size_t child_count() const { return children_.size(); }
    Object* find_child(std::string_view child_name) const;  // direct child by name
    bool is_descendant_of(const Object* other) const;
    // Moves this object under `new_parent` (nullptr: the scene root). With keep_world the
    // world pose stays as it was; otherwise the local pose is kept. Re-parenting into its own
    // subtree is refused with a logged message.
    void set_parent(Object* new_parent, bool keep_world = true);
    // Position among the parent's children (0 first; past the end means last). Lists and
    // layouts show children in this order. No-op at the scene root.
    size_t sibling_index() const;
    void set_sibling_index(size_t index);
    Object* root();

    // Transform: local pose relative to the parent, world pose derived from the chain. The
    // local pose is written only through its setters, so that `pose_stamp` is never stale.
    const Vec3& local_position() const { return local_position_; }
    const Quat& local_rotation() const { return local_rotation_; }
    const Vec3& local_scale() const { return local_scale_; }
    void set_local_position(Vec3 p);
    void set_local_rotation(Quat q);
    void set_local_scale(Vec3 s);
    // The runtime's pose clock (see Runtime::pose_clock) when this object's local pose or its
    // parent last changed; a write of the same bits leaves it. Whoever cached something made
    // from a chain of poses at clock t knows it still holds while no object up the chain has a
    // stamp above t: one load per ancestor instead of comparing every pose.
    uint64_t pose_stamp() const { return pose_stamp_; }

    Vec3 position() const;
    Quat rotation() const;
    Vec3 lossy_scale() const;
    void set_position(Vec3 world);
    void set_rotation(Quat world);
    void set_pose(Vec3 world_pos, Quat world_rot);
    Mat4 local_to_world() const;
    Vec3 transform_point(Vec3 local) const;    // local point to world
    Vec3 inverse_transform_point(Vec3 world) const;
    Vec3 transform_direction(Vec3 local) const;  // rotation only
    Vec3 forward() const { return quellmir::forward(rotation()); }
    Vec3 right() const { return quellmir::right(rotation()); }
    Vec3 up() const { return quellmir::up(rotation()); }
    void look_at(Vec3 world_target, Vec3 up_hint = Vec3(0, 1, 0));
    void translate(Vec3 world_delta) { set_position(position() + world_delta); }
    void rotate_euler_deg(Vec3 local_euler);  // applied in local space

    // Components.
    template <class T, class... Args>
    T& add(Args&&... args);
    template <class T>
    T* get() const;
    template <class T>
    std::vector<T*> get_all() const;
    // This object first, then descendants depth first in child order; inactive ones only
    // with include_inactive.
    template <class T>
    T* get_in_children(bool include_inactive = false) const;
    template <class T>
    std::vector<T*> get_all_in_children(bool include_inactive = false) const;
    // This object first, then its ancestors, nearest first.
    template <class T>
    T* get_in_parent() const;
    const std::vector<std::unique_ptr<Component>>& components() const { return components_; }

private:
    friend class Runtime;
    friend class Component;
    Object(Runtime* rt, Handle h, std::string n) : name(std::move(n)), rt_(rt), handle_(h) {}

    Component& attach(std::unique_ptr<Component> c, uint32_t hooks, uint32_t class_id, Component::Copier copier);
    void refresh_hierarchy(bool parent_active);
    template <class T>
    void collect_in_children(std::vector<T*>& out, bool include_inactive, bool first_only) const;

    std::string tag_{kUntagged};
    Runtime* rt_;
    Handle handle_;
    Object* parent_ = nullptr;
    std::vector<Object*> children_;
    std::vector<std::unique_ptr<Component>> components_;
    bool active_self_ = true;
    bool active_hier_ = true;
    bool template_ = false;
    bool destroying_ = false;
    bool swept_ = false;       // collected by the sweep that frees it
    bool persistent_ = false;  // survives scene changes (roots only)
    uint64_t seq_ = 0;         // creation order, for documented search orders
    Vec3 local_position_{0, 0, 0};
    Quat local_rotation_{1, 0, 0, 0};
    Vec3 local_scale_{1, 1, 1};
    uint64_t pose_stamp_ = 0;
    void touch_pose();
};

inline Runtime& Component::runtime() const { return *object_->rt_; }

inline bool Component::is_live() const {
    // Template objects never have active_hier_ set, so this also excludes them.
    return enabled_ && !destroyed_ && object_->active_hier_;
}

inline void Component::refresh_live() { live_ = enabled_ && !destroyed_ && object_->active_hier_; }

template <class T>
constexpr uint32_t hook_bits_of() {
    uint32_t bits = 0;
    // A class that does not declare the hook names it through Component's member type.
    if constexpr (!std::is_same_v<decltype(&T::on_frame), void (Component::*)()>) bits |= kHookFrame;
    if constexpr (!std::is_same_v<decltype(&T::on_physics_step), void (Component::*)()>)
        bits |= kHookPhysics;
    if constexpr (!std::is_same_v<decltype(&T::on_late_frame), void (Component::*)()>) bits |= kHookLate;
    using ContactHook = void (Component::*)(physics::Collider&);
    if constexpr (!std::is_same_v<decltype(&T::on_trigger_enter), ContactHook> ||
                  !std::is_same_v<decltype(&T::on_trigger_stay), ContactHook> ||
                  !std::is_same_v<decltype(&T::on_trigger_exit), ContactHook> ||
                  !std::is_same_v<decltype(&T::on_collision_stay), ContactHook>)
        bits |= kHookContacts;
    return bits;
}

template <class T, class... Args>
T& Object::add(Args&&... args) {
    static_assert(std::is_base_of_v<Component, T>, "add<T>: T must derive from Component");
    static_assert(std::is_copy_constructible_v<T>, "components are cloned by their copy constructor");
    auto c = std::make_unique<T>(std::forward<Args>(args)...);
    Component::Copier copier = [](const Component& src) -> std::unique_ptr<Component> {
        return std::make_unique<T>(static_cast<const T&>(src));
    };
    return static_cast<T&>(attach(std::move(c), hook_bits_of<T>(), detail::component_class<T>(), copier));
}

template <class T>
T* Object::get() const {
    for (auto& c : components_)
        if (auto* t = component_cast<T>(c.get()); t && !c->destroyed_) return t;
    return nullptr;
}

template <class T>
std::vector<T*> Object::get_all() const {
    std::vector<T*> out;
    for (auto& c : components_)
        if (auto* t = component_cast<T>(c.get()); t && !c->destroyed_) out.push_back(t);
    return out;
}

template <class T>
void Object::collect_in_children(std::vector<T*>& out, bool include_inactive, bool first_only) const {
    if (!include_inactive && !active_hier_ && !template_) return;
    for (auto& c : components_) {
        if (auto* t = component_cast<T>(c.get()); t && !c->destroyed_) {
            out.push_back(t);
            if (first_only) return;
        }
    }
    for (Object* ch : children_) {
        ch->collect_in_children(out, include_inactive, first_only);
        if (first_only && !out.empty()) return;
    }
}

template <class T>
T* Object::get_in_children(bool include_inactive) const {
    std::vector<T*> out;
    collect_in_children(out, include_inactive, true);
    return out.empty() ? nullptr : out.front();
}

template <class T>
std::vector<T*> Object::get_all_in_children(bool include_inactive) const {
    std::vector<T*> out;
    collect_in_children(out, include_inactive, false);
    return out;
}

template <class T>
T* Object::get_in_parent() const {
    for (const Object* o = this; o; o = o->parent_)
        if (auto* t = o->get<T>()) return t;
    return nullptr;
}

template <class T>
T* ObjectRef::get_component() const {
    Object* o = get();
    return o ? o->get<T>() : nullptr;
}

}  // namespace quellmir::platform::scene
