#pragma once
// The physics world of one runtime: a scene system that owns no objects, only tables of the
// live colliders, bodies, wheels and sensors, which register themselves when enabled.
//
// One physics update (after every component's on_physics_step), in this order:
//   1. wheels: suspension rays, spring, damper and tyre forces onto their bodies;
//   2. bodies: gravity, accumulated forces and drag integrate velocity, then the pose;
//   3. every collider's shape is read from its object's transform (so objects moved by
//      setting their position collide like bodies do), and the uniform grid is rebuilt;
//   4. solid bodies are pushed out of solid colliders and terrain (a few rounds), losing
//      the velocity that drove them in;
//   5. contacts: trigger overlaps and solid touches are compared with the previous step's;
//   6. sensors due for their automatic refresh re-read their range;
//   7. contact calls to the components of both objects, pair by pair in the order the
//      colliders joined the world (older collider first, its side first): on_trigger_exit,
//      or on_trigger_enter then on_trigger_stay (the entering step counts as a stay), or
//      on_collision_stay.
// A pair takes part only when at least one side moves with a body, their layers collide,
// and they do not move with the same body. Queries (rays, overlaps) see the colliders where
// the last update (or sync) left them; colliders that joined since are synced on demand.
#include <array>
#include <cstdint>
#include <optional>
#include <vector>

#include "platform/physics/body.h"
#include "platform/physics/collider.h"
#include "platform/physics/sensor.h"
#include "platform/physics/shapes.h"
#include "platform/physics/types.h"
#include "platform/physics/wheel_collider.h"
#include "platform/scene/runtime.h"
#include "platform/scene/system.h"

namespace quellmir::platform::physics {

class World : public scene::System {
public:
    // Solid colliders closer than this count as touching: a body pushed out to rest on the
    // ground keeps reporting its contact.
    static constexpr float kContactSkin = 0.01f;
    static constexpr int kPushRounds = 4;

    explicit World(scene::Runtime& rt);
    ~World() override;
    World(const World&) = delete;
    World& operator=(const World&) = delete;

    // The world of a runtime, made on first use.
    static World& of(scene::Runtime& rt) { return rt.service<World>(); }

    Vec3 gravity{0, -9.81f, 0};

    // Edge of a broad-phase grid cell in metres (on the ground plane). About twice the size of
    // the common moving collider is right; colliders wider than 8 cells are tested apart.
    void set_cell_size(float metres);
    float cell_size() const { return cell_; }

    // Which layers touch (contacts only; queries use their own masks). All pairs by default.
    void set_layer_collision(int a, int b, bool collide);
    bool layers_collide(int a, int b) const;

    // Nearest hit along a ray within max_distance against colliders on the mask's layers.
    // A ray that starts inside a collider does not hit that collider. `ignore` skips the
    // colliders that move with that body.
    std::optional<RayHit> raycast(Vec3 origin, Vec3 direction, float max_distance, uint32_t mask = kAllLayers,
                                  QueryTriggers triggers = QueryTriggers::Ignore,
                                  const Body* ignore = nullptr);
    // Colliders that overlap a sphere, in the order they joined the world.
    std::vector<Collider*> overlap_sphere(Vec3 center, float radius, uint32_t mask = kAllLayers,
                                          QueryTriggers triggers = QueryTriggers::Collide);

    // Re-reads every collider's shape and rebuilds the grid now, without stepping.
    void sync();
    // The world bounds this world holds for a collider as of the last update or sync; nothing
    // for a collider it does not hold or cannot use.
    std::optional<detail::Aabb> bounds_of(const Collider& c) const;

    void physics_update(double step_s) override;

    struct Stats {
        size_t colliders = 0;
        size_t bodies = 0;
        size_t candidate_pairs = 0;  // pairs the grid proposed in the last update
        size_t contacts = 0;         // trigger and solid contacts after it
        uint64_t steps = 0;
    };
    const Stats& stats() const { return stats_; }

