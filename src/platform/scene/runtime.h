#pragma once
// The scene runtime: owns every object of one peer's world, drives the tick, and holds the
// per-runtime services (systems, singletons, templates, random, render settings).
//
// Order of one tick (Runtime::tick):
//   0. systems' begin_frame (input latches its state)
//   1. systems' receive (network events)
//   2. fixed physics steps of 0.02 s accumulated from the scaled frame time, at most
//      kMaxStepsPerFrame per frame (the rest of the lag is dropped): on_physics_step of every
//      live component in creation order, then systems' physics_update (integration, contacts)
//   3. on_start of components not yet started, then on_frame
//   4. timers and timed routines that are due
//   5. on_late_frame
//   6. deferred destruction, a pending scene change, then systems' end_frame (network send)
// Components created during a tick act from the next tick.
//
// Several runtimes may live in one process (multiplayer tests run one per peer): each tick
// makes its runtime the current one, which is what singletons' In() reads.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <typeindex>
#include <unordered_map>
#include <vector>

#include "platform/math.h"
#include "platform/scene/component.h"
#include "platform/scene/handles.h"
#include "platform/scene/object.h"
#include "platform/scene/random.h"
#include "platform/scene/render_settings.h"
#include "platform/scene/routine.h"
#include "platform/scene/system.h"

namespace quellmir::platform::scene {

using TemplateBuilder = std::function<void(Object& root)>;
using SceneBuilder = std::function<void(Runtime& rt)>;

// Process-wide catalogues of template and scene builders. Content registers here once; each
// runtime builds its own copy of a template the first time it is loaded.
void define_template(const std::string& path, TemplateBuilder builder);
void define_scene(const std::string& name, SceneBuilder builder);
bool has_scene(const std::string& name);
// Every path define_template registered, in byte order (for tools and tests that check all).
std::vector<std::string> template_paths();

class Runtime {
public:
    static constexpr double kFixedStep = 0.02;
    static constexpr int kMaxStepsPerFrame = 8;

    explicit Runtime(uint64_t seed = 0x5eed);
    ~Runtime();
    Runtime(const Runtime&) = delete;
    Runtime& operator=(const Runtime&) = delete;

    // The runtime whose tick is running (or that a Scope names); nullptr when none.
    static Runtime* current();
    class Scope {
    public:
        explicit Scope(Runtime& rt);
        ~Scope();
        Scope(const Scope&) = delete;
        Scope& operator=(const Scope&) = delete;

    private:
        Runtime* prev_;
    };

    // One tick with the given (unscaled) frame time in seconds.
    void tick(double frame_dt);

    // Time.
    double time() const { return clock_ - scene_start_; }      // scaled seconds since the scene started
    double clock() const { return clock_; }                     // scaled seconds since the runtime started
    double unscaled_time() const { return unscaled_clock_; }
    float delta_time() const { return static_cast<float>(in_step_ ? kFixedStep : frame_dt_); }
    float unscaled_delta_time() const { return static_cast<float>(unscaled_dt_); }
    float fixed_step() const { return static_cast<float>(kFixedStep); }
    bool in_physics_step() const { return in_step_; }
    float time_scale() const { return time_scale_; }
    void set_time_scale(float s) { time_scale_ = s < 0 ? 0 : s; }
    uint64_t frame_count() const { return frame_; }
    // Counts every change of a local pose or parent in this runtime; see Object::pose_stamp.
    uint64_t pose_clock() const { return pose_clock_; }

    // Objects. A new object is active, at the scene root unless a parent is given, and a
    // template object when its parent is one.
    Object& create(std::string name, Object* parent = nullptr);
    // Marks an object (and its subtree) for destruction at the end of this frame.
    void destroy(Object* obj);
    void destroy(const ObjectRef& ref) { destroy(ref.get()); }
    void destroy_after(Object* obj, double seconds);
    void destroy(Component* c);
    // Marks a root object to survive scene changes.
    void keep_across_scenes(Object* obj);

