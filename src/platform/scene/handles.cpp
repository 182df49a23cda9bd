/*
 * Resolves weak references to live pointers and redirects them while a clone is being made. A
 * reference stores a runtime and a handle, and asks the runtime again on each get instead of
 * keeping a pointer. Copying or assigning one goes through remap, which consults the clone map
 * installed for the current thread.
 */
#include "platform/scene/handles.h"

#include "platform/scene/clone_map.h"
#include "platform/scene/runtime.h"

namespace quellmir::platform::scene {

namespace detail {
CloneMap*& active_clone_map() {
    thread_local CloneMap* map = nullptr;
    return map;
}
}  // namespace detail

static Handle remap(const std::unordered_map<Handle, Handle> detail::CloneMap::*table, Runtime* rt, Handle h) {
    detail::CloneMap* m = detail::active_clone_map();
    // Handles from two runtimes can have equal numbers, so the map applies to its own runtime
    // only.
    if (!m || m->rt != rt) return h;
    auto it = (m->*table).find(h);
    return it == (m->*table).end() ? h : it->second;
}

ObjectRef::ObjectRef(const Object* o) {
    if (o) {
        rt_ = &o->runtime();
        h_ = o->handle();
    }
}

ObjectRef::ObjectRef(const ObjectRef& o) : rt_(o.rt_), h_(remap(&detail::CloneMap::objects, o.rt_, o.h_)) {}

ObjectRef& ObjectRef::operator=(const ObjectRef& o) {
    rt_ = o.rt_;
    h_ = remap(&detail::CloneMap::objects, o.rt_, o.h_);
    return *this;
}

Object* ObjectRef::get() const { return rt_ && h_ ? rt_->resolve(h_) : nullptr; }

void ObjectRef::set_active(bool active) const {
    if (Object* o = get()) o->set_active(active);
}

ComponentRefBase::ComponentRefBase(const Component* c) {
    // Component::runtime() dereferences the owning object, so it is not called until the component
    // has a handle.
    if (c && c->handle()) {
        rt_ = &c->runtime();
        h_ = c->handle();
    }
}

ComponentRefBase::ComponentRefBase(const ComponentRefBase& o)
    : rt_(o.rt_), h_(remap(&detail::CloneMap::components, o.rt_, o.h_)) {}

ComponentRefBase& ComponentRefBase::operator=(const ComponentRefBase& o) {
    rt_ = o.rt_;
    h_ = remap(&detail::CloneMap::components, o.rt_, o.h_);
    return *this;
}

Component* ComponentRefBase::get_base() const { return rt_ && h_ ? rt_->resolve_component(h_) : nullptr; }

}  // namespace quellmir::platform::scene