    // Registration, called by the components themselves.
    void add(Collider& c);
    void remove(Collider& c);
    void add(Body& b);
    void remove(Body& b);
    void add(WheelCollider& w);
    void remove(WheelCollider& w);
    void add(Sensor& s);
    void remove(Sensor& s);
    Body* body_of(const Collider& c) const;
    // The nearest registered body on this object or an ancestor.
    Body* body_at(const scene::Object& o) const;

private:
    struct Entry {
        Collider* c = nullptr;
        uint64_t seq = 0;
        int32_t body = -1;  // slot in bodies_, -1: static
        detail::WorldShape shape;
        detail::Aabb box;
        uint32_t layer = 1;
        bool trigger = false;
        bool live = false;    // usable this step: valid shape, object not being destroyed
        bool warned = false;  // its unusable size was logged once
        uint32_t stamp = 0;   // last query that looked at it
        // Its cells, when it was last put in the grid: columns x0 to x1, rows z0 to z1.
        int32_t cell_x0 = 0, cell_z0 = 0, cell_x1 = -1, cell_z1 = -1;
        // A static collider's `shape` holds while nothing up its chain of objects has a pose stamp
        // above `made_at` and its own sizes and centre have the bits kept here.
        bool inputs_kept = false;
        uint8_t own_size_n = 0;              // words of its sizes (radius, height or size)
        uint64_t made_at = 0;
        const void* own_size = nullptr;  // where those sizes live on the collider
        std::array<uint32_t, 6> own_inputs{};  // its centre, then its sizes
    };
    struct BodyEntry {
        Body* b = nullptr;
        uint64_t seq = 0;
        std::vector<uint32_t> colliders;  // refreshed every update
        Vec3 pushed{0, 0, 0};
        bool moved = false;  // shifted by the push-out of this step
        bool inertia_dirty = true;
        size_t solid_count = 0;
    };
    struct Contact {
        uint64_t sa = 0, sb = 0;  // sequence numbers, sa < sb
        uint32_t ia = 0, ib = 0;  // slots
        bool trigger = false;
        bool heard_a = false, heard_b = false;  // each side has been told of the enter
        bool operator<(const Contact& o) const {
            if (sa != o.sa) return sa < o.sa;
            if (sb != o.sb) return sb < o.sb;
            return trigger < o.trigger;
        }
    };
    enum class Call : uint8_t { TriggerEnter, TriggerStay, TriggerExit, CollisionStay };
    struct Event {
        Contact k;
        Call call;
        bool done = false;
        uint32_t at = UINT32_MAX;  // its place in contacts_ when the update made it
    };
    struct CellItem {
        uint64_t key;
        uint32_t slot;
        bool operator<(const CellItem& o) const { return key != o.key ? key < o.key : slot < o.slot; }
        bool operator==(const CellItem&) const = default;
    };
    template <class T>
    struct Slots {
        std::vector<T> items;
        std::vector<uint32_t> free;
        uint32_t alloc();
    };

    uint64_t next_seq() { return ++seq_; }
    int32_t resolve_body(const Collider& c) const;
    bool kept_shape_holds(const Entry& e) const;
    bool refresh_entry(Entry& e);
    void refresh_all();
    void rebuild_static_grid();
    void update_static_grid();
    void settle_static_grid();
    void rebuild_dynamic_grid(bool pushed_only = false);
    void full_dynamic_grid();
    void patch_cells(std::vector<CellItem>& cells);
    void insert_cells(std::vector<CellItem>& out, const detail::Aabb& box, uint32_t slot, bool& big) const;
    void note_first_cell(Entry& e) const;
    uint64_t key_of(int32_t ix, int32_t iz) const;
    void find_candidates();
    void resolve_and_collect(double dt);
    void update_wheels(double dt);
    void place_wheels();
    void integrate(double dt);
    void update_inertia(BodyEntry& be);
    void run_sensors(double dt);
    void deliver();
    Contact* find_contact(const Contact& k, uint32_t hint);
    // One side of a pair hears about the other: the components of the collider's object, then
    // those of its body's object when that is another object.
    void send(Collider& side, int32_t body_slot, Collider& other, Call call);
    bool valid(uint32_t slot, uint64_t seq) const;
    void mark_dirty() { dirty_ = true; }
    void sync_if_dirty();
    bool pair_allowed(const Entry& a, const Entry& b) const;

    template <class Fn>
    void for_cells_of(const detail::Aabb& box, Fn&& fn) const;

    scene::Runtime& rt_;
    float cell_ = 8.0f;
    uint32_t layer_matrix_[kLayerCount];
    uint64_t seq_ = 0;
    uint32_t stamp_ = 0;

    Slots<Entry> entries_;
    Slots<BodyEntry> bodies_;
    std::vector<WheelCollider*> wheels_;  // in registration order
    std::vector<Sensor*> sensors_;

    std::vector<CellItem> static_cells_, dynamic_cells_;
    std::vector<uint32_t> static_big_, dynamic_big_, terrains_;
    // Static colliders whose bounds or usability changed in the last refresh, with what the
    // static grid still holds for them.
    struct StaticChange {
        uint32_t slot;
        detail::Aabb old_box;
        bool was_live;
    };
    std::vector<StaticChange> static_changes_;
    std::vector<CellItem> cells_out_, cells_in_, cells_scratch_, cells_left_;
    std::vector<uint32_t> dynamic_slots_;
    // The moving colliders the dynamic grid was last built from; while the same ones are live,
    // only those whose cells changed are taken out and put back.
    std::vector<uint32_t> gridded_slots_;
    bool dynamic_stale_ = true;
    std::vector<uint32_t> regrid_list_;
    bool static_dirty_ = true;
    bool dirty_ = true;

    struct Pair {
        // The two sequence numbers (a's below b's), a's in the high half: the order pairs are
        // handled in is the order of these keys, one compare instead of two. Sequence numbers
        // past 32 bits (four billion joins) fall back to comparing the entries' own.
        uint64_t key;
        uint32_t a, b;  // slots
        bool operator<(const Pair& o) const { return key < o.key; }
    };
    std::vector<uint64_t> candidate_keys_;
    std::vector<Pair> candidates_;
    std::vector<Contact> contacts_;  // sorted, as of the last update
    std::vector<Contact> next_contacts_;
    std::vector<Contact> contacts_scratch_;
    std::vector<uint8_t> moved_, moved_next_;  // bodies pushed in this and the next round
    std::vector<Event> events_;  // calls of the update being delivered
    size_t cursor_ = 0;
    Stats stats_;
};

// The world of the runtime whose tick is running.
inline World& world() { return World::of(scene::rt()); }

}  // namespace quellmir::platform::physics