    // Clones: the whole tree with every component copied. References between objects and
    // components inside the source tree point into the copy. The copy is never a template.
    Object& clone(const Object& src, Object* parent = nullptr);  // local pose kept under parent
    Object& clone_at(const Object& src, Vec3 world_pos, Quat world_rot, Object* parent = nullptr);

    // Finding (live objects only; templates are never found). Order: creation order.
    Object* find(std::string_view name) const;  // first active object with this name
    Object* find_with_tag(std::string_view tag) const;
    std::vector<Object*> find_all_with_tag(std::string_view tag) const;
    // Every object whose tag is `tag` (not "Untagged", which nearly every object has), in
    // creation order, templates and inactive and destroyed ones included until the sweep frees
    // them: the few that a search by tag needs to look at. Callers filter what they need, and
    // set no tag while they walk it (that changes the list).
    const std::vector<Object*>& tagged(std::string_view tag) const;
    template <class T>
    T* find_component() const;  // first component of T on an active object
    template <class T>
    std::vector<T*> find_components() const;
    const std::vector<Object*>& objects() const { return ordered_; }  // every object, templates too
    // Every live object that has had a Camera attached, templates never, in creation order:
    // the handful that Camera::main looks through instead of the whole scene.
    std::vector<Object*> camera_holders() const;
    Object* resolve(Handle h) const;
    Component* resolve_component(Handle h) const;

    // Templates and resources.
    void add_template(const std::string& path, TemplateBuilder builder);  // this runtime only
    Object* load(const std::string& path);  // nullptr (and a log line) when unknown
    // Every template directly under the folder ("Item" gives "Item/x", not "Item/x/y"),
    // ordered by path in byte order.
    std::vector<Object*> load_all(const std::string& folder);

    // Scenes: the change happens at the end of the current tick; every object that was not
    // kept across scenes is destroyed, scene time restarts, and the scene's builder runs.
    bool load_scene(const std::string& name);
    const std::string& scene_name() const { return scene_name_; }
    // Builds a scene immediately (tests, start-up): same as load_scene at a frame's end.
    void load_scene_now(const std::string& name);

    // Defers on_create and on_enable of everything created while it lives until it ends, so
    // builders can fill fields first, as an editor would have. Nests.
    class Batch {
    public:
        explicit Batch(Runtime& rt) : rt_(rt) { ++rt_.batch_depth_; }
        ~Batch();
        Batch(const Batch&) = delete;
        Batch& operator=(const Batch&) = delete;

    private:
        Runtime& rt_;
    };

    // Systems and services, one per type. service<T>() makes a T on first use (constructed from
    // Runtime& when it can be); install() puts in a chosen implementation of an interface T.
    template <class T>
    T& service();
    template <class T>
    T* find_service() const;
    template <class T>
    T& install(std::unique_ptr<T> impl);

    // Singletons: one component per type, the latest set wins; none once it is destroyed.
    template <class T>
    void set_instance(T* c);
    template <class T>
    T* instance() const;

    Random& random() { return random_; }
    RenderSettings& render_settings() { return render_; }

    // Timers and routines (used through Component).
    void add_timer(Component& owner, std::string_view name, double first_s, double period_s,
                   std::function<void()> fn);
    bool has_timer(const Component& owner, std::string_view name) const;
    void cancel_timer(const Component& owner, std::string_view name);
    void cancel_timers(const Component& owner);
    void start_routine(Component& owner, Routine r);
    void stop_routines(const Object& obj);
    void stop_routines(const Component& owner);
    size_t routine_count() const;

private:
    friend class Object;
    friend class Component;
    friend class ObjectRef;
    friend class ComponentRefBase;
    friend struct WaitFrame;
    friend struct WaitSeconds;

