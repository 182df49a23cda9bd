/*
 * Builds physics scenes in a runtime and supplies the components that keep them moving. build_room
 * seeds the runtime's random source, makes the terrain, then reads heights from it to place
 * walkers, buildings, trees, rocks and cars on the surface. In a physics step a Walker sets its
 * object's position itself, while a CircleDriver only sets wheel inputs that the world turns into
 * forces. Placement and walker targets draw from the same random stream, so adding or reordering
 * draws changes the layout.
 */
#include "platform/physics/testing/scenes.h"

#include <cmath>

#include "platform/physics/world.h"

namespace quellmir::platform::physics::testing {

scene::Object& make_terrain(scene::Runtime& rt, float size, float cell_m, float slope, float hills_m) {
    scene::Object& o = rt.create("Terrain");
    o.layer = kGroundLayer;
    auto& t = o.add<TerrainCollider>();
    // One more sample than cells: 300 m at 2 m gives 151 per axis. A size under half a cell would
    // leave one sample, below the two an axis needs.
    int n = static_cast<int>(std::round(size / cell_m)) + 1;
    t.size = Vec2(size, size);
    t.samples_x = t.samples_z = n;
    t.heights.resize(static_cast<size_t>(n) * n);
    for (int z = 0; z < n; ++z)
        for (int x = 0; x < n; ++x) {
            float wx = -size * 0.5f + static_cast<float>(x) * cell_m,
                  wz = -size * 0.5f + static_cast<float>(z) * cell_m;
            float h = slope * wz;
            // Heights stay within hills_m of the slope; the waves repeat about every 126 m along X
            // and 157 m along Z.
            if (hills_m > 0) h += hills_m * std::sin(wx * 0.05f) * std::cos(wz * 0.04f);
            t.heights[static_cast<size_t>(z) * n + x] = h;
        }
    t.refresh_bounds();
    return o;
}

Car make_car(scene::Runtime& rt, Vec3 pos, Quat rot) {
    scene::Runtime::Batch batch(rt);
    Car car;
    scene::Object& root = rt.create("Car");
    root.set_tag("Car");
    root.set_pose(pos, rot);
    car.root = &root;
    auto& body = root.add<Body>();
    body.mass = kCarMass;
    body.center_of_mass = Vec3(0, 0.3f, 0);
    body.angular_drag = 0.5f;
    body.drag = 0.05f;
    car.body = &body;
    auto& box = root.add<BoxCollider>();
    box.size = Vec3(1.8f, 0.8f, 4.0f);
    box.center = Vec3(0, 0.7f, 0);
    // Car's accessors rely on this order, and CircleDriver needs the front pair first because it
    // splits the wheels at index 2.
    const Vec3 mounts[4] = {{-0.8f, kCarMountY, 1.4f},
                            {0.8f, kCarMountY, 1.4f},
                            {-0.8f, kCarMountY, -1.4f},
                            {0.8f, kCarMountY, -1.4f}};
    const char* names[4] = {"WheelFL", "WheelFR", "WheelRL", "WheelRR"};
    for (int i = 0; i < 4; ++i) {
        scene::Object& w = rt.create(names[i], &root);
        w.set_local_position(mounts[i]);
        auto& wheel = w.add<WheelCollider>();
        wheel.radius = 0.35f;
        wheel.suspension_distance = 0.3f;
        wheel.ground_mask = layer_mask(kGroundLayer);
        car.wheels.push_back(&wheel);
    }
    return car;
}

void Walker::on_start() {
    auto& r = runtime().random();
    target = Vec3(r.range(-half, half), 0, r.range(-half, half));
}

void Walker::on_physics_step() {
    scene::Object& o = object();
    float dt = runtime().fixed_step();
    Vec3 p = o.position();
    Vec3 to = target - p;
    to.y = 0;
    float d = glm::length(to);
    // Within 1 m a new target is picked and the step makes no horizontal move; the test also keeps
    // the division below away from zero.
    if (d < 1.0f) {
        on_start();
    } else {
        p += to / d * (speed * dt);
    }
    // The ray spans from 1 m above the centre to 1 m below it. build_room turns gravity off for
    // walkers, so the drop on a miss is what brings them down.
    auto hit = World::of(runtime()).raycast(p + Vec3(0, 1.0f, 0), Vec3(0, -1, 0), 2.0f, ground_mask);
    if (hit)
        p.y = hit->point.y + 1.0f;
    else
        p.y -= 10.0f * dt;
    o.set_position(p);
}

void CircleDriver::on_physics_step() {
    auto wheels = object().get_all_in_children<WheelCollider>();
    for (size_t i = 0; i < wheels.size(); ++i) {
        if (i < 2) wheels[i]->steer_angle = steer;
        if (i >= 2) wheels[i]->motor_torque = torque;
    }
}

RoomCounts scaled_room(float k) {
    RoomCounts c;
    auto scale = [k](int n) { return static_cast<int>(std::lround(n * k)); };
    c.players = scale(c.players);
    c.bots = scale(c.bots);
    c.buildings = scale(c.buildings);
    c.statics = scale(c.statics);
    c.cars = scale(c.cars);
    // Area grows with the square of the side, hence the root: k = 4 gives 80 players and 12 cars
    // on a 600 m side.
    c.size *= std::sqrt(k);
    return c;
}

size_t build_room(scene::Runtime& rt, const RoomCounts& counts, uint64_t seed) {
    scene::Runtime::Batch batch(rt);
    rt.random().set_seed(seed);
    auto& r = rt.random();
    // The 5 m margin keeps placements on the terrain, where height_at has a value: a 300 m room
    // draws from -145 to 145.
    float half = counts.size * 0.5f - 5.0f;
    scene::Object& ground = make_terrain(rt, counts.size, 2.0f, 0, 1.5f);
    auto* terrain = ground.get<TerrainCollider>();
    auto ground_y = [&](float x, float z) { return terrain->height_at(x, z).value_or(0.0f); };
    size_t made = 1;

    auto walker = [&](const char* name, const char* tag, float radius, float sensor_range, float sensor_hz) {
        float x = r.range(-half, half), z = r.range(-half, half);
        scene::Object& o = rt.create(name);
        o.set_tag(tag);
        o.layer = kPlayerLayer;
        o.set_position(Vec3(x, ground_y(x, z) + 1.0f, z));
        auto& body = o.add<Body>();
        // Walker sets the height itself; gravity would keep adding downward speed between its
        // moves.
        body.use_gravity = false;
        body.freeze_rotation = true;
        body.mass = 70;
        auto& solid = o.add<CapsuleCollider>();
        solid.radius = radius;
        solid.height = 2.0f;
        auto& trig = o.add<CapsuleCollider>();
        trig.radius = radius + 0.2f;
        trig.height = 2.2f;
        trig.is_trigger = true;
        auto& s = o.add<Sensor>();
        s.range = sensor_range;
        s.refresh_hz = sensor_hz;
        auto& w = o.add<Walker>();
        w.half = half;
        made += 2;
    };
    for (int i = 0; i < counts.players; ++i) walker("Player", "Player", 0.4f, 6.0f, 2.0f);
    for (int i = 0; i < counts.bots; ++i) walker("Bot", "Zombie", 0.5f, 15.0f, 1.0f);

    for (int i = 0; i < counts.buildings; ++i) {
        float x = r.range(-half, half), z = r.range(-half, half);
        scene::Object& o = rt.create("Home");
        o.set_tag("Home");
        o.set_pose(Vec3(x, ground_y(x, z) + 1.5f, z), euler_deg(0, r.range(0.0f, 90.0f), 0));
        auto& box = o.add<BoxCollider>();
        box.size = Vec3(3, 3, 3);
        ++made;
    }
    for (int i = 0; i < counts.statics; ++i) {
        float x = r.range(-half, half), z = r.range(-half, half);
        scene::Object& o = rt.create(i % 2 ? "Tree" : "Rock");
        if (i % 2) {
            o.set_tag("Wood");
            o.set_position(Vec3(x, ground_y(x, z) + 3.0f, z));
            auto& c = o.add<CapsuleCollider>();
            c.radius = 0.4f;
            c.height = 6.0f;
        } else {
            o.set_tag("Ston");
            o.set_position(Vec3(x, ground_y(x, z) + 0.5f, z));
            auto& c = o.add<SphereCollider>();
            c.radius = 1.2f;
        }
        ++made;
    }
    for (int i = 0; i < counts.cars; ++i) {
        float x = r.range(-half * 0.5f, half * 0.5f), z = r.range(-half * 0.5f, half * 0.5f);
        // On level ground the mounts sit 0.6 m up, within the wheels' 0.65 m reach, so the
        // suspension starts 0.05 m compressed.
        Car car = make_car(rt, Vec3(x, ground_y(x, z) + 0.1f, z));
        car.root->add<CircleDriver>();
        ++made;
    }
    // Triggers count but wheels do not: the default counts give 1 + 2 * 120 + 300 + 600 + 3 =
    // 1144.
    return made;
}

}  // namespace quellmir::platform::physics::testing
