#include "platform/physics/world.h"

#include <algorithm>
#include <array>
#include <cassert>
#include <cmath>
#include <cstring>
#include <iterator>
#include <limits>

#include "platform/log/log.h"
#include "platform/physics/terrain_collider.h"

namespace quellmir::platform::physics {
namespace {

constexpr int kMaxCellsPerCollider = 64;  // wider colliders are tested apart from the grid
constexpr int kMaxCellsPerQuery = 4096;   // wider queries walk every collider instead
constexpr float kCoordLimit = 1e8f;       // keeps cell indices inside 32 bits

bool finite(Vec3 v) { return std::isfinite(v.x) && std::isfinite(v.y) && std::isfinite(v.z); }

int32_t cell_index(float v, float cell) {
    // Truncation then a step down for negative fractions is floor inside the clamped range, in a
    // few instructions instead of the library's floor: this runs four times per moving collider
    // twice a step.
    float f = std::clamp(v / cell, -kCoordLimit, kCoordLimit);
    auto i = static_cast<int32_t>(f);
    return i - (f < static_cast<float>(i) ? 1 : 0);
}

// A collider's world shape is made from its own sizes and centre and from the local poses up its
// chain of objects. The poses carry a stamp of the runtime's pose clock (see Object::pose_stamp);
// the collider's own fields are plain public floats, so their bits are kept and compared.
static_assert(sizeof(Vec3) % sizeof(uint32_t) == 0 && sizeof(float) == sizeof(uint32_t),
              "a collider's own inputs are compared a word at a time");

// The fields of a collider besides its centre that its shape is made from, and their words.
std::pair<const void*, size_t> own_size_words(const Collider& c) {
    switch (c.shape()) {
        case Collider::Shape::Sphere: return {&static_cast<const SphereCollider&>(c).radius, 1};
        case Collider::Shape::Capsule: {
            const auto& cp = static_cast<const CapsuleCollider&>(c);
            assert(reinterpret_cast<const char*>(&cp.height) == reinterpret_cast<const char*>(&cp.radius) + sizeof(float) &&
                   "a capsule's radius and height are read as two adjacent words");
            return {&cp.radius, 2};
        }
        case Collider::Shape::Box: return {&static_cast<const BoxCollider&>(c).size, 3};
        case Collider::Shape::Terrain: break;
    }
    return {nullptr, 0};
}

// Bits compared in line, not through memcmp: this runs for every static collider every step,
// and a count known at compile time lets the compiler unroll it.
template <size_t N>
bool same_words(const void* field, const uint32_t* kept) {
    uint32_t w[N];
    std::memcpy(w, field, sizeof w);
    uint32_t diff = 0;
    for (size_t k = 0; k < N; ++k) diff |= w[k] ^ kept[k];
    return diff == 0;
}

bool same_words(const void* field, const uint32_t* kept, size_t n) {
    switch (n) {
        case 1: return same_words<1>(field, kept);
        case 2: return same_words<2>(field, kept);
        case 3: return same_words<3>(field, kept);
        default: return n == 0;
    }
}

// No object up the chain has had its pose or parent changed since the clock read `made_at`.
bool chain_unchanged_since(const scene::Object& o, uint64_t made_at) {
    for (const scene::Object* p = &o; p; p = p->parent())
        if (p->pose_stamp() > made_at) return false;
    return true;
}

int layer_index(int layer) { return (layer >= 0 && layer < kLayerCount) ? layer : 0; }

}  // namespace

template <class T>
uint32_t World::Slots<T>::alloc() {
    if (!free.empty()) {
        uint32_t i = free.back();
        free.pop_back();
        return i;
    }
    items.emplace_back();
    return static_cast<uint32_t>(items.size() - 1);
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Construction and settings

World::World(scene::Runtime& rt) : rt_(rt) {
    for (auto& row : layer_matrix_) row = kAllLayers;
}

World::~World() {
    // The runtime disables every component before its services go, so this only matters
    // when a world is replaced while objects still live.
    for (auto& e : entries_.items)
        if (e.c) {
            e.c->slot_ = -1;
            e.c->world_ = nullptr;
        }
    for (auto& b : bodies_.items)
        if (b.b) {
            b.b->slot_ = -1;
            b.b->world_ = nullptr;
        }
    for (auto* w : wheels_) {
        w->slot_ = -1;
        w->world_ = nullptr;
    }
    for (auto* s : sensors_) {
        s->slot_ = -1;
        s->world_ = nullptr;
    }
}

void World::set_cell_size(float metres) {
    if (!(metres > 0.01f) || !std::isfinite(metres)) {
        log::error("physics: grid cell size must be a positive number of metres; keeping " +
                   std::to_string(cell_));
        return;
    }
    cell_ = metres;
    static_dirty_ = true;
    dynamic_stale_ = true;  // slots may now name other colliders, or cells another size
    mark_dirty();
}

void World::set_layer_collision(int a, int b, bool collide) {
    int ia = layer_index(a), ib = layer_index(b);
    if (collide) {
        layer_matrix_[ia] |= 1u << ib;
        layer_matrix_[ib] |= 1u << ia;
    } else {
        layer_matrix_[ia] &= ~(1u << ib);
        layer_matrix_[ib] &= ~(1u << ia);
    }
}

bool World::layers_collide(int a, int b) const {
    return (layer_matrix_[layer_index(a)] >> layer_index(b)) & 1u;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Registration

int32_t World::resolve_body(const Collider& c) const {
    for (const scene::Object* o = &c.object(); o; o = o->parent())
        for (auto& comp : o->components())
            if (auto* b = scene::component_cast<Body>(comp.get()); b && b->world_ == this && b->slot_ >= 0)
                return b->slot_;
    return -1;
}

Body* World::body_of(const Collider& c) const {
    if (c.world_ != this || c.slot_ < 0) return nullptr;
    int32_t b = entries_.items[static_cast<size_t>(c.slot_)].body;
    return b >= 0 ? bodies_.items[static_cast<size_t>(b)].b : nullptr;
}

void World::add(Collider& c) {
    if (c.slot_ >= 0) return;
    if (&c.object().runtime() != &rt_) {
        log::error("physics: collider on '" + c.object().name + "' belongs to another runtime; not added");
        return;
    }
    if (c.shape() == Collider::Shape::Terrain) static_cast<TerrainCollider&>(c).refresh_bounds();
    uint32_t i = entries_.alloc();
    Entry& e = entries_.items[i];
    e = Entry{};
    e.c = &c;
    e.seq = next_seq();
    c.slot_ = static_cast<int32_t>(i);
    c.seq_ = e.seq;
    c.world_ = this;
    e.body = c.shape() == Collider::Shape::Terrain ? -1 : resolve_body(c);
    if (e.body >= 0) bodies_.items[static_cast<size_t>(e.body)].inertia_dirty = true;
    static_dirty_ = true;
    dynamic_stale_ = true;  // slots may now name other colliders, or cells another size
    mark_dirty();
}

void World::remove(Collider& c) {
    if (c.slot_ < 0 || c.world_ != this) return;
    uint32_t i = static_cast<uint32_t>(c.slot_);
    Entry& e = entries_.items[i];
    uint64_t seq = e.seq;
    int32_t body = e.body;
    if (body >= 0) bodies_.items[static_cast<size_t>(body)].inertia_dirty = true;
    e.c = nullptr;
    e.live = false;
    e.body = -1;
    entries_.free.push_back(i);
    c.slot_ = -1;
    c.world_ = nullptr;
    static_dirty_ = true;
    dynamic_stale_ = true;  // slots may now name other colliders, or cells another size
    mark_dirty();

    // Calls still queued for this update that involve the collider: exits go out now, while
    // it still exists; the others are dropped.
    auto side = [&](uint32_t slot, uint64_t s_seq, Collider*& col, int32_t& b) {
        if (s_seq == seq) {
            col = &c;
            b = body;
            return true;
        }
        if (!valid(slot, s_seq)) return false;
        col = entries_.items[slot].c;
        b = entries_.items[slot].body;
        return true;
    };
    auto exit_pair = [&](const Contact& k) {
        Collider *ca, *cb;
        int32_t ba, bb;
        if (k.heard_a && side(k.ia, k.sa, ca, ba) && side(k.ib, k.sb, cb, bb))
            send(*ca, ba, *cb, Call::TriggerExit);
        if (k.heard_b && side(k.ia, k.sa, ca, ba) && side(k.ib, k.sb, cb, bb))
            send(*cb, bb, *ca, Call::TriggerExit);
    };
    for (size_t k = cursor_; k < events_.size(); ++k) {
        Event& ev = events_[k];
        if (ev.done || (ev.k.sa != seq && ev.k.sb != seq)) continue;
        ev.done = true;
        if (ev.call == Call::TriggerExit) exit_pair(ev.k);
    }
    // Its live contacts end: each side that heard a trigger pair enter hears it exit.
    std::vector<Contact> ended;
    for (auto it = contacts_.begin(); it != contacts_.end();) {
        if (it->sa == seq || it->sb == seq) {
            ended.push_back(*it);
            it = contacts_.erase(it);
        } else {
            ++it;
        }
    }
    for (const Contact& k : ended)
        if (k.trigger) exit_pair(k);
}

void World::add(Body& b) {
    if (b.slot_ >= 0) return;
    if (!(b.mass > 0) || !std::isfinite(b.mass))
        log::error("physics: body on '" + b.object().name + "' needs a positive mass; using 1 kg");
    uint32_t i = bodies_.alloc();
    BodyEntry& be = bodies_.items[i];
    be = BodyEntry{};
    be.b = &b;
    be.seq = next_seq();
    b.slot_ = static_cast<int32_t>(i);
    b.seq_ = be.seq;
    b.world_ = this;
    // Colliders below it now move with it instead of standing still or riding an outer body.
    for (Collider* c : b.object().get_all_in_children<Collider>())
        if (c->world_ == this && c->slot_ >= 0 && c->shape() != Collider::Shape::Terrain)
            entries_.items[static_cast<size_t>(c->slot_)].body = resolve_body(*c);
    static_dirty_ = true;
    dynamic_stale_ = true;  // slots may now name other colliders, or cells another size
    mark_dirty();
}

void World::remove(Body& b) {
    if (b.slot_ < 0 || b.world_ != this) return;
    int32_t slot = b.slot_;
    bodies_.items[static_cast<size_t>(slot)] = BodyEntry{};
    bodies_.free.push_back(static_cast<uint32_t>(slot));
    b.slot_ = -1;
    b.world_ = nullptr;
    for (auto& e : entries_.items)
        if (e.c && e.body == slot) e.body = resolve_body(*e.c);
    static_dirty_ = true;
    dynamic_stale_ = true;  // slots may now name other colliders, or cells another size
    mark_dirty();
}

void World::add(WheelCollider& w) {
    if (w.slot_ >= 0) return;
    w.slot_ = static_cast<int32_t>(wheels_.size());
    w.seq_ = next_seq();
    w.world_ = this;
    wheels_.push_back(&w);
}

void World::remove(WheelCollider& w) {
    if (w.slot_ < 0 || w.world_ != this) return;
    wheels_.erase(std::remove(wheels_.begin(), wheels_.end(), &w), wheels_.end());
    for (size_t i = 0; i < wheels_.size(); ++i) wheels_[i]->slot_ = static_cast<int32_t>(i);
    w.slot_ = -1;
    w.world_ = nullptr;
    w.grounded_ = false;
}

void World::add(Sensor& s) {
    if (s.slot_ >= 0) return;
    s.slot_ = static_cast<int32_t>(sensors_.size());
    s.seq_ = next_seq();
    s.world_ = this;
    s.until_refresh_s_ = 0;  // first refresh at the next physics update
    sensors_.push_back(&s);
}

void World::remove(Sensor& s) {
    if (s.slot_ < 0 || s.world_ != this) return;
    sensors_.erase(std::remove(sensors_.begin(), sensors_.end(), &s), sensors_.end());
    for (size_t i = 0; i < sensors_.size(); ++i) sensors_[i]->slot_ = static_cast<int32_t>(i);
    s.slot_ = -1;
    s.world_ = nullptr;
}

Body* World::body_at(const scene::Object& obj) const {
    for (const scene::Object* o = &obj; o; o = o->parent())
        for (auto& comp : o->components())
            if (auto* b = scene::component_cast<Body>(comp.get()); b && b->world_ == this && b->slot_ >= 0) return b;
    return nullptr;
}

bool World::valid(uint32_t slot, uint64_t seq) const {
    return slot < entries_.items.size() && entries_.items[slot].c && entries_.items[slot].seq == seq;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Shapes and the grid

// Most static colliders (trees, rocks, buildings) never move: while nothing up the chain has a
// pose stamp above the clock its shape was made at, and its own sizes and centre have the bits
// they had, it is that shape again. Making it for every one of them each step was the largest
// part of a step. Colliders on bodies move with them and are made afresh.
// In line: it runs for every static collider every step.
[[gnu::always_inline]] inline bool World::kept_shape_holds(const Entry& e) const {
    if (!e.inputs_kept || e.body >= 0) return false;
    const Collider& c = *e.c;
    static_assert(sizeof c.center == 3 * sizeof(uint32_t), "a centre is three words");
    bool holds = !c.object().is_destroying() && chain_unchanged_since(c.object(), e.made_at) &&
                 same_words<3>(&c.center, e.own_inputs.data()) &&
                 same_words(e.own_size, e.own_inputs.data() + 3, e.own_size_n);
#ifndef NDEBUG
    detail::WorldShape fresh;
    assert((!holds || (detail::make_shape(c, fresh) && detail::bounds(fresh) == e.box)) &&
           "a static collider's shape changed although its inputs did not");
#endif
    return holds;
}

bool World::refresh_entry(Entry& e) {
    Collider& c = *e.c;
    if (c.shape() == Collider::Shape::Terrain) {
        // Builders usually fill the heights after adding the component.
        auto& t = static_cast<TerrainCollider&>(c);
        if (t.bounds_stale()) t.refresh_bounds();
    }
    bool destroying = c.object().is_destroying();
    if (kept_shape_holds(e)) {
        e.layer = layer_index(c.object().layer);
        e.trigger = c.is_trigger;
        return true;
    }
    bool still = !destroying && e.body < 0 && c.shape() != Collider::Shape::Terrain;
    bool ok = !destroying && detail::make_shape(c, e.shape);
    e.inputs_kept = still && ok;
    if (e.inputs_kept) {
        std::memcpy(e.own_inputs.data(), &c.center, sizeof c.center);
        auto [words, n] = own_size_words(c);
        assert(n <= e.own_inputs.size() - 3 && "a collider has more own inputs than its entry keeps");
        std::memcpy(e.own_inputs.data() + 3, words, n * sizeof(uint32_t));
        e.own_size = words;
        e.own_size_n = static_cast<uint8_t>(n);
        e.made_at = rt_.pose_clock();
    }
    if (!ok && !c.object().is_destroying() && !e.warned) {
        e.warned = true;
        if (c.shape() == Collider::Shape::Terrain) {
            auto& t = static_cast<TerrainCollider&>(c);
            log::error("physics: terrain '" + c.object().name +
                       "' needs samples_x * samples_z finite heights (" + std::to_string(t.samples_x) +
                       " x " + std::to_string(t.samples_z) + ", got " + std::to_string(t.heights.size()) +
                       ") and a positive size; it takes no part until fixed");
        } else {
            log::error("physics: collider on '" + c.object().name +
                       "' has a size that is negative or not a number; it takes no part until fixed");
        }
    }
    e.live = ok;
    if (!ok) return false;
    e.box = detail::bounds(e.shape);
    e.layer = layer_index(c.object().layer);
    e.trigger = c.is_trigger;
    return true;
}

void World::refresh_all() {
    static_changes_.clear();
    terrains_.clear();
    dynamic_slots_.clear();
    for (auto& be : bodies_.items) be.colliders.clear();
    for (uint32_t i = 0; i < entries_.items.size(); ++i) {
        Entry& e = entries_.items[i];
        if (!e.c) continue;
        if (kept_shape_holds(e)) {  // the common case, kept apart from the general one
            e.layer = layer_index(e.c->object().layer);
            e.trigger = e.c->is_trigger;
            continue;
        }
        detail::Aabb old = e.box;
        bool was_live = e.live;
        refresh_entry(e);
        if (e.body >= 0) {
            if (e.live) {
                dynamic_slots_.push_back(i);
                bodies_.items[static_cast<size_t>(e.body)].colliders.push_back(i);
            }
        } else if (e.c->shape() == Collider::Shape::Terrain) {
            if (e.live) terrains_.push_back(i);
        } else if (!(old == e.box) || was_live != e.live) {
            static_changes_.push_back({i, old, was_live});
        }
    }
    for (auto& be : bodies_.items)
        if (be.b && be.inertia_dirty) update_inertia(be);
}

uint64_t World::key_of(int32_t ix, int32_t iz) const {
    return (static_cast<uint64_t>(static_cast<uint32_t>(ix)) << 32) | static_cast<uint32_t>(iz);
}

void World::insert_cells(std::vector<CellItem>& out, const detail::Aabb& box, uint32_t slot,
                         bool& big) const {
    // The far sides reach out by the contact skin: two boxes closer than it across a cell line
    // are a pair, and with bare boxes they shared no cell and never met.
    int32_t x0 = cell_index(box.lo.x, cell_), x1 = cell_index(box.hi.x + kContactSkin, cell_);
    int32_t z0 = cell_index(box.lo.z, cell_), z1 = cell_index(box.hi.z + kContactSkin, cell_);
    big = static_cast<int64_t>(x1 - x0 + 1) * (z1 - z0 + 1) > kMaxCellsPerCollider;
    if (big) return;
    for (int32_t x = x0; x <= x1; ++x)
        for (int32_t z = z0; z <= z1; ++z) out.push_back({key_of(x, z), slot});
}

void World::note_first_cell(Entry& e) const {
    e.cell_x0 = cell_index(e.box.lo.x, cell_);
    e.cell_z0 = cell_index(e.box.lo.z, cell_);
    e.cell_x1 = cell_index(e.box.hi.x + kContactSkin, cell_);
    e.cell_z1 = cell_index(e.box.hi.z + kContactSkin, cell_);
}

void World::rebuild_static_grid() {
    static_cells_.clear();
    static_big_.clear();
    for (uint32_t i = 0; i < entries_.items.size(); ++i) {
        Entry& e = entries_.items[i];
        if (!e.c || !e.live || e.body >= 0 || e.c->shape() == Collider::Shape::Terrain) continue;
        bool big;
        insert_cells(static_cells_, e.box, i, big);
        note_first_cell(e);
        if (big) static_big_.push_back(i);
    }
    std::sort(static_cells_.begin(), static_cells_.end());
    static_dirty_ = false;
}

void World::update_static_grid() {
    // A trap's turning arm is a static collider that moves every step; rebuilding and sorting
    // the whole static grid for it cost more than all the contact tests. Only the changed
    // colliders' cells are taken out and put back: the list stays sorted by (cell, slot) and
    // holds each item once, so it is exactly the list a rebuild would make.
    cells_out_.clear();
    cells_in_.clear();
    for (const StaticChange& ch : static_changes_) {
        bool big = false;
        if (ch.was_live) {
            insert_cells(cells_out_, ch.old_box, ch.slot, big);
            if (big) {
                auto at = std::lower_bound(static_big_.begin(), static_big_.end(), ch.slot);
                if (at != static_big_.end() && *at == ch.slot) static_big_.erase(at);
            }
        }
        Entry& e = entries_.items[ch.slot];
        if (e.c && e.live) {
            insert_cells(cells_in_, e.box, ch.slot, big);
            note_first_cell(e);
            if (big) static_big_.insert(std::lower_bound(static_big_.begin(), static_big_.end(), ch.slot), ch.slot);
        }
    }
    std::sort(cells_out_.begin(), cells_out_.end());
    std::sort(cells_in_.begin(), cells_in_.end());
    // A turning arm mostly stays in the cells it was in: only what it left and what it entered
    // change the list, and when that is a few items they are moved in place instead of copying
    // the whole list twice.
    cells_scratch_.clear();
    std::set_difference(cells_out_.begin(), cells_out_.end(), cells_in_.begin(), cells_in_.end(),
                        std::back_inserter(cells_scratch_));
    cells_left_.clear();
    std::set_difference(cells_in_.begin(), cells_in_.end(), cells_out_.begin(), cells_out_.end(),
                        std::back_inserter(cells_left_));
    cells_out_.swap(cells_scratch_);
    cells_in_.swap(cells_left_);
    patch_cells(static_cells_);
#ifndef NDEBUG
    std::vector<CellItem> cells = static_cells_;
    std::vector<uint32_t> big = static_big_;
    rebuild_static_grid();
    assert(cells == static_cells_ && big == static_big_ && "the static grid drifted from a rebuild");
#endif
}

void World::settle_static_grid() {
    if (static_dirty_)
        rebuild_static_grid();
    else if (!static_changes_.empty())
        update_static_grid();
    static_changes_.clear();
}

void World::patch_cells(std::vector<CellItem>& cells) {
    // cells_out_ and cells_in_ are sorted and share no item. When they are a few they are moved
    // in place instead of copying the whole list twice.
    constexpr size_t kInPlace = 16;
    if (cells_out_.size() + cells_in_.size() <= kInPlace) {
        for (const CellItem& item : cells_out_) {
            auto at = std::lower_bound(cells.begin(), cells.end(), item);
            if (at != cells.end() && *at == item) cells.erase(at);
        }
        for (const CellItem& item : cells_in_) cells.insert(std::lower_bound(cells.begin(), cells.end(), item), item);
    } else {
        cells_scratch_.clear();
        std::set_difference(cells.begin(), cells.end(), cells_out_.begin(), cells_out_.end(),
                            std::back_inserter(cells_scratch_));
        cells.clear();
        std::merge(cells_scratch_.begin(), cells_scratch_.end(), cells_in_.begin(), cells_in_.end(),
                   std::back_inserter(cells));
    }
}

void World::full_dynamic_grid() {
    dynamic_stale_ = false;
    dynamic_cells_.clear();
    dynamic_big_.clear();
    gridded_slots_.clear();
    for (uint32_t i : dynamic_slots_) {
        Entry& e = entries_.items[i];
        if (!e.c || !e.live) continue;
        bool big;
        insert_cells(dynamic_cells_, e.box, i, big);
        note_first_cell(e);
        gridded_slots_.push_back(i);
        if (big) dynamic_big_.push_back(i);
    }
    std::sort(dynamic_cells_.begin(), dynamic_cells_.end());
}

void World::rebuild_dynamic_grid(bool pushed_only) {
    // Bodies move a few centimetres a step against cells of metres: from one build to the next
    // almost all keep their cells. Sorting every moving collider's cells twice a step (before the
    // pair search and after the push-out) was a tenth of a crowded step; now only the colliders
    // whose cells changed are taken out and put back, which leaves the list a build would make.
    if (dynamic_stale_ || dynamic_slots_ != gridded_slots_) {
        full_dynamic_grid();
        return;
    }
    cells_out_.clear();
    cells_in_.clear();
    // After the push-out only the pushed bodies' colliders can have changed cells.
    regrid_list_.clear();
    if (pushed_only) {
        for (const BodyEntry& be : bodies_.items)
            if (be.b && be.moved) regrid_list_.insert(regrid_list_.end(), be.colliders.begin(), be.colliders.end());
    }
    for (uint32_t i : pushed_only ? regrid_list_ : dynamic_slots_) {
        Entry& e = entries_.items[i];
        if (!e.c || !e.live) {
            full_dynamic_grid();
            return;
        }
        int32_t x0 = cell_index(e.box.lo.x, cell_), x1 = cell_index(e.box.hi.x + kContactSkin, cell_);
        int32_t z0 = cell_index(e.box.lo.z, cell_), z1 = cell_index(e.box.hi.z + kContactSkin, cell_);
        if (x0 == e.cell_x0 && x1 == e.cell_x1 && z0 == e.cell_z0 && z1 == e.cell_z1) continue;
        auto too_big = [](int32_t a0, int32_t a1, int32_t b0, int32_t b1) {
            return static_cast<int64_t>(a1 - a0 + 1) * (b1 - b0 + 1) > kMaxCellsPerCollider;
        };
        if (too_big(x0, x1, z0, z1) || too_big(e.cell_x0, e.cell_x1, e.cell_z0, e.cell_z1)) {
            full_dynamic_grid();  // the few too wide for the grid keep their own list
            return;
        }
        for (int32_t x = e.cell_x0; x <= e.cell_x1; ++x)
            for (int32_t z = e.cell_z0; z <= e.cell_z1; ++z)
                if (x < x0 || x > x1 || z < z0 || z > z1) cells_out_.push_back({key_of(x, z), i});
        for (int32_t x = x0; x <= x1; ++x)
            for (int32_t z = z0; z <= z1; ++z)
                if (x < e.cell_x0 || x > e.cell_x1 || z < e.cell_z0 || z > e.cell_z1)
                    cells_in_.push_back({key_of(x, z), i});
        e.cell_x0 = x0;
        e.cell_x1 = x1;
        e.cell_z0 = z0;
        e.cell_z1 = z1;
    }
    if (cells_out_.empty() && cells_in_.empty()) return;
    std::sort(cells_out_.begin(), cells_out_.end());
    std::sort(cells_in_.begin(), cells_in_.end());
    patch_cells(dynamic_cells_);
#ifndef NDEBUG
    std::vector<CellItem> cells = dynamic_cells_;
    std::vector<uint32_t> big = dynamic_big_;
    full_dynamic_grid();
    assert(cells == dynamic_cells_ && big == dynamic_big_ && "the dynamic grid drifted from a rebuild");
#endif
}

void World::sync() {
    refresh_all();
    settle_static_grid();
    rebuild_dynamic_grid();
    dirty_ = false;
}

std::optional<detail::Aabb> World::bounds_of(const Collider& c) const {
    if (c.world_ != this || c.slot_ < 0) return std::nullopt;
    const Entry& e = entries_.items[static_cast<size_t>(c.slot_)];
    if (e.c != &c || !e.live) return std::nullopt;
    return e.box;
}

void World::sync_if_dirty() {
    if (dirty_) sync();
}

template <class Fn>
void World::for_cells_of(const detail::Aabb& box, Fn&& fn) const {
    int32_t x0 = cell_index(box.lo.x, cell_), x1 = cell_index(box.hi.x, cell_);
    int32_t z0 = cell_index(box.lo.z, cell_), z1 = cell_index(box.hi.z, cell_);
    if (static_cast<int64_t>(x1 - x0 + 1) * (z1 - z0 + 1) > kMaxCellsPerQuery) {
        for (uint32_t i = 0; i < entries_.items.size(); ++i)
            if (entries_.items[i].c && entries_.items[i].c->shape() != Collider::Shape::Terrain) fn(i);
        return;
    }
    for (int32_t x = x0; x <= x1; ++x)
        for (int32_t z = z0; z <= z1; ++z) {
            uint64_t key = key_of(x, z);
            for (const auto* cells : {&static_cells_, &dynamic_cells_}) {
                auto it = std::lower_bound(cells->begin(), cells->end(), CellItem{key, 0});
                for (; it != cells->end() && it->key == key; ++it) fn(it->slot);
            }
        }
    for (uint32_t i : static_big_) fn(i);
    for (uint32_t i : dynamic_big_) fn(i);
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Broad phase

bool World::pair_allowed(const Entry& a, const Entry& b) const {
    if (a.body < 0 && b.body < 0) return false;  // two static colliders never meet
    if (a.body >= 0 && a.body == b.body) return false;
    return (layer_matrix_[a.layer] >> b.layer) & 1u;
}

void World::find_candidates() {
    candidates_.clear();
    auto consider = [&](uint32_t a, uint32_t b) {
        const Entry& ea = entries_.items[a];
        const Entry& eb = entries_.items[b];
        if (!ea.c || !eb.c || !ea.live || !eb.live) return;
        if (!pair_allowed(ea, eb)) return;
        if (!ea.box.overlaps(eb.box, kContactSkin)) return;
        auto key = [](uint64_t lo, uint64_t hi) { return (lo << 32) | (hi & 0xffffffffu); };
        if (ea.seq < eb.seq)
            candidates_.push_back({key(ea.seq, eb.seq), a, b});
        else
            candidates_.push_back({key(eb.seq, ea.seq), b, a});
    };
    // Two gridded colliders that share several cells meet in each of them; only the first cell
    // they share (the larger of their first columns and rows) takes the pair, so every pair comes
    // once and no sort is needed to drop repeats (that sort was the largest part of a crowded step).
    auto first_shared = [&](uint32_t a, uint32_t b, int32_t ix, int32_t iz) {
        const Entry& ea = entries_.items[a];
        const Entry& eb = entries_.items[b];
        return std::max(ea.cell_x0, eb.cell_x0) == ix && std::max(ea.cell_z0, eb.cell_z0) == iz;
    };
    auto cell_x = [](uint64_t key) { return static_cast<int32_t>(static_cast<uint32_t>(key >> 32)); };
    auto cell_z = [](uint64_t key) { return static_cast<int32_t>(static_cast<uint32_t>(key & 0xffffffffu)); };
    // Moving against moving, cell by cell.
    for (size_t i = 0; i < dynamic_cells_.size();) {
        uint64_t key = dynamic_cells_[i].key;
        int32_t ix = cell_x(key), iz = cell_z(key);
        size_t j = i;
        while (j < dynamic_cells_.size() && dynamic_cells_[j].key == key) ++j;
        for (size_t a = i; a < j; ++a)
            for (size_t b = a + 1; b < j; ++b) {
                uint32_t sa = dynamic_cells_[a].slot, sb = dynamic_cells_[b].slot;
                if (first_shared(sa, sb, ix, iz)) consider(sa, sb);
            }
        i = j;
    }
    // Moving against static: both lists are sorted by cell, so one walk joins them.
    for (size_t i = 0, s = 0; i < dynamic_cells_.size();) {
        uint64_t key = dynamic_cells_[i].key;
        int32_t ix = cell_x(key), iz = cell_z(key);
        size_t j = i;
        while (j < dynamic_cells_.size() && dynamic_cells_[j].key == key) ++j;
        // The static list holds every building part's and tree's cells, most of them far from
        // any moving collider: jump to the cell rather than walk up to it.
        s = static_cast<size_t>(std::lower_bound(static_cells_.begin() + static_cast<std::ptrdiff_t>(s),
                                                 static_cells_.end(), CellItem{key, 0}) -
                                static_cells_.begin());
        for (size_t t = s; t < static_cells_.size() && static_cells_[t].key == key; ++t)
            for (size_t a = i; a < j; ++a) {
                uint32_t sa = dynamic_cells_[a].slot, sb = static_cells_[t].slot;
                if (first_shared(sa, sb, ix, iz)) consider(sa, sb);
            }
        i = j;
    }

    // The few colliders too wide for the grid, and the terrains, meet every moving collider;
    // these lists can name a pair twice, so they are sorted and made unique.
    candidate_keys_.clear();
    auto push = [&](uint32_t a, uint32_t b) {
        if (a == b) return;
        if (a > b) std::swap(a, b);
        candidate_keys_.push_back((static_cast<uint64_t>(a) << 32) | b);
    };
    for (uint32_t big : dynamic_big_) {
        for (uint32_t d : dynamic_slots_) push(big, d);
        for (const CellItem& s : static_cells_) push(big, s.slot);
        for (uint32_t s : static_big_) push(big, s);
    }
    for (uint32_t big : static_big_)
        for (uint32_t d : dynamic_slots_) push(big, d);
    for (uint32_t t : terrains_)
        for (uint32_t d : dynamic_slots_) push(t, d);
    std::sort(candidate_keys_.begin(), candidate_keys_.end());
    candidate_keys_.erase(std::unique(candidate_keys_.begin(), candidate_keys_.end()), candidate_keys_.end());
    for (uint64_t key : candidate_keys_)
        consider(static_cast<uint32_t>(key >> 32), static_cast<uint32_t>(key & 0xffffffffu));

    if (seq_ <= 0xffffffffu) {
        std::sort(candidates_.begin(), candidates_.end());
    } else {
        std::sort(candidates_.begin(), candidates_.end(), [&](const Pair& x, const Pair& y) {
            const Entry &xa = entries_.items[x.a], &xb = entries_.items[x.b];
            const Entry &ya = entries_.items[y.a], &yb = entries_.items[y.b];
            return xa.seq != ya.seq ? xa.seq < ya.seq : xb.seq < yb.seq;
        });
    }
    stats_.candidate_pairs = candidates_.size();
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Bodies and wheels

void World::update_inertia(BodyEntry& be) {
    be.inertia_dirty = false;
    Body& b = *be.b;
    const scene::Object& o = b.object();
    glm::mat3 rt = glm::transpose(glm::mat3_cast(glm::normalize(o.rotation())));
    Vec3 origin = o.position();
    Vec3 lo(std::numeric_limits<float>::max()), hi(-std::numeric_limits<float>::max());
    bool any = false;
    int32_t slot = static_cast<int32_t>(&be - bodies_.items.data());
    for (auto& e : entries_.items) {
        if (!e.c || e.body != slot || e.c->is_trigger) continue;
        if (!refresh_entry(e)) continue;
        Vec3 c = rt * (e.shape.c - origin);
        Vec3 h(0);
        switch (e.shape.kind) {
            case Collider::Shape::Sphere: h = Vec3(e.shape.r); break;
            case Collider::Shape::Capsule: {
                glm::mat3 a = rt;
                for (int i = 0; i < 3; ++i) a[i] = glm::abs(a[i]);
                h = a * Vec3(e.shape.r, e.shape.hs + e.shape.r, e.shape.r);
                break;
            }
            case Collider::Shape::Box: {
                glm::mat3 a = rt * e.shape.axes;
                for (int i = 0; i < 3; ++i) a[i] = glm::abs(a[i]);
                h = a * e.shape.e;
                break;
            }
            case Collider::Shape::Terrain: continue;
        }
        lo = glm::min(lo, c - h);
        hi = glm::max(hi, c + h);
        any = true;
    }
    float m = b.safe_mass();
    if (!any) {
        b.derived_inertia_ = Vec3(0.1f * m);  // a solid ball of half a metre
        return;
    }
    Vec3 s = hi - lo;
    Vec3 inertia(s.y * s.y + s.z * s.z, s.x * s.x + s.z * s.z, s.x * s.x + s.y * s.y);
    b.derived_inertia_ = glm::max(inertia * (m / 12.0f), Vec3(1e-4f * m));
}

void World::update_wheels(double dt_d) {
    if (wheels_.empty()) return;
    float dt = static_cast<float>(dt_d);
    // Wheels share their body's mass when they cancel its skid, so count them per body first.
    std::vector<Body*> body_of_wheel(wheels_.size(), nullptr);
    // A kinematic body is placed by its owner (a networked copy); its wheels only feel for the
    // ground and roll with the body's velocity, so they look right, and push nothing.
    std::vector<Body*> placed_body_of_wheel(wheels_.size(), nullptr);
    std::vector<uint32_t> count(bodies_.items.size(), 0);
    for (size_t i = 0; i < wheels_.size(); ++i) {
        WheelCollider& w = *wheels_[i];
        if (!w.is_live() || w.object().is_destroying()) continue;
        Body* b = body_at(w.object());
        if (!b || !b->is_live()) continue;
        if (b->kinematic) {
            placed_body_of_wheel[i] = b;
            continue;
        }
        body_of_wheel[i] = b;
        ++count[static_cast<size_t>(b->slot_)];
    }
    for (size_t i = 0; i < wheels_.size(); ++i) {
        WheelCollider& w = *wheels_[i];
        Body* b = body_of_wheel[i];
        const scene::Object& wo = w.object();
        float radius = std::max(0.0f, w.radius);
        float travel = std::max(0.0f, w.suspension_distance);
        w.forward_force_ = w.side_force_ = w.suspension_force_ = 0;
        w.grounded_ = false;
        w.compression_ = 0;
        float steer_rad = (std::isfinite(w.steer_angle) ? w.steer_angle : 0.0f) * kDeg2Rad;
        Vec3 mount = wo.position();
        if (Body* pb = placed_body_of_wheel[i]) {
            Quat rot = glm::normalize(pb->object().rotation());
            Vec3 up = rot * Vec3(0, 1, 0);
            float drop = travel;
            w.rpm_ = 0;
            if (auto hit = raycast(mount, -up, travel + radius, w.ground_mask, QueryTriggers::Ignore, pb)) {
                w.grounded_ = true;
                w.hit_ = *hit;
                w.compression_ = std::clamp(travel + radius - hit->distance, 0.0f, travel + radius);
                drop = std::max(0.0f, hit->distance - radius);
                Vec3 heading = rot * (glm::angleAxis(steer_rad, Vec3(0, 1, 0)) * Vec3(0, 0, 1));
                w.rpm_ = glm::dot(pb->point_velocity(hit->point), heading) / std::max(radius, 0.01f) * 60.0f /
                         (2.0f * glm::pi<float>());
            }
            if (!std::isfinite(w.rpm_)) w.rpm_ = 0;
            w.roll_rad_ = std::fmod(w.roll_rad_ + w.rpm_ * (2.0f * glm::pi<float>() / 60.0f) * dt,
                                    2.0f * glm::pi<float>());
            w.drop_ = drop;
            continue;
        }
        if (!b) {
            w.drop_ = travel;
            continue;
        }
        const scene::Object& bo = b->object();
        Quat body_rot = glm::normalize(bo.rotation());
        Vec3 up = body_rot * Vec3(0, 1, 0);
        float reach = travel + radius;
        auto hit = raycast(mount, -up, reach, w.ground_mask, QueryTriggers::Ignore, b);
        float drop = travel;
        if (hit) {
            w.grounded_ = true;
            w.hit_ = *hit;
            w.compression_ = std::clamp(reach - hit->distance, 0.0f, reach);
            drop = std::max(0.0f, hit->distance - radius);

            Vec3 v = b->point_velocity(hit->point);
            float v_up = glm::dot(v, up);
            float fs = std::max(0.0f, w.spring * w.compression_ - w.damper * v_up);
            if (!std::isfinite(fs)) fs = 0;
            w.suspension_force_ = fs;
            b->add_force_at_position(up * fs, mount);

            Vec3 n = hit->normal;
            Vec3 heading = body_rot * (glm::angleAxis(steer_rad, Vec3(0, 1, 0)) * Vec3(0, 0, 1));
            Vec3 fwd = heading - n * glm::dot(heading, n);
            float fl = glm::length(fwd);
            if (fl > 1e-4f && fs > 0) {
                fwd /= fl;
                Vec3 side = glm::cross(n, fwd);  // the wheel's right
                // Gravity will act during this step too: a brake that only cancelled the
                // speed already gained would let a parked car creep down any slope.
                Vec3 v_end = v + (b->use_gravity ? gravity * dt : Vec3(0));
                float v_long = glm::dot(v_end, fwd), v_lat = glm::dot(v_end, side);
                float m_eff =
                    b->safe_mass() / static_cast<float>(std::max(1u, count[static_cast<size_t>(b->slot_)]));
                float drive =
                    (std::isfinite(w.motor_torque) ? w.motor_torque : 0.0f) / std::max(radius, 0.01f);
                float brake = std::max(0.0f, std::isfinite(w.brake_torque) ? w.brake_torque : 0.0f) /
                              std::max(radius, 0.01f);
                // The brake acts on the wheel, so it can hold the car against its own motor:
                // it adds whatever force (up to its limit) stops the wheel's share this step.
                float stop = -v_long * m_eff / dt;
                float f_long = drive + std::clamp(stop - drive, -brake, brake);
                // Sideways grip cancels the skid of the wheel's share of the mass; half of it
                // per step, because all wheels pulling at once also turn the body.
                float f_lat = -v_lat * m_eff / dt * 0.5f;
                float max_long = std::max(0.0f, w.forward_friction) * fs;
                float max_lat = std::max(0.0f, w.sideways_friction) * fs;
                float ql = max_long > 0 ? f_long / max_long : (f_long != 0 ? 1e9f : 0.0f);
                float qs = max_lat > 0 ? f_lat / max_lat : (f_lat != 0 ? 1e9f : 0.0f);
                float over = std::sqrt(ql * ql + qs * qs);
                if (over > 1) {
                    f_long /= over;
                    f_lat /= over;
                }
                w.forward_force_ = f_long;
                w.side_force_ = f_lat;
                b->add_force_at_position(fwd * f_long + side * f_lat, hit->point);
                float spin = glm::dot(v, fwd) / std::max(radius, 0.01f);
                w.rpm_ = spin * 60.0f / (2.0f * glm::pi<float>());
            }
        }
        w.roll_rad_ =
            std::fmod(w.roll_rad_ + w.rpm_ * (2.0f * glm::pi<float>() / 60.0f) * dt, 2.0f * glm::pi<float>());
        w.drop_ = drop;
    }
}

void World::place_wheels() {
    // After the bodies have moved, so a wheel model placed from it in the next step sits
    // where its car now is.
    for (WheelCollider* w : wheels_) {
        const scene::Object& wo = w->object();
        const Body* b = body_at(wo);
        Vec3 up = b ? b->object().up() : wo.up();
        float steer_rad = (std::isfinite(w->steer_angle) ? w->steer_angle : 0.0f) * kDeg2Rad;
        w->pose_pos_ = wo.position() - up * w->drop_;
        w->pose_rot_ = wo.rotation() * glm::angleAxis(steer_rad, Vec3(0, 1, 0)) *
                       glm::angleAxis(w->roll_rad_, Vec3(1, 0, 0));
        w->pose_valid_ = true;
    }
}

void World::integrate(double dt_d) {
    float dt = static_cast<float>(dt_d);
    for (auto& be : bodies_.items) {
        Body* b = be.b;
        if (!b) continue;
        auto clear = [&] { b->force_ = b->torque_ = b->accel_ = b->ang_accel_ = Vec3(0); };
        if (b->kinematic || !b->is_live() || b->object().is_destroying()) {
            clear();
            continue;
        }
        if (!finite(b->velocity) || !finite(b->angular_velocity) || !finite(b->force_) ||
            !finite(b->torque_)) {
            log::error("physics: body on '" + b->object().name +
                       "' had a velocity or force that is not a number; zeroed");
            b->velocity = b->angular_velocity = Vec3(0);
            clear();
        }
        if (be.inertia_dirty) update_inertia(be);
        float m = b->safe_mass();
        Vec3 acc = b->force_ / m + b->accel_ + (b->use_gravity ? gravity : Vec3(0));
        b->velocity += acc * dt;
        if (b->drag > 0) b->velocity /= 1.0f + b->drag * dt;
        if (b->freeze_rotation) {
            b->angular_velocity = Vec3(0);
        } else {
            b->angular_velocity += (b->inverse_inertia_world() * b->torque_ + b->ang_accel_) * dt;
            if (b->angular_drag > 0) b->angular_velocity /= 1.0f + b->angular_drag * dt;
        }
        clear();

        scene::Object& o = b->object();
        Vec3 pos = o.position();
        Quat rot = glm::normalize(o.rotation());
        Vec3 com = o.transform_point(b->center_of_mass);
        Vec3 arm = com - pos;  // from the object's origin to its centre of mass
        com += b->velocity * dt;
        Vec3 w = b->angular_velocity;
        if (glm::dot(w, w) > 0) {
            Quat spin(0, w.x, w.y, w.z);
            Quat next = glm::normalize(rot + (spin * rot) * (0.5f * dt));
            arm = (next * glm::inverse(rot)) * arm;
            o.set_pose(com - arm, next);
        } else {
            o.set_position(com - arm);
        }
    }
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Push-out and contacts

void World::resolve_and_collect(double) {
    next_contacts_.clear();
    std::vector<uint8_t>& moved = moved_;
    std::vector<uint8_t>& moved_next = moved_next_;
    moved.assign(bodies_.items.size(), 0);
    moved_next.assign(bodies_.items.size(), 0);
    for (auto& be : bodies_.items) {
        be.pushed = Vec3(0);
        be.moved = false;
    }

    auto movable = [&](const Entry& e) -> Body* {
        if (e.body < 0) return nullptr;
        Body* b = bodies_.items[static_cast<size_t>(e.body)].b;
        return (b && !b->kinematic && b->is_live()) ? b : nullptr;
    };
    auto shift = [&](int32_t body, Vec3 d) {
        BodyEntry& be = bodies_.items[static_cast<size_t>(body)];
        be.pushed += d;
        be.moved = true;  // its colliders' boxes moved, even when the pushes added up to nothing
        for (uint32_t s : be.colliders) {
            Entry& e = entries_.items[s];
            e.shape.translate(d);
            e.box.lo += d;
            e.box.hi += d;
        }
        moved_next[static_cast<size_t>(body)] = 1;
    };

    for (int round = 0; round < kPushRounds; ++round) {
        bool any = false;
        for (const Pair& p : candidates_) {
            Entry& a = entries_.items[p.a];
            Entry& b = entries_.items[p.b];
            if (a.trigger || b.trigger) continue;
            if (round > 0 && !((a.body >= 0 && moved[static_cast<size_t>(a.body)]) ||
                               (b.body >= 0 && moved[static_cast<size_t>(b.body)])))
                continue;
            detail::Penetration pen;
            if (!detail::penetration(a.shape, b.shape, kContactSkin, pen)) continue;
            if (round == 0) next_contacts_.push_back({a.seq, b.seq, p.a, p.b, false});
            if (pen.depth <= 0) continue;
            Body* ba = movable(a);
            Body* bb = movable(b);
            float wa = ba ? 1.0f / ba->safe_mass() : 0.0f, wb = bb ? 1.0f / bb->safe_mass() : 0.0f;
            if (wa + wb <= 0) continue;
            Vec3 n = pen.normal;  // from a toward b
            float share_a = wa / (wa + wb), share_b = wb / (wa + wb);
            if (ba) shift(a.body, -n * (pen.depth * share_a));
            if (bb) shift(b.body, n * (pen.depth * share_b));
            // Lose the speed that drove them together (no bounce).
            Vec3 va = ba ? ba->velocity : Vec3(0), vb = bb ? bb->velocity : Vec3(0);
            float vn = glm::dot(vb - va, n);
            if (vn < 0) {
                float j = -vn / (wa + wb);
                if (ba) ba->velocity -= n * (j * wa);
                if (bb) bb->velocity += n * (j * wb);
            }
            any = true;
        }
        moved.swap(moved_next);
        std::fill(moved_next.begin(), moved_next.end(), 0);
        if (!any) break;
    }
    bool any_moved = false;
    for (auto& be : bodies_.items) {
        any_moved = any_moved || be.moved;
        if (!be.b || be.pushed == Vec3(0)) continue;
        scene::Object& o = be.b->object();
        o.set_position(o.position() + be.pushed);
    }
    if (any_moved) rebuild_dynamic_grid(true);

    // Solid contacts came in candidate order and trigger contacts follow in it too: two sorted
    // runs, merged rather than sorted.
    size_t solid = next_contacts_.size();
    for (const Pair& p : candidates_) {
        const Entry& a = entries_.items[p.a];
        const Entry& b = entries_.items[p.b];
        if (!a.trigger && !b.trigger) continue;
        detail::Penetration pen;
        if (detail::penetration(a.shape, b.shape, 0, pen) && pen.depth > 0)
            next_contacts_.push_back({a.seq, b.seq, p.a, p.b, true});
    }
    contacts_scratch_.clear();
    std::merge(next_contacts_.begin(), next_contacts_.begin() + static_cast<std::ptrdiff_t>(solid),
               next_contacts_.begin() + static_cast<std::ptrdiff_t>(solid), next_contacts_.end(),
               std::back_inserter(contacts_scratch_));
    next_contacts_.swap(contacts_scratch_);
    assert(std::is_sorted(next_contacts_.begin(), next_contacts_.end()) && "contacts out of order");
}

void World::run_sensors(double dt) {
    for (size_t i = 0; i < sensors_.size(); ++i) {
        Sensor& s = *sensors_[i];
        if (!(s.refresh_hz > 0) || !std::isfinite(s.refresh_hz)) continue;
        if (s.until_refresh_s_ <= 1e-9) {
            s.refresh();
            // Adding the period keeps the phase, so the rate holds whatever the step length.
            double period = 1.0 / s.refresh_hz;
            s.until_refresh_s_ += period;
            if (s.until_refresh_s_ <= 1e-9) s.until_refresh_s_ = period;
        }
        s.until_refresh_s_ -= dt;
    }
}

void World::send(Collider& side, int32_t body_slot, Collider& other, Call call) {
    scene::Object* objects[2] = {&side.object(), nullptr};
    if (body_slot >= 0 && static_cast<size_t>(body_slot) < bodies_.items.size())
        if (Body* b = bodies_.items[static_cast<size_t>(body_slot)].b; b && &b->object() != objects[0])
            objects[1] = &b->object();
    for (scene::Object* o : objects) {
        if (!o || o->is_destroying()) continue;
        // Index loop: a call may add components to this object.
        for (size_t k = 0; k < o->components().size(); ++k) {
            scene::Component* comp = o->components()[k].get();
            if (!comp->hears_contacts() || !comp->is_live()) continue;
            switch (call) {
                case Call::TriggerEnter: comp->on_trigger_enter(other); break;
                case Call::TriggerStay: comp->on_trigger_stay(other); break;
                case Call::TriggerExit: comp->on_trigger_exit(other); break;
                case Call::CollisionStay: comp->on_collision_stay(other); break;
            }
        }
    }
}

World::Contact* World::find_contact(const Contact& k, uint32_t hint) {
    auto same = [&](const Contact& c) { return c.sa == k.sa && c.sb == k.sb && c.trigger == k.trigger; };
    // Contacts are unique, so a match at the hint is the one; it misses only after a call
    // switched a collider off and its contacts were taken out of the list.
    if (hint < contacts_.size() && same(contacts_[hint])) return &contacts_[hint];
    auto it = std::lower_bound(contacts_.begin(), contacts_.end(), k);
    if (it == contacts_.end() || it->sa != k.sa || it->sb != k.sb || it->trigger != k.trigger) return nullptr;
    return &*it;
}

void World::deliver() {
    auto both_valid = [&](const Contact& k) { return valid(k.ia, k.sa) && valid(k.ib, k.sb); };
    auto a_of = [&](const Contact& k) -> Collider& { return *entries_.items[k.ia].c; };
    auto b_of = [&](const Contact& k) -> Collider& { return *entries_.items[k.ib].c; };
    for (cursor_ = 0; cursor_ < events_.size(); ++cursor_) {
        if (events_[cursor_].done) continue;
        events_[cursor_].done = true;
        const Event ev = events_[cursor_];
        const Contact& k = ev.k;
        if (!both_valid(k)) continue;
        // Once an object is being destroyed, only its exits are still reported.
        if (ev.call != Call::TriggerExit &&
            (a_of(k).object().is_destroying() || b_of(k).object().is_destroying()))
            continue;
        // Every call can change the world (switch colliders off, make new ones), so each side
        // is checked again before it is called.
        switch (ev.call) {
            case Call::TriggerExit:
                if (k.heard_a) send(a_of(k), entries_.items[k.ia].body, b_of(k), ev.call);
                if (k.heard_b && both_valid(k)) send(b_of(k), entries_.items[k.ib].body, a_of(k), ev.call);
                break;
            case Call::TriggerEnter: {
                Contact* live = find_contact(k, ev.at);
                if (live && !live->heard_a) {
                    live->heard_a = true;
                    send(a_of(k), entries_.items[k.ia].body, b_of(k), ev.call);
                }
                live = both_valid(k) ? find_contact(k, ev.at) : nullptr;
                if (live && !live->heard_b) {
                    live->heard_b = true;
                    send(b_of(k), entries_.items[k.ib].body, a_of(k), ev.call);
                }
                break;
            }
            case Call::TriggerStay:
            case Call::CollisionStay:
                if (!find_contact(k, ev.at)) break;
                send(a_of(k), entries_.items[k.ia].body, b_of(k), ev.call);
                if (both_valid(k) && find_contact(k, ev.at))
                    send(b_of(k), entries_.items[k.ib].body, a_of(k), ev.call);
                break;
        }
    }
    events_.clear();
    cursor_ = 0;
}

// ---------------------------------------------------------------------------------------------
// [SECTION] The step

void World::physics_update(double step_s) {
    if (!(step_s > 0) || !std::isfinite(step_s)) return;
    ++stats_.steps;
    sync_if_dirty();
    update_wheels(step_s);
    integrate(step_s);
    refresh_all();
    settle_static_grid();
    rebuild_dynamic_grid();
    dirty_ = false;
    find_candidates();
    resolve_and_collect(step_s);
    place_wheels();

    // Old and new contact lists are both sorted: one walk tells ended, new and lasting pairs.
    events_.clear();
    size_t i = 0, j = 0;
    while (i < contacts_.size() || j < next_contacts_.size()) {
        bool take_old =
            j == next_contacts_.size() || (i < contacts_.size() && contacts_[i] < next_contacts_[j]);
        bool take_new =
            i == contacts_.size() || (j < next_contacts_.size() && next_contacts_[j] < contacts_[i]);
        if (take_old) {
            const Contact& k = contacts_[i++];
            if (k.trigger && (k.heard_a || k.heard_b)) events_.push_back({k, Call::TriggerExit});
        } else {
            // Where it will sit in contacts_ once the lists are swapped: deliver looks there first.
            auto at = static_cast<uint32_t>(j);
            Contact& k = next_contacts_[j++];
            if (!take_new) {
                k.heard_a = contacts_[i].heard_a;
                k.heard_b = contacts_[i].heard_b;
                ++i;
            }
            if (k.trigger) {
                if (!k.heard_a || !k.heard_b) events_.push_back({k, Call::TriggerEnter, false, at});
                events_.push_back({k, Call::TriggerStay, false, at});
            } else {
                events_.push_back({k, Call::CollisionStay, false, at});
            }
        }
    }
    contacts_.swap(next_contacts_);
    next_contacts_.clear();

    stats_.colliders = entries_.items.size() - entries_.free.size();
    stats_.bodies = bodies_.items.size() - bodies_.free.size();
    stats_.contacts = contacts_.size();

    run_sensors(step_s);
    deliver();
}

// ---------------------------------------------------------------------------------------------
// [SECTION] Queries

std::optional<RayHit> World::raycast(Vec3 origin, Vec3 direction, float max_distance, uint32_t mask,
                                     QueryTriggers triggers, const Body* ignore) {
    float len = glm::length(direction);
    if (!finite(origin) || !(len > 1e-9f) || !std::isfinite(len) || !(max_distance > 0)) return std::nullopt;
    sync_if_dirty();
    Vec3 d = direction / len;
    max_distance = std::min(max_distance, 1e6f);
    int32_t ignore_slot = (ignore && ignore->world_ == this) ? ignore->slot_ : -2;
    ++stamp_;
    std::optional<RayHit> best;
    auto test = [&](uint32_t slot) {
        Entry& e = entries_.items[slot];
        if (!e.c || !e.live || e.stamp == stamp_) return;
        e.stamp = stamp_;
        if (!(layer_bit(e.layer) & mask)) return;
        if (e.trigger && triggers == QueryTriggers::Ignore) return;
        if (e.body >= 0 && e.body == ignore_slot) return;
        auto h = detail::raycast(e.shape, origin, d, best ? best->distance : max_distance);
        if (h && (!best || h->distance < best->distance)) {
            best = h;
            best->collider = e.c;
        }
    };
    for (uint32_t t : terrains_) test(t);
    for (uint32_t s : static_big_) test(s);
    for (uint32_t s : dynamic_big_) test(s);

    // Walk the grid's cells on the ground plane in the order the ray crosses them; a hit
    // nearer than the current cell's far edge cannot be beaten by a later cell.
    int32_t ix = cell_index(origin.x, cell_), iz = cell_index(origin.z, cell_);
    int step_x = d.x > 0 ? 1 : (d.x < 0 ? -1 : 0), step_z = d.z > 0 ? 1 : (d.z < 0 ? -1 : 0);
    auto boundary = [&](int32_t i, int step, float o, float dc) {
        if (step == 0) return std::numeric_limits<float>::infinity();
        float edge = static_cast<float>(i + (step > 0 ? 1 : 0)) * cell_;
        return std::max(0.0f, (edge - o) / dc);
    };
    float tx = boundary(ix, step_x, origin.x, d.x), tz = boundary(iz, step_z, origin.z, d.z);
    float dtx = step_x ? cell_ / std::abs(d.x) : std::numeric_limits<float>::infinity();
    float dtz = step_z ? cell_ / std::abs(d.z) : std::numeric_limits<float>::infinity();
    int guard = static_cast<int>(std::min(1e6f, 2.0f * max_distance / cell_ + 4.0f));
    while (guard-- > 0) {
        uint64_t key = key_of(ix, iz);
        for (const auto* cells : {&static_cells_, &dynamic_cells_}) {
            auto it = std::lower_bound(cells->begin(), cells->end(), CellItem{key, 0});
            for (; it != cells->end() && it->key == key; ++it) test(it->slot);
        }
        float t_exit = std::min(tx, tz);
        if (best && best->distance <= t_exit) break;
        if (t_exit > max_distance) break;
        if (tx < tz) {
            ix += step_x;
            tx += dtx;
        } else {
            iz += step_z;
            tz += dtz;
        }
    }
    return best;
}

std::vector<Collider*> World::overlap_sphere(Vec3 center, float radius, uint32_t mask,
                                             QueryTriggers triggers) {
    std::vector<Collider*> out;
    if (!finite(center) || !(radius >= 0) || !std::isfinite(radius)) return out;
    sync_if_dirty();
    detail::WorldShape probe;
    probe.kind = Collider::Shape::Sphere;
    probe.c = center;
    probe.r = radius;
    detail::Aabb q{center - Vec3(radius), center + Vec3(radius)};
    ++stamp_;
    std::vector<std::pair<uint64_t, Collider*>> found;
    auto test = [&](uint32_t slot) {
        Entry& e = entries_.items[slot];
        if (!e.c || !e.live || e.stamp == stamp_) return;
        e.stamp = stamp_;
        if (!(layer_bit(e.layer) & mask)) return;
        if (e.trigger && triggers == QueryTriggers::Ignore) return;
        if (!e.box.overlaps(q, 0)) return;
        detail::Penetration pen;
        if (detail::penetration(probe, e.shape, 0, pen) && pen.depth >= 0) found.emplace_back(e.seq, e.c);
    };
    for (uint32_t t : terrains_) test(t);
    for_cells_of(q, test);
    std::sort(found.begin(), found.end(), [](const auto& x, const auto& y) { return x.first < y.first; });
    out.reserve(found.size());
    for (auto& [seq, c] : found) out.push_back(c);
    return out;
}

}  // namespace quellmir::platform::physics