    struct ObjectSlot {
        std::unique_ptr<Object> obj;
        uint32_t generation = 1;
    };
    struct ComponentSlot {
        Component* comp = nullptr;
        uint32_t generation = 1;
    };
    struct Timer {
        Handle owner;
        std::string name;
        double due;
        double period;  // < 0: one shot
        std::function<void()> fn;
        uint64_t seq;
        bool dead = false;
    };
    struct RoutineEntry {
        Routine::handle_type h;
        Handle owner_obj;
        Handle owner_comp;
        bool running = false;
        bool stopped = false;
    };

    Handle alloc_object(std::unique_ptr<Object> obj);
    Handle alloc_component_slot();
    void register_component(Component& c, Handle h);
    void after_attach(Component& c);
    void activate(Component& c);  // on_create (once) and on_enable as needed
    void run_pending_creates();
    void run_starts();
    void run_timers();
    void run_routines();
    void sweep();
    void free_object(Object* o);
    void apply_scene_change();
    void teardown();  // the destructor's work
    void resume(RoutineEntry& e);
    Object& clone_tree(const Object& src, Object* parent, bool world_pose, Vec3 pos, Quat rot);
    Object* build_template(const std::string& path, const TemplateBuilder& b);

    // Object and component tables.
    std::vector<ObjectSlot> objects_;
    std::vector<uint32_t> free_objects_;
    std::vector<ComponentSlot> comps_;
    std::vector<uint32_t> free_comps_;
    std::vector<Object*> ordered_;  // creation order; holes compacted by the sweep
    uint64_t next_seq_ = 1;
    // Objects given a Camera, by creation order; destroyed ones are dropped when next read.
    struct CameraHolder {
        uint64_t seq;
        Handle h;
    };
    mutable std::vector<CameraHolder> camera_holders_;
    // Objects by tag, each list in creation order; kept by Object::set_tag and the sweep.
    std::map<std::string, std::vector<Object*>, std::less<>> by_tag_;
    void retag(Object& o, std::string_view from, std::string_view to);
    // Every component of a live (non-template) object, by its class_id, so that finding the
    // components of a type looks only at the classes that are one: the score table, the map
    // and the cars ask every frame or two, and a walk of every object cost more than their work.
    // Sorted by creation (object, then component) when read; destroyed ones leave in the sweep.
    struct ClassList {
        std::vector<Component*> comps;
        bool sorted = true;
    };
    mutable std::vector<ClassList> by_class_;
    uint64_t next_component_seq_ = 1;
    static bool created_before(const Component& a, const Component& b);
    static void sort_by_creation(std::vector<Component*>& v);
    static Component* first_live(ClassList& list);
    static void append_live(ClassList& list, std::vector<Component*>& out);

    // Hook lists in creation order (nullptr holes until the sweep).
    std::vector<Component*> frame_list_, physics_list_, late_list_;
    std::vector<Component*> start_pending_;
    std::vector<Component*> create_pending_;  // waiting for the end of a Batch
    int batch_depth_ = 0;

    std::vector<Object*> destroy_pending_;
    std::vector<std::pair<double, ObjectRef>> destroy_timed_;
    std::vector<Component*> destroy_components_;

    std::vector<Timer> timers_;
    uint64_t timer_seq_ = 0;
    std::vector<RoutineEntry> routines_;
    std::vector<RoutineEntry> routines_new_;  // started while routines were being resumed
    bool in_routines_ = false;

    std::map<std::string, Handle> templates_;
    std::map<std::string, TemplateBuilder> local_templates_;

    std::string scene_name_;
    std::string next_scene_;

    std::vector<std::pair<std::type_index, std::unique_ptr<void, void (*)(void*)>>> services_;
    std::vector<System*> systems_;
    std::vector<ComponentRefBase> instances_;  // by singleton_slot<T>()

    Random random_;
    RenderSettings render_;

