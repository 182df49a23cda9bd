#pragma once
// Weak handles to scene objects and components: {index, generation} into the runtime's
// tables, so a handle to something destroyed reads as none instead of dangling.
#include <cstdint>
#include <functional>

namespace quellmir::platform::scene {

class Runtime;
class Object;
class Component;

struct Handle {
    uint32_t index = 0;
    uint32_t generation = 0;  // 0 is never issued: a default handle is none
    bool operator==(const Handle&) const = default;
    explicit operator bool() const { return generation != 0; }
};

// A weak reference to a scene object. Copying one while a clone is being made maps a
// reference into the source tree onto the matching object of the copy.
class ObjectRef {
public:
    ObjectRef() = default;
    ObjectRef(std::nullptr_t) {}
    ObjectRef(const Object* o);  // NOLINT: implicit on purpose, fields are assigned objects
    ObjectRef(Runtime* rt, Handle h) : rt_(rt), h_(h) {}
    ObjectRef(const ObjectRef& o);
    ObjectRef& operator=(const ObjectRef& o);

    Object* get() const;
    Object* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }
    bool operator==(const ObjectRef& o) const { return rt_ == o.rt_ && h_ == o.h_; }
    bool operator==(const Object* o) const { return get() == o; }

    // Convenience for optional children: no-op on none.
    void set_active(bool active) const;
    template <class T>
    T* get_component() const;

    Handle handle() const { return h_; }
    Runtime* runtime() const { return rt_; }

private:
    Runtime* rt_ = nullptr;
    Handle h_{};
};

class Component;
// Component to T, or nullptr when it is no T: dynamic_cast's answer, remembered per class
// (defined in component.h).
template <class T>
T* component_cast(Component* c);

// A weak reference to a component of type T (or any component when T is Component).
class ComponentRefBase {
public:
    ComponentRefBase() = default;
    ComponentRefBase(const Component* c);  // NOLINT: implicit on purpose
    ComponentRefBase(const ComponentRefBase& o);
    ComponentRefBase& operator=(const ComponentRefBase& o);
    Component* get_base() const;
    bool operator==(const ComponentRefBase& o) const { return rt_ == o.rt_ && h_ == o.h_; }

protected:
    Runtime* rt_ = nullptr;
    Handle h_{};
};

template <class T>
class Ref : public ComponentRefBase {
public:
    Ref() = default;
    Ref(std::nullptr_t) {}
    Ref(const T* c) : ComponentRefBase(c) {}  // NOLINT: implicit on purpose
    T* get() const { return component_cast<T>(get_base()); }
    T* operator->() const { return get(); }
    explicit operator bool() const { return get() != nullptr; }
};

}  // namespace quellmir::platform::scene

template <>
struct std::hash<quellmir::platform::scene::Handle> {
    size_t operator()(const quellmir::platform::scene::Handle& h) const noexcept {
        return std::hash<uint64_t>{}((static_cast<uint64_t>(h.index) << 32) | h.generation);
    }
};
