#include "content/building_parts.h"

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "platform/net/net_view.h"
#include "platform/physics/collider.h"
#include "platform/scene/camera.h"
#include "platform/scene/runtime.h"
#include "world/Home_Status.h"
#include "world/Scr_Rot.h"
#include "world/Trap_Forwerd.h"
#include "world/Trap_UP.h"
#include "world/trap_contacts.h"

namespace quellmir::content {
namespace {

using ID = TypeGame::ItemID;
using platform::scene::Object;

// [SECTION] The table: sizes in metres in the building's own space, origin on the ground.
struct Box {
    Vec3 center;
    Vec3 size;
};

// A launcher or pusher: the tagged trigger a player enters, and the plate that moves out.
struct Plate {
    Vec3 at;                    // the trap object, in the space of what it hangs from
    Box volume;                 // its trigger, in its own space
    Vec3 plate_at;              // the plate's origin in the trap's space: the face it grows from
    std::vector<size_t> parts;  // "Model" parts that move with the plate
};

struct Building {
    ID id = ID::None;
    std::vector<Box> solids{};      // tagged "Home"
    const char* station = nullptr;  // "Fire" or "Miner": a solid part the crafting check finds
    Box station_box{};
    std::optional<Box> damage{};    // the "Trap_ATK" volume
    std::vector<size_t> spinner{};  // "Model" parts that turn with the spinner
    std::optional<Plate> launcher{};
    std::optional<Plate> pusher{};
    bool pusher_spins = false;    // the pusher hangs from the spinner and turns with it
    std::optional<Vec3> light{};  // a warm point light there
};

// Parts of the catalogue's axe-trap model: 0 base, 1 post, 2.. the blades, then any extras.
std::vector<size_t> blades(size_t n) {
    std::vector<size_t> v;
    for (size_t i = 0; i < n; ++i) v.push_back(2 + i);
    return v;
}

const Box kAxeBase{{0, 0.1f, 0}, {3, 0.2f, 3}};
const Box kAxePost{{0, 1.2f, 0}, {0.2f, 2.2f, 0.2f}};
// Over the base up to head height, where the blades sweep.
const Box kAxeReach{{0, 1.2f, 0}, {2.6f, 2, 2.6f}};

const std::vector<Building>& table() {
    static const std::vector<Building> t = [] {
        std::vector<Building> b;
        b.push_back({.id = ID::Home_Plane, .solids = {{{0, 0.1f, 0}, {4, 0.2f, 4}}}});
        b.push_back({.id = ID::Home_Wall, .solids = {{{0, 1.5f, 0}, {4, 3, 0.25f}}}});
        b.push_back({.id = ID::Home_Bundai, .solids = {{{0, 0.3f, 0}, {4, 0.6f, 4}}}});
        b.push_back({.id = ID::Home_Camfire,
                     .solids = {{{0, 0.1f, 0}, {1, 0.2f, 1}}},
                     .station = "Fire",
                     .station_box = {{0, 0.5f, 0}, {0.6f, 0.8f, 0.6f}},
                     .light = Vec3(0, 0.8f, 0)});
        // One stone blade turning over a plate that cuts whoever stands on it.
        b.push_back(
            {.id = ID::Trap_Axe1, .solids = {kAxeBase, kAxePost}, .damage = kAxeReach, .spinner = blades(1)});
        b.push_back({.id = ID::Home_Miner,
                     .solids = {{{0, 0.6f, 0}, {2, 1.2f, 1.5f}}},
                     .station = "Miner",
                     .station_box = {{0, 1.5f, 0}, {2, 0.6f, 1.5f}}});
        // Spikes: a damage volume and nothing else.
        b.push_back({.id = ID::Home_Trap1,
                     .solids = {{{0, 0.05f, 0}, {3, 0.1f, 3}}},
                     .damage = Box{{0, 0.5f, 0}, {3, 1, 3}}});
        // The launch pad: the red plate (part 1) shoots up and throws the player.
        b.push_back({.id = ID::Home_Trap2,
                     .solids = {{{0, 0.1f, 0}, {2.5f, 0.2f, 2.5f}}},
                     .launcher = Plate{{0, 0.2f, 0}, {{0, 0.3f, 0}, {2, 0.6f, 2}}, {0, 0, 0}, {1}}});
        // The bomb burns whoever stands by it, and its blast plate (part 2) hurls them forward.
        b.push_back(
            {.id = ID::Home_TrapBome,
             .solids = {{{0, 0.35f, 0}, {0.6f, 0.7f, 0.6f}}},
             .damage = Box{{0, 0.6f, 0}, {1.8f, 1.2f, 1.8f}},
             .pusher = Plate{{0, 0, 0}, {{0, 0.75f, 0}, {2.2f, 1.5f, 2.2f}}, {0, 0.35f, 0.35f}, {2}}});
        b.push_back({.id = ID::Home_Door, .solids = {{{0, 1.1f, 0}, {1.2f, 2.2f, 0.15f}}}});
        b.push_back({.id = ID::Home_Tower1,
                     .solids = {{{0, 2.5f, 0}, {2.5f, 5, 2.5f}}, {{0, 5.2f, 0}, {3.2f, 0.4f, 3.2f}}}});
        // Three blades over a wider reach than any other trap.
        b.push_back({.id = ID::Home_Trap4,
                     .solids = {kAxeBase, kAxePost},
                     .damage = Box{{0, 1.2f, 0}, {3.6f, 2, 3.6f}},
                     .spinner = blades(3)});
        // Two blades, and a ram (part 4) on the post that turns with them: each time its slab
        // sweeps over a player the ram lunges and knocks them outward.
        b.push_back({.id = ID::Trap_Axe2,
                     .solids = {kAxeBase, kAxePost},
                     .damage = kAxeReach,
                     .spinner = blades(2),
                     .pusher = Plate{{0, 0, 0}, {{0, 1.2f, 0.75f}, {0.6f, 2, 1.3f}}, {0, 1, 0.15f}, {4}},
                     .pusher_spins = true});
        // Two golden blades over a spring plate (part 4) that throws whoever steps on.
        b.push_back({.id = ID::Trap_Axe3,
                     .solids = {kAxeBase, kAxePost},
                     .damage = kAxeReach,
                     .spinner = blades(2),
                     .launcher = Plate{{0, 0.2f, 0}, {{0, 0.3f, 0}, {2.6f, 0.6f, 2.6f}}, {0, 0, 0}, {4}}});
        b.push_back({.id = ID::Home_Bed1, .solids = {{{0, 0.3f, 0}, {1.2f, 0.6f, 2.2f}}}});
        b.push_back(
            {.id = ID::torch, .solids = {{{0, 0.85f, 0}, {0.2f, 1.7f, 0.2f}}}, .light = Vec3(0, 1.9f, 0)});
        std::sort(b.begin(), b.end(),
                  [](const Building& x, const Building& y) { return to_int(x.id) < to_int(y.id); });
        return b;
    }();
    return t;
}

const Building* find(ID id) {
    for (const Building& b : table())
        if (b.id == id) return &b;
    return nullptr;
}

// [SECTION] Building the parts
void add_box(Object& o, const Box& b, bool trigger) {
    auto& c = o.add<platform::physics::BoxCollider>();
    c.center = b.center;
    c.size = b.size;
    c.is_trigger = trigger;
}

// The catalogue's model parts as built, before any is moved: indices in the table mean these.
std::vector<Object*> model_parts(Object& root) {
    Object* model = root.find_child("Model");
    return model ? model->children() : std::vector<Object*>{};
}

// Moves catalogue parts under `holder`, keeping where they show: the plate's rest scale is set
// first, so the parts' local scale makes up for it.
void take_parts(const std::vector<Object*>& all, Object& holder, const std::vector<size_t>& parts) {
    for (size_t i : parts)
        if (i < all.size()) all[i]->set_parent(&holder, true);
}

template <class Trap>
Object& add_plate(const std::vector<Object*>& parts, Object& hang_from, const Plate& spec, const char* name,
                  const char* tag) {
    auto& rt = hang_from.runtime();
    Object& trap_obj = rt.create(name, &hang_from);
    trap_obj.set_tag(tag);
    trap_obj.set_local_position(spec.at);
    add_box(trap_obj, spec.volume, true);
    Object& plate = rt.create("Plate", &trap_obj);
    plate.set_local_position(spec.plate_at);
    plate.set_local_scale(Trap::kRestScale);
    take_parts(parts, plate, spec.parts);
    auto& trap = trap_obj.add<Trap>();
    trap.trap = &plate;
    return trap_obj;
}

}  // namespace

std::span<const TypeGame::ItemID> building_ids() {
    static const std::vector<ID> ids = [] {
        std::vector<ID> v;
        for (const Building& b : table()) v.push_back(b.id);
        return v;
    }();
    return ids;
}

bool is_building(TypeGame::ItemID id) { return find(id) != nullptr; }

void add_building_parts(Object& root, TypeGame::ItemID id) {
    const Building* spec = find(id);
    if (!spec) return;
    auto& rt = root.runtime();
    const std::vector<Object*> parts = model_parts(root);

    // Solid parts sit on the root beside Home_Status, so whatever touches them finds it there.
    root.set_tag("Home");
    for (const Box& b : spec->solids) add_box(root, b, false);
    auto& home = root.add<Home_Status>();
    auto& view = root.add<platform::net::NetView>();
    view.observed = {&home};  // the stream carries hp and nothing else

    if (spec->station) {
        Object& st = rt.create(spec->station, &root);
        st.set_tag(spec->station);
        add_box(st, spec->station_box, false);
    }
    if (spec->damage) {
        Object& d = rt.create(trap_contacts::kDamageTag, &root);
        d.set_tag(trap_contacts::kDamageTag);
        add_box(d, *spec->damage, true);
    }
    Object* spinner = nullptr;
    if (!spec->spinner.empty()) {
        spinner = &rt.create("Spinner", &root);
        take_parts(parts, *spinner, spec->spinner);
        spinner->add<Scr_Rot>();
    }
    if (spec->launcher)
        add_plate<Trap_UP>(parts, root, *spec->launcher, "Launcher", trap_contacts::kLauncherTag);
    if (spec->pusher) {
        Object& from = spec->pusher_spins && spinner ? *spinner : root;
        add_plate<Trap_Forwerd>(parts, from, *spec->pusher, "Pusher", trap_contacts::kPusherTag);
    }
    if (spec->light) {
        Object& l = rt.create("Light", &root);
        l.set_local_position(*spec->light);
        auto& light = l.add<platform::scene::Light>();
        light.kind = platform::scene::Light::Kind::Point;
        light.intensity = 1.5f;
        light.color = {1.0f, 0.7f, 0.4f};
        light.range = 12;
    }
}

}  // namespace quellmir::content