    double clock_ = 0, unscaled_clock_ = 0, scene_start_ = 0, lag_ = 0;
    double frame_dt_ = 0, unscaled_dt_ = 0;
    float time_scale_ = 1;
    bool in_step_ = false;
    uint64_t frame_ = 0;
    uint64_t pose_clock_ = 0;
};

// The runtime of the tick in progress (or of the innermost Scope).
inline Runtime& rt() { return *Runtime::current(); }

// Singleton accessor for `static T* In()`: the instance of the current runtime, or nullptr.
template <class T>
T* instance() {
    Runtime* r = Runtime::current();
    return r ? r->instance<T>() : nullptr;
}

template <class T>
T* Runtime::find_component() const {
    Component* best = nullptr;
    for (uint32_t k = 1; k < by_class_.size(); ++k) {
        ClassList& list = by_class_[k];
        if (list.comps.empty() || !component_cast<T>(list.comps.front())) continue;
        if (Component* c = first_live(list); c && (!best || created_before(*c, *best))) best = c;
    }
    return best ? component_cast<T>(best) : nullptr;
}

template <class T>
std::vector<T*> Runtime::find_components() const {
    std::vector<Component*> found;
    int classes = 0;
    for (uint32_t k = 1; k < by_class_.size(); ++k) {
        ClassList& list = by_class_[k];
        if (list.comps.empty() || !component_cast<T>(list.comps.front())) continue;
        ++classes;
        append_live(list, found);
    }
    if (classes > 1) sort_by_creation(found);
    std::vector<T*> out;
    out.reserve(found.size());
    for (Component* c : found) out.push_back(component_cast<T>(c));
    return out;
}

template <class T>
T* Runtime::find_service() const {
    for (auto& [type, ptr] : services_)
        if (type == std::type_index(typeid(T))) return static_cast<T*>(ptr.get());
    return nullptr;
}

template <class T>
T& Runtime::install(std::unique_ptr<T> impl) {
    T* raw = impl.release();
    auto deleter = [](void* p) { delete static_cast<T*>(p); };
    for (auto& [type, ptr] : services_) {
        if (type == std::type_index(typeid(T))) {
            if constexpr (std::is_base_of_v<System, T>) {
                for (auto& s : systems_)
                    if (s == static_cast<System*>(static_cast<T*>(ptr.get()))) s = raw;
            }
            ptr = std::unique_ptr<void, void (*)(void*)>(raw, deleter);
            return *raw;
        }
    }
    services_.emplace_back(std::type_index(typeid(T)), std::unique_ptr<void, void (*)(void*)>(raw, deleter));
    if constexpr (std::is_base_of_v<System, T>) systems_.push_back(raw);
    return *raw;
}

template <class T>
T& Runtime::service() {
    if (T* t = find_service<T>()) return *t;
    if constexpr (std::is_constructible_v<T, Runtime&>)
        return install(std::make_unique<T>(*this));
    else
        return install(std::make_unique<T>());
}

namespace detail {
// Singletons are read many times a frame (every `In()`), so each type gets a small number at its
// first use and the instances sit in a vector by it: a hashed type lookup cost more than the
// work most callers then did.
size_t next_singleton_slot();
template <class T>
size_t singleton_slot() {
    static const size_t slot = next_singleton_slot();
    return slot;
}
}  // namespace detail

template <class T>
void Runtime::set_instance(T* c) {
    size_t slot = detail::singleton_slot<T>();
    if (instances_.size() <= slot) instances_.resize(slot + 1);
    instances_[slot] = c;
}

template <class T>
T* Runtime::instance() const {
    size_t slot = detail::singleton_slot<T>();
    if (slot >= instances_.size()) return nullptr;
    // set_instance<T> stored a T, and a destroyed one reads as none.
    return static_cast<T*>(instances_[slot].get_base());
}

}  // namespace quellmir::platform::scene

namespace quellmir::platform {
using scene::Component;
using scene::Object;
using scene::ObjectRef;
using scene::Ref;
using scene::Routine;
using scene::Runtime;
using scene::instance;
using scene::next_frame;
using scene::wait_seconds;
}  // namespace quellmir::platform
