#pragma once
// The base of every game component. A component belongs to one object; the runtime calls
// its hooks in the tick order of runtime.h. A component is copied with its class's copy
// constructor when its object is cloned, so public fields are all there is to author.
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <type_traits>
#include <vector>

#include "platform/scene/handles.h"

namespace quellmir::platform::physics {
class Collider;
}
namespace quellmir::platform::net {
class Stream;
}

namespace quellmir::platform::scene {

class Routine;

// Which hooks a component class overrides, worked out at compile time by Object::add so
// the runtime only walks the components that have something to do.
enum HookBits : uint32_t {
    kHookFrame = 1u << 0,
    kHookPhysics = 1u << 1,
    kHookLate = 1u << 2,
    kHookContacts = 1u << 3,  // any of the trigger and collision calls
};

class Component {
public:
    Component() = default;
    // Copies carry the authored state only; runtime bookkeeping starts afresh on the copy.
    Component(const Component& o) : enabled_(o.enabled_) {}
    Component& operator=(const Component&) = delete;
    virtual ~Component() = default;

    // Hooks, all optional.
    virtual void on_create() {}
    virtual void on_enable() {}
    virtual void on_disable() {}
    virtual void on_start() {}
    virtual void on_frame() {}
    virtual void on_physics_step() {}
    virtual void on_late_frame() {}
    virtual void on_trigger_enter(physics::Collider&) {}
    virtual void on_trigger_stay(physics::Collider&) {}
    virtual void on_trigger_exit(physics::Collider&) {}
    virtual void on_collision_stay(physics::Collider&) {}
    virtual void on_destroy() {}
    virtual void on_stream(net::Stream&) {}

    Object& object() const { return *object_; }
    inline Runtime& runtime() const;  // defined in object.h

    bool enabled() const { return enabled_; }
    // Enabling or disabling calls on_enable / on_disable when the object is active.
    void set_enabled(bool e);
    // Enabled and on an object that is active in the hierarchy: gets frame, step and contact calls.
    inline bool is_live() const;  // defined in object.h
    bool started() const { return started_; }
    // Whether its class overrides a trigger or collision call; the physics world calls only
    // those (in a crowd most components of a touching pair have nothing to hear).
    bool hears_contacts() const { return (hooks_ & kHookContacts) != 0; }

    // Timers by name. The name is the operation the timer runs. Scheduling a name again adds
    // another timer beside the pending one (a floating bar's earlier hide still fires after a
    // later activation schedules its own); cancel(name) removes every timer of that name. A
    // timer keeps running while its component exists, even on an inactive object or a
    // disabled component.
    void after(std::string_view name, double seconds, std::function<void()> fn);
    void every(std::string_view name, double first_s, double period_s, std::function<void()> fn);
    bool pending(std::string_view name) const;
    void cancel(std::string_view name);
    void cancel_all_timers();

    // Starts a timed routine owned by this component's object: it runs at once until its first
    // wait, and stops for good when the object becomes inactive or is destroyed.
    void start_routine(Routine r);
    void stop_routines();

    Handle handle() const { return handle_; }
    // A small number for this component's own class, given when it is added to an object.
    uint32_t class_id() const { return class_id_; }

private:
    friend class Object;
    friend class Runtime;
    using Copier = std::unique_ptr<Component> (*)(const Component&);

    bool enabled_ = true;
    Object* object_ = nullptr;
    Handle handle_{};
    uint32_t hooks_ = 0;
    uint32_t class_id_ = 0;
    uint64_t seq_ = 0;  // registration order; within one object it is the order of components()
    Copier copier_ = nullptr;
    uint64_t created_frame_ = 0;
    bool created_ = false;   // on_create ran
    bool started_ = false;   // on_start ran
    bool enabled_called_ = false;  // on_enable ran without a matching on_disable
    bool destroyed_ = false;
    bool live_ = false;  // cached is_live(), kept by the runtime so the tick reads one byte
    inline void refresh_live();
};

namespace detail {
uint32_t next_component_class();
template <class T>
uint32_t component_class() {
    static const uint32_t id = next_component_class();
    return id;
}
// Where a T sits inside a component of a given class, by class_id: the looking-up of
// components by type runs many times a frame, and dynamic_cast walked the class tree and
// compared type names on every call. Each thread keeps its own table, so runtimes on
// different threads share nothing.
inline constexpr int32_t kCastUnknown = INT32_MIN;
inline constexpr int32_t kCastNone = INT32_MIN + 1;
template <class T>
std::vector<int32_t>& cast_table() {
    thread_local std::vector<int32_t> table;
    return table;
}
}  // namespace detail

template <class T>
T* component_cast(Component* c) {
    using Plain = std::remove_cv_t<T>;
    if constexpr (std::is_same_v<Plain, Component>) {
        return c;
    } else {
        if (!c) return nullptr;
        uint32_t k = c->class_id();
        if (k == 0) return dynamic_cast<Plain*>(c);
        // A component's class never changes, and it holds one Component base, so the offset
        // dynamic_cast finds for one object of a class holds for every object of it.
        std::vector<int32_t>& table = detail::cast_table<Plain>();
        if (k >= table.size()) table.resize(k + 1, detail::kCastUnknown);
        int32_t& off = table[k];
        if (off == detail::kCastUnknown) {
            auto* t = dynamic_cast<Plain*>(c);
            off = t ? static_cast<int32_t>(reinterpret_cast<char*>(t) - reinterpret_cast<char*>(c))
                    : detail::kCastNone;
        }
        if (off == detail::kCastNone) return nullptr;
        return reinterpret_cast<Plain*>(reinterpret_cast<char*>(c) + off);
    }
}

}  // namespace quellmir::platform::scene
