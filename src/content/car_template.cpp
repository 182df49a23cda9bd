/*
 * Assembles the drivable car and its hit effect as templates, and binds the two driving keys. The
 * root carries the physics body, the networked state and the scripts, while whatever needs its own
 * position or tag hangs below it as a child. CarDrive is the hub: the wheel and effect helpers
 * append to its lists, so it has to be on the root before they run. define_car_templates registers
 * everything by path, and define_car_keys is a separate step on an Input.
 */
#include "content/car_template.h"

#include <array>
#include <string>

#include "content/item_catalogue.h"
#include "content/layers.h"
#include "items/Item_Data.h"
#include "models/models.h"
#include "models/vehicle_models.h"
#include "platform/audio/audio_source.h"
#include "platform/input/input.h"
#include "platform/net/net_view.h"
#include "platform/physics/body.h"
#include "platform/physics/collider.h"
#include "platform/physics/wheel_collider.h"
#include "platform/render/mesh_renderer.h"
#include "platform/render/particle_system.h"
#include "world/CarDrive.h"
#include "world/Car_Status.h"
#include "world/EngineSound.h"
#include "world/WheelVisual.h"
#include "world/car_contacts.h"

namespace quellmir::content {

using platform::Object;
namespace physics = platform::physics;
using platform::render::ParticleSystem;
using ID = TypeGame::ItemID;

namespace {

// The item's own description, so the car reads its health from the same row the catalogue
// shows (and a change of the row changes both).
void add_item_data(Object& root) {
    auto& data = root.add<Item_Data>();
    const ItemRow* row = find_item_row(ID::Car0);
    // Without a catalogue row the component stays on the root with its default values, and the
    // rest of the car is still built.
    if (!row) return;
    data.item_ID = row->id;
    data.item_Type = row->type;
    data.item_Anim = row->anim;
    data.item_name = row->name;
    data.item_detail = row->detail;
    data.item_value = row->value;
    data.item_att = row->att;
    data.item_craft = row->craft;
    data.item_spr = item_path(row->id);
}

// x and z are signs, not distances: add_wheels multiplies them by kCarWheelMount, so {-1, 1} lands
// at minus the mount's x and plus its z. One edit of that constant moves all four wheels
// symmetrically.
struct WheelSpot {
    const char* name;
    float x, z;
    bool steers, drives;
};
// Front wheels steer; the rear pair drives, which suits a buggy that slides its tail in a drift.
constexpr std::array<WheelSpot, 4> kWheels{{{"WheelFL", -1, 1, true, false},
                                            {"WheelFR", 1, 1, true, false},
                                            {"WheelRL", -1, -1, false, true},
                                            {"WheelRR", 1, -1, false, true}}};

// Each wheel gets a mount holding the collider and the visual, with the tyre mesh on a child so
// that it can move apart from the mount. References are appended to the drive's lists, so a second
// call on the same car would double them.
void add_wheels(Object& root, CarDrive& drive) {
    auto& rt = root.runtime();
    for (const WheelSpot& s : kWheels) {
        Object& mount = rt.create(s.name, &root);
        mount.set_local_position({s.x * kCarWheelMount.x, kCarWheelMount.y, s.z * kCarWheelMount.z});
        auto& wheel = mount.add<physics::WheelCollider>();
        wheel.radius = kCarWheelRadius;
        wheel.suspension_distance = kCarSuspension;
        wheel.spring = 35000;
        wheel.damper = 4500;
        wheel.forward_friction = 1.0f;
        wheel.sideways_friction = 1.1f;
        // The mask holds kGroundLayer alone, so a surface meant to carry the car has to be on that
        // layer.
        wheel.ground_mask = physics::layer_mask(kGroundLayer);
        // The tyre is the mount's first child: the visual places it every step from the
        // wheel's pose, which already carries the roll.
        Object& tyre = rt.create("Tyre", &mount);
        platform::render::add_mesh(tyre, models::kCarWheel);
        auto& visual = mount.add<WheelVisual>();
        visual.wheelModel = &tyre;
        // The wheel mesh has its hub on +x: the left wheels turn it outward.
        visual.localRotOffset = {0, s.x < 0 ? 180.0f : 0.0f, 0};
        // The two flags are independent: a wheel with both set would go into both lists, which is
        // how four-wheel drive would be written in the table.
        if (s.steers) drive.turnWheel.emplace_back(&wheel);
        if (s.drives) drive.driveWheel.emplace_back(&wheel);
    }
}

// Sets only the place, in the parent's space, and the mesh. Rates, sizes and speeds are left to
// the caller through the returned reference.
ParticleSystem& add_effect(Object& parent, const char* name, Vec3 at, const char* mesh) {
    Object& o = parent.runtime().create(name, &parent);
    o.set_local_position(at);
    auto& ps = o.add<ParticleSystem>();
    ps.mesh = mesh;
    return ps;
}

void add_exhaust_and_boost(Object& root, CarDrive& drive) {
    // z = -1.8 is the rear face of the solid box (3.6 long, centred on 0), so the smoke starts at
    // the tail and drifts backwards.
    auto& smoke = add_effect(root, "Exhaust", {0.5f, 0.35f, -1.8f}, models::kEffectSmoke);
    smoke.tint = {0.62f, 0.62f, 0.64f, 0.35f};
    smoke.emission_rate = CarDrive::kGasRateMin;
    smoke.lifetime_s = 0.7f;
    smoke.start_size = 0.3f;
    smoke.end_size = 1.2f;
    smoke.velocity = {0, 0.6f, -1.2f};
    smoke.spread = 0.25f;
    // At a lifetime of 0.7 s this cap is reached at about 128 particles per second, which leaves
    // room for a rate above the starting one.
    smoke.max_particles = 90;
    drive.gasParticles.emplace_back(&smoke);

    auto& flame = add_effect(root, "BoostFlame", {-0.5f, 0.4f, -1.85f}, models::kEffectFlame);
    flame.tint = {1, 0.75f, 0.4f, 0.9f};
    flame.emission_rate = 40;
    flame.lifetime_s = 0.25f;
    flame.start_size = 1.0f;
    flame.end_size = 0.4f;
    flame.velocity = {0, 0, -3};
    flame.spread = 0.2f;
    // 40 per second living 0.25 s makes about 10 flames at a time, so the cap of 16 does not cut
    // the stream.
    flame.max_particles = 16;
    drive.boostParticles.emplace_back(&flame);
    // Sits on the flame's object because the root already has a source for the engine. No clip is
    // set on it here: the drive receives the clip and the source side by side.
    auto& boost_sound = flame.object().add<platform::audio::AudioSource>();
    boost_sound.loop = true;
    drive.boostClip = kClipBoost;
    drive.boostSource = &boost_sound;
}

void build_car_hit(Object& root) {
    auto& sound = root.add<platform::audio::AudioSource>();
    sound.clip = kClipCarHit;
    sound.play_on_start = true;
    auto& chips = root.add<ParticleSystem>();
    chips.mesh = models::kEffectHit;
    // A single burst with a zero rate: six chips fly at the start and no more follow.
    chips.burst = 6;
    chips.emission_rate = 0;
    chips.lifetime_s = 0.6f;
    chips.start_size = 1.2f;
    chips.end_size = 2.0f;
    chips.velocity = {0, 1.5f, 0};
    chips.spread = 1.5f;
    chips.play_on_start = true;
}

}  // namespace

// Components are added before anything refers to them: the view needs status and drive, and the
// helpers at the end need drive.
void build_car_template(Object& root) {
    auto& rt = root.runtime();
    root.set_tag("Car");
    root.layer = kDefaultLayer;  // players can stand on a parked car

    auto& view = root.add<platform::NetView>();
    view.sync_transform = true;
    // Whoever gets in takes the car over: the driver's peer simulates it.
    view.ownership = platform::net::OwnershipRule::Takeover;

    add_item_data(root);

    auto& body = root.add<physics::Body>();
    body.mass = kCarMass;
    body.drag = 0.05f;
    body.angular_drag = 0.5f;

    auto& solid = root.add<physics::BoxCollider>();
    solid.size = {1.7f, 0.9f, 3.6f};
    // The box spans y from 0.4 to 1.3, which keeps its underside clear of the ground so that the
    // wheels can carry the car.
    solid.center = {0, 0.85f, 0};

    auto& status = root.add<Car_Status>();
    auto& drive = root.add<CarDrive>();
    // These two stream their own state; the pose travels separately through sync_transform.
    view.observed = {platform::scene::Ref<platform::scene::Component>(&status),
                     platform::scene::Ref<platform::scene::Component>(&drive)};

    auto& engine = root.add<platform::audio::AudioSource>();
    engine.volume = 0.8f;
    auto& sound = root.add<EngineSound>();
    sound.starting = kClipEngineStart;
    sound.rolling = kClipEngineRoll;
    sound.stopping = kClipEngineStop;

    Object& look = rt.create("Body", &root);
    platform::render::add_mesh(look, models::kCarBody);

    // A little larger than the solid box, so a ram is felt before the bodies meet.
    Object& hit = rt.create("HitVolume", &root);
    // Contact rows are chosen by the touched object's own tag, so this child repeats the root's.
    // The handlers then climb to the parent to find Car_Status.
    hit.set_tag("Car");
    auto& volume = hit.add<physics::BoxCollider>();
    volume.is_trigger = true;
    // Against the solid box this adds 0.15 on each side and 0.25 at each end, and reaches from y
    // 0.25 to 1.55. Resize the two together, or the solid box may stick out of the trigger.
    volume.size = {2.0f, 1.3f, 4.1f};
    volume.center = {0, 0.9f, 0};

    Object& seat = rt.create("sit0", &root);
    seat.set_local_position(kCarSeat);
    status.sit0 = &seat;
    status.carhit = rt.load(kCarHitTemplatePath);

    Object& com = rt.create("CenterOfMass", &root);
    com.set_local_position(kCarCenterOfMass);
    // An empty child serves as a marker, so the balance point can be moved without touching the
    // colliders.
    drive.centerOfMass = &com;

    add_wheels(root, drive);
    add_exhaust_and_boost(root, drive);
}

// The hit template is registered ahead of the car, whose builder loads it by path.
void define_car_templates() {
    models::register_models();
    define_item_templates();
    platform::scene::define_template(kCarHitTemplatePath, build_car_hit);
    platform::scene::define_template(kCarTemplatePath, build_car_template);
    define_car_player_contact();
}

// An axis that already exists keeps its binding, so keys set up earlier survive and a repeated
// call changes nothing.
void define_car_keys(platform::input::Input& in) {
    using platform::input::AxisBinding;
    using platform::input::Key;
    if (!in.has_axis("Boost")) in.define_axis("Boost", AxisBinding{{}, {Key::Shift}});
    if (!in.has_axis("Drift")) in.define_axis("Drift", AxisBinding{{}, {Key::Space}});
}

}  // namespace quellmir::content
