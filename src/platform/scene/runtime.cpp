/*
 * Runs one world: it owns objects and components in slot tables, hands out generation-checked
 * handles to them, and advances everything through tick. Builders in process-wide catalogues fill
 * templates and scenes; cloning copies a template's tree, and activation then runs the creation
 * hooks, at once or when the outermost Batch ends. Each tick accumulates scaled time, runs physics
 * steps, starts, frame hooks, timers, routines and late hooks, and only then sweeps. Requests to
 * destroy, cancel or stop merely mark or queue things, because hooks make them while the lists are
 * being walked. The sweep and the ends of the timer and routine passes do the actual removal.
 */
#include "platform/scene/runtime.h"

#include <algorithm>
#include <atomic>
#include <cassert>
#include <cmath>
#include <exception>

#include "platform/log/log.h"
#include "platform/scene/camera.h"
#include "platform/scene/clone_map.h"

namespace quellmir::platform::scene {
namespace {

constexpr double kEps = 1e-9;  // due-time slack: sums of 0.05 s steps drift in the last bits
// Upper bound on resumes of one routine in one frame; run_timers allows four times as many firings
// in total. It keeps a tiny period or wait from holding up the tick without end.
constexpr int kMaxRunsPerFrame = 10000;

// One pointer per thread, so runtimes ticking on different threads do not disturb each other's
// current runtime.
thread_local Runtime* g_current = nullptr;

// A function-local static is built on first use, so content may register from static initialisers
// in other source files whatever order those run in.
std::map<std::string, TemplateBuilder>& template_catalogue() {
    static std::map<std::string, TemplateBuilder> m;
    return m;
}
std::map<std::string, SceneBuilder>& scene_catalogue() {
    static std::map<std::string, SceneBuilder> m;
    return m;
}

// "Item/x" gives "x"; a path without a slash comes back whole.
std::string leaf_name(const std::string& path) {
    auto pos = path.rfind('/');
    return pos == std::string::npos ? path : path.substr(pos + 1);
}

// remove_if keeps the survivors in their relative order, which the creation-ordered lists depend
// on.
template <class V, class Pred>
void erase_if_vec(V& v, Pred p) {
    v.erase(std::remove_if(v.begin(), v.end(), p), v.end());
}

}  // namespace

// Defining a path again replaces the builder, but a runtime that has already built that template
// keeps its built object.
void define_template(const std::string& path, TemplateBuilder builder) {
    template_catalogue()[path] = std::move(builder);
}
void define_scene(const std::string& name, SceneBuilder builder) {
    scene_catalogue()[name] = std::move(builder);
}
bool has_scene(const std::string& name) { return scene_catalogue().count(name) != 0; }
std::vector<std::string> template_paths() {
    std::vector<std::string> out;
    for (const auto& [path, builder] : template_catalogue()) out.push_back(path);
    return out;
}

void Routine::promise_type::unhandled_exception() {
    try {
        // Rethrowing inside the handler is how the exception's type is recovered. Nothing leaves
        // this function, so a failing routine does not unwind through resume into the tick, and
        // the other routines go on.
        throw;
    } catch (const std::exception& e) {
        log::error(std::string("scene: a timed routine failed and was stopped: ") + e.what());
    } catch (...) {
        log::error("scene: a timed routine failed and was stopped");
    }
}

void WaitFrame::await_suspend(Routine::handle_type h) const noexcept {
    auto& p = h.promise();
    p.wait_frame = true;
    // run_routines resumes only when frame_ is greater than this number: a routine that suspends
    // in frame 7, even during its physics steps, continues in frame 8 at the earliest.
    p.suspended_frame = p.rt ? p.rt->frame_ : 0;
}

void WaitSeconds::await_suspend(Routine::handle_type h) const noexcept {
    // Written as a negation so that NaN is caught together with zero and negative waits; all of
    // them become a one-frame wait.
    if (!(seconds > 0)) {
        WaitFrame{}.await_suspend(h);
        return;
    }
    auto& p = h.promise();
    p.wait_frame = false;
    // Counts from the routine's own logical time, not from the clock, so late frames add no drift.
    // A routine at 1.00 waiting 0.05 wakes at 1.05; if the frame that resumes it is at 1.08, its
    // next 0.05 wait still ends at 1.10, not 1.13.
    p.wake_at = p.logical_now + seconds;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Construction, current runtime

Runtime::Runtime(uint64_t seed) : random_(seed) {
    // The first runtime on a thread becomes current even outside a tick, so code that asks for the
    // current runtime works during set-up. Later runtimes leave it alone and take over only
    // through a Scope.
    if (!g_current) g_current = this;
}

Runtime::~Runtime() {
    {
        // Teardown runs hooks that read the current runtime; the scope must end before this
        // runtime stops being current, or it would restore a pointer to a dead runtime.
        Scope scope(*this);
        teardown();
    }
    if (g_current == this) g_current = nullptr;
}

// Objects go first, while services still exist for their hooks to use. The sweep only flags
// routines as stopped, so their coroutine frames are destroyed here explicitly. systems_ holds raw
// pointers into services_ and is therefore emptied before the services are.
void Runtime::teardown() {
    // Roots are enough, since destroy marks the whole subtree. It only marks and queues, so
    // ordered_ does not change during this walk.
    for (Object* o : ordered_)
        if (o && !o->parent_ && !o->destroying_) {
            o->template_ = false;  // templates go too; they never ran a hook, so none runs now
            destroy(o);
        }
    sweep();
    for (auto& e : routines_)
        if (e.h) e.h.destroy();
    for (auto& e : routines_new_)
        if (e.h) e.h.destroy();
    routines_.clear();
    routines_new_.clear();
    timers_.clear();
    systems_.clear();
    while (!services_.empty()) services_.pop_back();  // reverse order of installation
}

Runtime* Runtime::current() { return g_current; }

// Scopes nest: each remembers the runtime it displaced and puts it back, so they must end in
// reverse order of creation.
Runtime::Scope::Scope(Runtime& rt) : prev_(g_current) { g_current = &rt; }
Runtime::Scope::~Scope() { g_current = prev_; }

Runtime::Batch::~Batch() {
    // The depth reaches zero before the pending hooks run; otherwise activate would see an open
    // batch and queue the same components again.
    if (--rt_.batch_depth_ == 0) rt_.run_pending_creates();
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Tables

Handle Runtime::alloc_object(std::unique_ptr<Object> obj) {
    uint32_t index;
    // Freed slots are reused, last freed first. The generation was raised when the slot was freed:
    // if slot 3 was freed at generation 1, its next object gets {3, 2}, and an old handle {3, 1}
    // resolves to nullptr.
    if (!free_objects_.empty()) {
        index = free_objects_.back();
        free_objects_.pop_back();
    } else {
        index = static_cast<uint32_t>(objects_.size());
        objects_.emplace_back();
    }
    Handle h{index, objects_[index].generation};
    obj->handle_ = h;
    objects_[index].obj = std::move(obj);
    return h;
}

// Only reserves a number; register_component later fills in the pointer. clone_tree needs the two
// steps apart so that it can map component handles before any copy exists.
Handle Runtime::alloc_component_slot() {
    uint32_t index;
    if (!free_comps_.empty()) {
        index = free_comps_.back();
        free_comps_.pop_back();
    } else {
        index = static_cast<uint32_t>(comps_.size());
        comps_.emplace_back();
    }
    return Handle{index, comps_[index].generation};
}

// Makes a component resolvable by handle and, unless it belongs to a template, enters it in the
// class, camera and hook lists. No hook runs here; that is left to activate. The object link, hook
// mask and class number must be set beforehand.
void Runtime::register_component(Component& c, Handle h) {
    comps_[h.index].comp = &c;
    c.handle_ = h;
    c.created_frame_ = frame_;
    c.refresh_live();
    // Template components stay out of the lists, so they are neither ticked nor found by type.
    if (c.object_->template_) return;
    c.seq_ = next_component_seq_++;
    if (c.class_id_ != 0) {
        if (by_class_.size() <= c.class_id_) by_class_.resize(c.class_id_ + 1);
        ClassList& list = by_class_[c.class_id_];
        // Appending breaks the order when a component joins an object older than the last entry's:
        // after one on object 5, one added to object 3 belongs in front. The list is only flagged
        // here, and the next read sorts it.
        if (!list.comps.empty() && list.sorted && !created_before(*list.comps.back(), c)) list.sorted = false;
        list.comps.push_back(&c);
    }
    if (component_cast<Camera>(&c)) {
        const Object& o = *c.object_;
        // The list is sorted by the object's creation number, so a second Camera on the same
        // object finds the existing entry and adds none.
        auto at = std::lower_bound(camera_holders_.begin(), camera_holders_.end(), o.seq_,
                                   [](const CameraHolder& x, uint64_t seq) { return x.seq < seq; });
        if (at == camera_holders_.end() || at->seq != o.seq_) camera_holders_.insert(at, {o.seq_, o.handle_});
    }
    if (c.hooks_ & kHookFrame) frame_list_.push_back(&c);
    if (c.hooks_ & kHookPhysics) physics_list_.push_back(&c);
    if (c.hooks_ & kHookLate) late_list_.push_back(&c);
}

Object* Runtime::resolve(Handle h) const {
    // Generation 0 means no object. Slots start at 1 and skip 0 when the counter wraps, so a zero
    // handle cannot match a slot.
    if (h.generation == 0 || h.index >= objects_.size()) return nullptr;
    const ObjectSlot& s = objects_[h.index];
    return s.generation == h.generation ? s.obj.get() : nullptr;
}

Component* Runtime::resolve_component(Handle h) const {
    if (h.generation == 0 || h.index >= comps_.size()) return nullptr;
    const ComponentSlot& s = comps_[h.index];
    return s.generation == h.generation ? s.comp : nullptr;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Creation and activation

Object& Runtime::create(std::string name, Object* parent) {
    // Handles and raw pointers are valid only within their own runtime, so a tree must not span
    // two.
    if (parent && &parent->runtime() != this) {
        log::error("scene: '" + name +
                   "' cannot be created under an object of another runtime; created at the root");
        parent = nullptr;
    }
    auto owned = std::unique_ptr<Object>(new Object(this, {}, std::move(name)));
    Object* o = owned.get();
    alloc_object(std::move(owned));
    // Creation numbers start at 1 and are not reused, which leaves 0 free for the sweep to mark
    // objects being freed.
    o->seq_ = next_seq_++;
    ordered_.push_back(o);
    if (parent) {
        o->parent_ = parent;
        parent->children_.push_back(o);
        o->template_ = parent->template_;
        // Activity is inherited at once, and objects under a template count as inactive, so
        // components attached to them run no hooks.
        o->active_hier_ = parent->active_hier_ && !o->template_;
    }
    return *o;
}

// Activates a newly attached component if its object is active. Otherwise it stays registered
// until activate is called on it later.
void Runtime::after_attach(Component& c) {
    if (c.object_->template_) return;
    if (c.object_->active_hier_) activate(c);
}

// May be called repeatedly: created_ and enabled_called_ ensure on_create runs once and on_enable
// once per enabling. A component queued twice during a batch is therefore harmless.
void Runtime::activate(Component& c) {
    if (c.destroyed_ || c.object_->template_) return;
    if (batch_depth_ > 0) {
        create_pending_.push_back(&c);
        return;
    }
    if (!c.created_) {
        // Set before the hook so that a nested activate cannot run on_create again. Joining
        // start_pending_ first also puts this component's on_start ahead of those for components
        // its on_create adds.
        c.created_ = true;
        start_pending_.push_back(&c);
        c.on_create();
    }
    // Checked after on_create because that hook may have disabled the component or deactivated its
    // object.
    if (c.enabled_ && !c.enabled_called_ && !c.destroyed_ && c.object_->active_hier_) {
        c.enabled_called_ = true;
        c.on_enable();
    }
}

void Runtime::run_pending_creates() {
    // Index loop: on_create may create more, which joins the end of this list or runs at once.
    for (size_t i = 0; i < create_pending_.size(); ++i) {
        // Copied out of the list because a hook may grow it, or empty it by ending a Batch of its
        // own. The checks below are made now, not when queued, since earlier hooks may have
        // changed the component's state.
        Component* c = create_pending_[i];
        if (!c->destroyed_ && c->object_->active_hier_) activate(*c);
    }
    create_pending_.clear();
}

void Runtime::keep_across_scenes(Object* obj) {
    if (!obj) return;
    // The flag goes on the root because a scene change looks only at roots, so keeping a child
    // keeps its whole tree.
    obj->root()->persistent_ = true;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Clones and templates

Object& Runtime::clone(const Object& src, Object* parent) { return clone_tree(src, parent, false, {}, {}); }

Object& Runtime::clone_at(const Object& src, Vec3 world_pos, Quat world_rot, Object* parent) {
    return clone_tree(src, parent, true, world_pos, world_rot);
}

// Copies a tree in three passes, so that references inside the source can be redirected to the
// copy while components are being copied. The Batch holds back on_create and on_enable until the
// tree is complete and placed; unless an outer batch is open, they have run by the time the caller
// gets the object.
Object& Runtime::clone_tree(const Object& src, Object* parent, bool world_pose, Vec3 pos, Quat rot) {
    Batch batch(*this);
    detail::CloneMap map;
    map.rt = this;
    std::vector<std::pair<const Object*, Object*>> pairs;

    // Pass 1: the object tree, so every reference target exists before any component is copied.
    auto make = [&](auto& self, const Object& s, Object* p) -> Object* {
        Object& o = create(s.name, p);
        o.set_tag(s.tag());
        o.layer = s.layer;
        o.set_local_position(s.local_position());
        o.set_local_rotation(s.local_rotation());
        o.set_local_scale(s.local_scale());
        o.active_self_ = s.active_self_;
        o.template_ = false;
        o.active_hier_ = false;  // settled below, which also activates components
        map.objects[s.handle_] = o.handle_;
        pairs.emplace_back(&s, &o);
        for (Object* ch : s.children_) self(self, *ch, &o);
        return &o;
    };
    // Built without a parent and attached only after the copy. The walk over the source's children
    // then cannot run into the new tree, even when the parent lies inside the source.
    Object* root = make(make, src, nullptr);

    // Pass 2: reserve component handles so component references map too.
    std::vector<Handle> reserved;
    for (auto& [s, d] : pairs)
        for (auto& c : s->components_) {
            if (c->destroyed_) continue;
            Handle h = alloc_component_slot();
            // Until its copy is registered, a reserved handle resolves to nullptr.
            comps_[h.index].comp = nullptr;
            map.components[c->handle_] = h;
            reserved.push_back(h);
        }

    // Pass 3: copy components with the map active.
    struct MapGuard {
        explicit MapGuard(detail::CloneMap* m) : prev(detail::active_clone_map()) {
            detail::active_clone_map() = m;
        }
        ~MapGuard() { detail::active_clone_map() = prev; }
        detail::CloneMap* prev;
    };
    {
        MapGuard guard(&map);
        // Walks the same pairs with the same skip of destroyed components as the second pass, so
        // the k-th copy gets the k-th reserved handle. A change to one loop's filter must be made
        // in both.
        size_t k = 0;
        for (auto& [s, d] : pairs)
            for (auto& c : s->components_) {
                if (c->destroyed_) continue;
                std::unique_ptr<Component> copy = c->copier_(*c);
                // These fields are filled in before register_component, which reads the object,
                // the hook mask and the class number to pick its lists.
                copy->object_ = d;
                copy->hooks_ = c->hooks_;
                copy->class_id_ = c->class_id_;
                copy->copier_ = c->copier_;
                Component& ref = *copy;
                d->components_.push_back(std::move(copy));
                register_component(ref, reserved[k++]);
            }
    }

    if (parent) {
        root->parent_ = parent;
        parent->children_.push_back(root);
    }
    if (world_pose) root->set_pose(pos, rot);
    root->refresh_hierarchy(parent ? parent->active_hier_ : true);
    return *root;
}

Object* Runtime::build_template(const std::string& path, const TemplateBuilder& b) {
    Object& root = create(leaf_name(path));
    // Set before the builder runs, so the children and components it adds are treated as template
    // parts and run no hooks.
    root.template_ = true;
    root.active_hier_ = false;
    // Recorded before the builder runs: if the builder loads its own path, it gets this partly
    // built root instead of recursing without end.
    templates_[path] = root.handle_;
    b(root);
    return &root;
}

void Runtime::add_template(const std::string& path, TemplateBuilder builder) {
    local_templates_[path] = std::move(builder);
}

// Looks first for an already built template, then for this runtime's own builders, then in the
// process-wide catalogue. A local builder thus hides a catalogue entry with the same path, but not
// a template that has already been built.
Object* Runtime::load(const std::string& path) {
    if (auto it = templates_.find(path); it != templates_.end())
        if (Object* o = resolve(it->second)) return o;
    if (auto it = local_templates_.find(path); it != local_templates_.end())
        return build_template(path, it->second);
    if (auto it = template_catalogue().find(path); it != template_catalogue().end())
        return build_template(path, it->second);
    log::error("scene: no template at resource path '" + path + "'");
    return nullptr;
}

std::vector<Object*> Runtime::load_all(const std::string& folder) {
    // The slash keeps folder "Item" from matching "Items/x".
    std::string prefix = folder + "/";
    // Paths are gathered before anything is loaded, because load runs builders that may register
    // more templates and so change the maps being walked.
    std::vector<std::string> paths;
    auto collect = [&](const auto& m) {
        for (auto& [path, b] : m)
            if (path.size() > prefix.size() && path.compare(0, prefix.size(), prefix) == 0 &&
                path.find('/', prefix.size()) == std::string::npos)
                paths.push_back(path);
    };
    collect(template_catalogue());
    collect(local_templates_);
    std::sort(paths.begin(), paths.end());
    // A path may be in both catalogues; sorting puts the two side by side so that it is loaded
    // once.
    paths.erase(std::unique(paths.begin(), paths.end()), paths.end());
    std::vector<Object*> out;
    for (auto& p : paths)
        if (Object* o = load(p)) out.push_back(o);
    return out;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Finding

Object* Runtime::find(std::string_view name) const {
    for (Object* o : ordered_)
        if (!o->template_ && o->active_hier_ && o->name == name) return o;
    return nullptr;
}

const std::vector<Object*>& Runtime::tagged(std::string_view tag) const {
    // Gives callers a valid empty list to refer to when no object has had the tag.
    static const std::vector<Object*> none;
    auto it = by_tag_.find(tag);
    return it == by_tag_.end() ? none : it->second;
}

// Moves an object between tag lists, using its creation number to find its place by binary search.
// With 2, 5 and 9 in the list, object 7 goes in before 9. The number must still be intact, so the
// sweep calls this before zeroing it.
void Runtime::retag(Object& o, std::string_view from, std::string_view to) {
    auto seq_below = [](const Object* a, uint64_t seq) { return a->seq_ < seq; };
    if (from != Object::kUntagged)
        if (auto it = by_tag_.find(from); it != by_tag_.end()) {
            auto& list = it->second;
            auto at = std::lower_bound(list.begin(), list.end(), o.seq_, seq_below);
            if (at != list.end() && *at == &o) list.erase(at);
        }
    if (to == Object::kUntagged) return;
    auto it = by_tag_.find(to);
    if (it == by_tag_.end()) it = by_tag_.emplace(std::string(to), std::vector<Object*>{}).first;
    auto& list = it->second;
    list.insert(std::lower_bound(list.begin(), list.end(), o.seq_, seq_below), &o);
}

Object* Runtime::find_with_tag(std::string_view tag) const {
    bool untagged = tag == Object::kUntagged;  // the index leaves those out
    for (Object* o : untagged ? ordered_ : tagged(tag))
        if (!o->template_ && o->active_hier_ && (!untagged || o->tag() == tag)) return o;
    return nullptr;
}

// The object's creation number decides first: component 10 on object 3 comes before component 4 on
// object 5. Component numbers only order components of the same object.
bool Runtime::created_before(const Component& a, const Component& b) {
    const Object& oa = *a.object_;
    const Object& ob = *b.object_;
    if (oa.seq_ != ob.seq_) return oa.seq_ < ob.seq_;
    return a.seq_ < b.seq_;
}

void Runtime::sort_by_creation(std::vector<Component*>& v) {
    std::sort(v.begin(), v.end(), [](const Component* a, const Component* b) { return created_before(*a, *b); });
}

Component* Runtime::first_live(ClassList& list) {
    if (!list.sorted) {
        sort_by_creation(list.comps);
        list.sorted = true;
    }
    // Skips inactive objects and components that are finished but not yet swept. enabled_ is not
    // looked at, so a disabled component on an active object is still found.
    for (Component* c : list.comps)
        if (c->object_->active_hier_ && !c->destroyed_) return c;
    return nullptr;
}

void Runtime::append_live(ClassList& list, std::vector<Component*>& out) {
    if (!list.sorted) {
        sort_by_creation(list.comps);
        list.sorted = true;
    }
    for (Component* c : list.comps)
        if (c->object_->active_hier_ && !c->destroyed_) out.push_back(c);
}

// The numbers are shared by the whole process, and the atomic gives distinct ones even when two
// threads first use different types at once.
uint32_t detail::next_component_class() {
    // 0 stays free: a component that never went through Object::add has no class number.
    static std::atomic<uint32_t> next{1};
    return next++;
}

size_t detail::next_singleton_slot() {
    static std::atomic<size_t> next{0};
    return next++;
}

std::vector<Object*> Runtime::camera_holders() const {
    std::vector<Object*> out;
    size_t kept = 0;
    for (const CameraHolder& h : camera_holders_) {
        Object* o = resolve(h.h);
        if (!o) continue;
        // Compacts in place while reading: kept cannot pass the read position, so no unread entry
        // is overwritten. With the second of three holders gone, the third moves to index 1 and
        // the list shrinks to 2.
        camera_holders_[kept++] = h;
        out.push_back(o);
    }
    camera_holders_.resize(kept);
    return out;
}

std::vector<Object*> Runtime::find_all_with_tag(std::string_view tag) const {
    std::vector<Object*> out;
    bool untagged = tag == Object::kUntagged;
    for (Object* o : untagged ? ordered_ : tagged(tag))
        if (!o->template_ && o->active_hier_ && (!untagged || o->tag() == tag)) out.push_back(o);
    return out;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Destruction

void Runtime::destroy(Object* obj) {
    if (!obj || obj->destroying_) return;
    if (obj->template_) {
        log::error("scene: template '" + obj->name + "' cannot be destroyed; destroy its clones instead");
        return;
    }
    std::vector<Object*> stack{obj};
    while (!stack.empty()) {
        Object* o = stack.back();
        stack.pop_back();
        // The whole subtree is marked at once, so a later destroy of a descendant does nothing.
        // Hooks and freeing wait for the sweep, and pointers stay usable until then.
        o->destroying_ = true;
        for (Object* c : o->children_) stack.push_back(c);
    }
    destroy_pending_.push_back(obj);
}

void Runtime::destroy_after(Object* obj, double seconds) {
    if (!obj) return;
    // Measured on the scaled clock, so a time scale of zero holds the countdown. A reference is
    // stored because the object may go before its time comes.
    destroy_timed_.emplace_back(clock_ + seconds, obj->ref());
}

void Runtime::destroy(Component* c) {
    if (!c || c->destroyed_ || c->object_->template_) return;
    destroy_components_.push_back(c);
}

// Finishes and frees all that was marked. Hooks come first, in rounds; then raw pointers leave
// every list; last, slots and memory are released. Freeing any earlier would leave hooks and lists
// with dangling pointers.
void Runtime::sweep() {
    if (!destroy_timed_.empty()) {
        std::vector<std::pair<double, ObjectRef>> keep;
        auto due = std::move(destroy_timed_);
        destroy_timed_.clear();
        for (auto& [t, ref] : due) {
            if (t <= clock_ + kEps)
                destroy(ref.get());
            else if (ref)
                keep.emplace_back(t, ref);
        }
        destroy_timed_.insert(destroy_timed_.end(), keep.begin(), keep.end());
    }
    if (destroy_pending_.empty() && destroy_components_.empty()) return;

    // Ends one component's life once. on_disable runs only if on_enable did, and on_destroy only
    // after on_create, so template components end silently. destroyed_ is set after the hooks,
    // which can therefore still look the component up.
    auto finish = [&](Component& c) {
        if (c.destroyed_) return;
        if (c.enabled_called_) {
            c.enabled_called_ = false;
            c.on_disable();
        }
        if (c.created_) c.on_destroy();
        c.destroyed_ = true;
        c.live_ = false;
        stop_routines(c);
    };

    std::vector<Object*> dead_objects;
    std::vector<Component*> dead_components;
    // on_destroy may destroy more; keep going until nothing is pending (bounded).
    for (int round = 0; round < 64 && (!destroy_pending_.empty() || !destroy_components_.empty()); ++round) {
        // The queue is taken out first, so requests made by the hooks go into an empty queue for
        // the next round instead of growing the one being walked.
        auto comps = std::move(destroy_components_);
        destroy_components_.clear();
        for (Component* c : comps) {
            if (c->destroyed_ || c->object_->destroying_) continue;  // its object handles it
            finish(*c);
            dead_components.push_back(c);
        }
        auto roots = std::move(destroy_pending_);
        destroy_pending_.clear();
        for (Object* root : roots) {
            std::vector<Object*> order;  // pre-order
            std::vector<Object*> stack{root};
            while (!stack.empty()) {
                Object* o = stack.back();
                stack.pop_back();
                // A child destroyed on its own before its parent was is a root of its own and
                // inside the parent's subtree: freeing it twice would hand its slot out twice.
                if (o->swept_) continue;
                o->swept_ = true;
                order.push_back(o);
                // Pushed in reverse so that the first child is popped first, which gives parents
                // before children and siblings in list order.
                for (auto it = o->children_.rbegin(); it != o->children_.rend(); ++it) stack.push_back(*it);
            }
            for (Object* o : order) {
                stop_routines(*o);
                // An index loop, because a hook may add components to this object and reallocate
                // the vector.
                for (size_t i = 0; i < o->components_.size(); ++i) finish(*o->components_[i]);
            }
            dead_objects.insert(dead_objects.end(), order.begin(), order.end());
        }
    }
    if (!destroy_pending_.empty() || !destroy_components_.empty())
        log::error("scene: destruction kept destroying more objects; the rest waits for the next frame");

    // Drop every raw pointer before anything is freed.
    auto gone = [](Component* c) { return c->destroyed_; };
    erase_if_vec(frame_list_, gone);
    erase_if_vec(physics_list_, gone);
    erase_if_vec(late_list_, gone);
    erase_if_vec(start_pending_, gone);
    erase_if_vec(create_pending_, gone);
    {
        // Collects the distinct classes that lost a component, so only their lists are filtered
        // and not those of every type.
        std::vector<uint32_t> classes;
        auto note = [&classes](const Component& c) {
            if (c.class_id_ != 0 && std::find(classes.begin(), classes.end(), c.class_id_) == classes.end())
                classes.push_back(c.class_id_);
        };
        for (Component* c : dead_components) note(*c);
        for (Object* o : dead_objects)
            for (auto& c : o->components_) note(*c);
        for (uint32_t k : classes)
            if (k < by_class_.size()) erase_if_vec(by_class_[k].comps, gone);
    }
    bool any_object = !dead_objects.empty();
    if (any_object) {
        // Out of the tag index while their creation numbers still place them in its lists.
        for (Object* o : dead_objects) retag(*o, o->tag_, Object::kUntagged);
        for (Object* o : dead_objects) o->seq_ = 0;  // marks "being freed" for the compaction below
        erase_if_vec(ordered_, [](Object* o) { return o->seq_ == 0; });
    }

    // Components destroyed on their own go before whole objects. If the object died in a later
    // round, its component has already left components_ here, so free_object does not release the
    // slot a second time.
    for (Component* c : dead_components) {
        Object* o = c->object_;
        comps_[c->handle_.index].comp = nullptr;
        if (++comps_[c->handle_.index].generation == 0) comps_[c->handle_.index].generation = 1;
        free_comps_.push_back(c->handle_.index);
        erase_if_vec(o->components_, [c](const std::unique_ptr<Component>& p) { return p.get() == c; });
    }
    // Detach roots of dead subtrees from live parents, then free.
    for (Object* o : dead_objects)
        if (o->parent_ && o->parent_->seq_ != 0) {
            auto& sib = o->parent_->children_;
            sib.erase(std::remove(sib.begin(), sib.end(), o), sib.end());
        }
    for (Object* o : dead_objects) free_object(o);
}

void Runtime::free_object(Object* o) {
    for (auto& c : o->components_) {
        ComponentSlot& s = comps_[c->handle_.index];
        s.comp = nullptr;
        if (++s.generation == 0) s.generation = 1;
        free_comps_.push_back(c->handle_.index);
    }
    ObjectSlot& s = objects_[o->handle_.index];
    // Copied because the object holding the handle is deleted by the reset below.
    uint32_t index = o->handle_.index;
    if (++s.generation == 0) s.generation = 1;
    s.obj.reset();
    free_objects_.push_back(index);
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Scenes

bool Runtime::load_scene(const std::string& name) {
    if (!has_scene(name)) {
        log::error("scene: no scene named '" + name + "'; staying in '" + scene_name_ + "'");
        return false;
    }
    // Only the name is stored, so when several scenes are requested in one tick the last one wins.
    next_scene_ = name;
    return true;
}

void Runtime::load_scene_now(const std::string& name) {
    if (load_scene(name)) apply_scene_change();
}

void Runtime::apply_scene_change() {
    // Cleared before any hook or builder runs, so a scene they request is kept for the end of a
    // later tick instead of being lost.
    std::string name = std::move(next_scene_);
    next_scene_.clear();
    Scope scope(*this);
    for (Object* o : ordered_)
        if (!o->parent_ && !o->template_ && !o->persistent_) destroy(o);
    sweep();
    scene_start_ = clock_;
    scene_name_ = name;
    // Declared after the scope and so destroyed before it: the hooks held back during the build
    // still run with this runtime as the current one.
    Batch batch(*this);
    scene_catalogue().at(name)(*this);
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Timers

void Runtime::add_timer(Component& owner, std::string_view name, double first_s, double period_s,
                        std::function<void()> fn) {
    // A negative period means one shot, so only periods from zero up have to be finite.
    if (!std::isfinite(first_s) || (period_s >= 0 && !std::isfinite(period_s))) {
        log::error("scene: timer '" + std::string(name) + "' needs finite times; not scheduled");
        return;
    }
    // A negative delay counts as zero. With zero delay, a timer added by another timer's callback
    // is due at once and fires in the same pass.
    timers_.push_back(Timer{owner.handle_, std::string(name), clock_ + std::max(0.0, first_s), period_s,
                            std::move(fn), timer_seq_++});
}

bool Runtime::has_timer(const Component& owner, std::string_view name) const {
    for (auto& t : timers_)
        if (!t.dead && t.owner == owner.handle_ && t.name == name) return true;
    return false;
}

void Runtime::cancel_timer(const Component& owner, std::string_view name) {
    // Only marked, since this may be called from a callback while run_timers is working; erasing
    // would shift the entries under it.
    for (auto& t : timers_)
        if (t.owner == owner.handle_ && t.name == name) t.dead = true;
}

void Runtime::cancel_timers(const Component& owner) {
    for (auto& t : timers_)
        if (t.owner == owner.handle_) t.dead = true;
}

void Runtime::run_timers() {
    // Earliest due first, ties in scheduling order; a repeating timer adds its period to its
    // due time, so it keeps phase and fires as often at 30 frames per second as at 144.
    for (int runs = 0; runs < kMaxRunsPerFrame * 4; ++runs) {
        // The earliest timer is searched for anew before each firing, because the last callback
        // may have added or cancelled timers.
        size_t best = timers_.size();
        for (size_t i = 0; i < timers_.size(); ++i) {
            const Timer& t = timers_[i];
            if (t.dead || t.due > clock_ + kEps) continue;
            if (best == timers_.size() || t.due < timers_[best].due ||
                (t.due == timers_[best].due && t.seq < timers_[best].seq))
                best = i;
        }
        if (best == timers_.size()) break;
        Timer& t = timers_[best];
        // Timers are not removed when their owner dies; they are dropped here, unfired, once they
        // come due.
        if (!resolve_component(t.owner)) {
            t.dead = true;
            continue;
        }
        std::function<void()> fn = t.fn;  // the vector may grow while it runs
        // The next due time or the dead mark is settled before the callback runs. A one-shot may
        // thus schedule itself again under the same name, and a repeating timer that cancels
        // itself stays cancelled. With period 0.05 and a clock going from 0 to 0.1, it fires for
        // 0.05 and 0.10 in one pass and is next due at 0.15.
        if (t.period < 0)
            t.dead = true;
        else if (t.period > 0)
            t.due += t.period;
        else
            t.due = clock_ + 1e-6;  // a zero period runs once a frame
        if (fn) fn();
    }
    erase_if_vec(timers_, [](const Timer& t) { return t.dead; });
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Timed routines

void Runtime::resume(RoutineEntry& e) {
    e.running = true;
    e.h.resume();
    e.running = false;
}

void Runtime::start_routine(Component& owner, Routine r) {
    // Ownership of the coroutine frame passes to this function, so every path below must either
    // destroy the handle or queue it.
    auto h = r.release();
    if (!h) return;
    Object& obj = *owner.object_;
    if (obj.template_ || !obj.active_hier_ || owner.destroyed_) {
        log::error("scene: a routine cannot start on '" + obj.name +
                   "', which is inactive; activate it first");
        h.destroy();
        return;
    }
    // Set before the first resume, because the wait operations read both fields.
    h.promise().rt = this;
    h.promise().logical_now = clock_;
    RoutineEntry e{h, obj.handle_, owner.handle_};
    resume(e);  // runs until its first wait, like a plain call
    // Looked up again by handle, since the routine's first stretch may have deactivated its
    // object.
    Object* o = resolve(e.owner_obj);
    if (h.done() || !o || !o->active_hier_ || e.stopped) {
        h.destroy();
        return;
    }
    (in_routines_ ? routines_new_ : routines_).push_back(e);
}

// Only flags the entries. The routine being stopped may be the one now executing, and its frame
// cannot be destroyed from inside; run_routines does that after its walk.
void Runtime::stop_routines(const Object& obj) {
    for (auto* list : {&routines_, &routines_new_})
        for (auto& e : *list)
            if (e.owner_obj == obj.handle_) e.stopped = true;
}

void Runtime::stop_routines(const Component& owner) {
    for (auto* list : {&routines_, &routines_new_})
        for (auto& e : *list)
            if (e.owner_comp == owner.handle_) e.stopped = true;
}

size_t Runtime::routine_count() const {
    size_t n = 0;
    for (auto& e : routines_) n += !e.stopped;
    for (auto& e : routines_new_) n += !e.stopped;
    return n;
}

void Runtime::run_routines() {
    // While this is set, new routines go to routines_new_, so routines_ does not reallocate and
    // the entry reference held across resume stays valid.
    in_routines_ = true;
    for (size_t i = 0; i < routines_.size(); ++i) {
        // One routine may go through several waits in a frame: with a 0.05 s frame, a loop waiting
        // 0.01 s is resumed about five times.
        for (int k = 0; k < kMaxRunsPerFrame; ++k) {
            RoutineEntry& e = routines_[i];
            Object* o = resolve(e.owner_obj);
            // An inactive object ends its routines for good; reactivating it does not continue
            // them.
            if (e.stopped || !o || !o->active_hier_ || !resolve_component(e.owner_comp)) {
                e.stopped = true;
                break;
            }
            auto& p = e.h.promise();
            if (p.wait_frame) {
                if (frame_ <= p.suspended_frame) break;
                p.logical_now = clock_;
            } else {
                if (p.wake_at > clock_ + kEps) break;
                // Logical time moves to the planned wake time, not the clock, so the next wait
                // continues from there.
                p.logical_now = p.wake_at;
            }
            resume(e);
            if (e.h.done()) {
                e.stopped = true;
                break;
            }
        }
    }
    in_routines_ = false;
    // The handles are the only link to the coroutine frames, so the frames are destroyed before
    // the entries are erased.
    for (auto& e : routines_)
        if (e.stopped) e.h.destroy();
    erase_if_vec(routines_, [](const RoutineEntry& e) { return e.stopped; });
    // Routines started during the walk have already run to their first wait; they join the main
    // list for the next pass.
    for (auto& e : routines_new_) {
        if (e.stopped)
            e.h.destroy();
        else
            routines_.push_back(e);
    }
    routines_new_.clear();
}

// ---------------------------------------------------------------------------------------------
// [SECTION] The tick

void Runtime::run_starts() {
    std::vector<Component*> still;
    // on_start may create components, which join the end of this list during the loop. They carry
    // the current frame number, so they are carried over and start in a later tick.
    for (size_t i = 0; i < start_pending_.size(); ++i) {
        Component* c = start_pending_[i];
        if (c->destroyed_ || c->started_) continue;
        if (c->created_frame_ >= frame_ || !c->is_live()) {
            still.push_back(c);
            continue;
        }
        // Set before the hook, so a nested pass would not start the component twice.
        c->started_ = true;
        c->on_start();
    }
    start_pending_.swap(still);
}

void Runtime::tick(double frame_dt) {
    Scope scope(*this);
    if (!std::isfinite(frame_dt) || frame_dt < 0) frame_dt = 0;
    // Raised first, so components created between ticks carry an older number and may start in
    // this tick.
    ++frame_;
    unscaled_dt_ = frame_dt;
    frame_dt_ = frame_dt * time_scale_;
    clock_ += frame_dt_;
    unscaled_clock_ += frame_dt;

    // Index loops over systems and hook lists throughout the tick, because a call may install a
    // system or attach a component and so reallocate the vector.
    for (size_t i = 0; i < systems_.size(); ++i) systems_[i]->begin_frame(frame_dt);
    for (size_t i = 0; i < systems_.size(); ++i) systems_[i]->receive();

    // 2. Fixed physics steps.
    lag_ += frame_dt_;
    int steps = 0;
    // Leftover time carries over: a 0.05 s frame takes two steps and leaves 0.01, and the next
    // such frame has 0.06 and takes three. At most 8 steps, or 0.16 s, run in one frame.
    while (lag_ + kEps >= kFixedStep && steps < kMaxStepsPerFrame) {
        lag_ -= kFixedStep;
        ++steps;
        // Components must have started before their first physics step. A frame too short for a
        // step gets its starts from the call further down.
        if (steps == 1) run_starts();
        // While set, delta_time returns the fixed step instead of the frame time.
        in_step_ = true;
        for (size_t i = 0; i < physics_list_.size(); ++i) {
            Component* c = physics_list_[i];
            assert(c->live_ == c->is_live() && "stale live flag");
            if (c->started_ && c->live_) c->on_physics_step();
        }
        for (size_t i = 0; i < systems_.size(); ++i) systems_[i]->physics_update(kFixedStep);
        in_step_ = false;
    }
    if (lag_ >= kFixedStep) lag_ = 0;  // too far behind: drop the rest rather than spiral
    // The slack lets a step run when the lag is a hair under 0.02, which leaves a tiny negative
    // rest.
    if (lag_ < 0) lag_ = 0;

    // 3. Start, then frame.
    run_starts();
    for (size_t i = 0; i < frame_list_.size(); ++i) {
        Component* c = frame_list_[i];
        assert(c->live_ == c->is_live() && "stale live flag");
        if (c->started_ && c->live_) c->on_frame();
    }

    // 4. Timers and routines.
    run_timers();
    run_routines();

    // 5. Late frame.
    for (size_t i = 0; i < late_list_.size(); ++i) {
        Component* c = late_list_[i];
        assert(c->live_ == c->is_live() && "stale live flag");
        if (c->started_ && c->live_) c->on_late_frame();
    }

    // 6. Destruction, scene change, send.
    sweep();
    if (!next_scene_.empty()) apply_scene_change();
    for (size_t i = 0; i < systems_.size(); ++i) systems_[i]->end_frame();
}

}  // namespace quellmir::platform::scene
