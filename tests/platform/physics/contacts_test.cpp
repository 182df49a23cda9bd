// Trigger and solid contacts: the enter, stay and exit sequence, what ends a contact, which
// pairs meet, and the order of the calls.
#include <gtest/gtest.h>

#include <functional>

#include "fixture.h"
#include "platform/physics/body.h"
#include "platform/physics/collider.h"
#include "platform/log/log.h"
#include "platform/physics/terrain_collider.h"
#include "platform/scene/random.h"

namespace quellmir::platform::physics {
namespace {

using test::add_shape;
using test::Recorder;
using test::step;
using Log = std::vector<std::string>;

struct Gate {
    scene::Runtime rt;
    Log log;
    scene::Object* gate = nullptr;
    scene::Object* mover = nullptr;

    scene::Object& make(const std::string& name, Vec3 pos) {
        auto& o = rt.create(name);
        o.set_position(pos);
        o.add<Recorder>().log = &log;
        return o;
    }
    // A static trigger box 2.2 m wide at the origin and a kinematic sphere mover.
    Gate(Vec3 mover_at = Vec3(-3, 0, 0)) {
        gate = &make("Gate", Vec3(0));
        add_shape<BoxCollider>(*gate, true).size = Vec3(2.2f);
        mover = &make("Mover", mover_at);
        mover->add<Body>().kinematic = true;
        add_shape<SphereCollider>(*mover).radius = 0.5f;
    }
    Log take() { return std::exchange(log, {}); }
};

const Log kEnter = {"Gate: enter Mover", "Mover: enter Gate", "Gate: stay Mover", "Mover: stay Gate"};
const Log kStay = {"Gate: stay Mover", "Mover: stay Gate"};
const Log kExit = {"Gate: exit Mover", "Mover: exit Gate"};

TEST(Contacts, EnterStayExitAsAnObjectIsMovedThroughATrigger) {
    // Who carries the body does not matter, nor whether the mover is moved by its position
    // or by its velocity.
    struct Case {
        const char* name;
        std::function<void(Gate&)> setup;
        bool by_velocity;
    };
    const Case cases[] = {
        {"kinematic mover", [](Gate&) {}, false},
        {"dynamic mover moved by position",
         [](Gate& g) {
             auto* b = g.mover->get<Body>();
             b->kinematic = false;
             b->use_gravity = false;
         },
         false},
        {"dynamic mover moved by velocity",
         [](Gate& g) {
             auto* b = g.mover->get<Body>();
             b->kinematic = false;
             b->use_gravity = false;
             b->velocity = Vec3(25, 0, 0);  // 0.5 m per step
             g.mover->set_position(Vec3(-3, 0, 0));
         },
         true},
        {"body on the gate, static mover",
         [](Gate& g) {
             g.rt.destroy(g.mover->get<Body>());
             g.gate->add<Body>().kinematic = true;
         },
         false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Gate g;
        c.setup(g);
        for (int s = 0; s < 11; ++s) {
            float x = -2.5f + 0.5f * static_cast<float>(s);
            if (!c.by_velocity) g.mover->set_position(Vec3(x, 0, 0));
            step(g.rt);
            SCOPED_TRACE("x = " + std::to_string(x));
            // Inside while the sphere's centre is within 1.6 of the gate's.
            if (x == -1.5f)
                EXPECT_EQ(g.take(), kEnter);
            else if (x > -1.5f && x <= 1.5f)
                EXPECT_EQ(g.take(), kStay);
            else if (x == 2.0f)
                EXPECT_EQ(g.take(), kExit);
            else
                EXPECT_EQ(g.take(), Log{});
        }
    }
}

TEST(Contacts, WhatEndsAContactDeliversTheExit) {
    const Log touch = {"Gate: touch Mover", "Mover: touch Gate"};
    struct Case {
        const char* name;
        std::function<void(Gate&)> act;
        Log at_once;    // calls made by the action itself
        Log next_step;  // calls of the following tick
        Log after;      // and of the one after
    };
    const Case cases[] = {
        {"mover made inactive", [](Gate& g) { g.mover->set_active(false); }, {"Gate: exit Mover"}, {}, {}},
        {"gate made inactive", [](Gate& g) { g.gate->set_active(false); }, {"Mover: exit Gate"}, {}, {}},
        {"mover's collider switched off",
         [](Gate& g) { g.mover->get<SphereCollider>()->set_enabled(false); },
         kExit,
         {},
         {}},
        {"gate's collider switched off",
         [](Gate& g) { g.gate->get<BoxCollider>()->set_enabled(false); },
         kExit,
         {},
         {}},
        {"mover destroyed", [](Gate& g) { g.rt.destroy(g.mover); }, {}, {"Gate: exit Mover"}, {}},
        // A component goes at the end of the frame, after that frame's physics steps.
        {"mover's collider destroyed",
         [](Gate& g) { g.rt.destroy(g.mover->get<SphereCollider>()); },
         {},
         {"Gate: stay Mover", "Mover: stay Gate", "Gate: exit Mover", "Mover: exit Gate"},
         {}},
        {"mover's body switched off: two static colliders never meet",
         [](Gate& g) { g.mover->get<Body>()->set_enabled(false); },
         {},
         kExit,
         {}},
        {"mover moved away", [](Gate& g) { g.mover->set_position(Vec3(10, 0, 0)); }, {}, kExit, {}},
        {"gate turned solid: the trigger pair ends, a solid one starts",
         [](Gate& g) { g.gate->get<BoxCollider>()->is_trigger = false; },
         {},
         {"Gate: touch Mover", "Mover: touch Gate", "Gate: exit Mover", "Mover: exit Gate"},
         touch},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Gate g(Vec3(0));
        step(g.rt);
        ASSERT_EQ(g.take(), kEnter);
        c.act(g);
        EXPECT_EQ(g.take(), c.at_once);
        step(g.rt);
        EXPECT_EQ(g.take(), c.next_step);
        step(g.rt);
        EXPECT_EQ(g.take(), c.after);
    }
}

TEST(Contacts, SwitchedBackOnEntersAgain) {
    Gate g(Vec3(0));
    step(g.rt);
    g.take();
    g.mover->set_active(false);
    g.take();
    g.mover->set_active(true);
    EXPECT_EQ(g.take(), Log{});  // contacts are found by the physics step, not at activation
    step(g.rt);
    EXPECT_EQ(g.take(), kEnter);
}

TEST(Contacts, WhichPairsMeet) {
    struct Case {
        const char* name;
        bool a_trigger, b_trigger;
        bool a_body, same_body, layers_off;
        Log expected;
    };
    const Log trig = {"B: enter A", "A: enter B", "B: stay A", "A: stay B"};
    const Log solid = {"B: touch A", "A: touch B"};
    const Case cases[] = {
        {"trigger and trigger", true, true, true, false, false, trig},
        {"trigger and solid", true, false, true, false, false, trig},
        {"solid and trigger", false, true, true, false, false, trig},
        {"solid and solid", false, false, true, false, false, solid},
        {"no body on either side", true, false, false, false, false, {}},
        {"both on one body", false, false, true, true, false, {}},
        {"layers set not to collide", true, true, true, false, true, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        scene::Runtime rt;
        Log log;
        auto& b = rt.create("B");
        b.layer = 3;
        b.add<Recorder>().log = &log;
        add_shape<BoxCollider>(b, c.b_trigger);
        auto& a = rt.create("A", c.same_body ? &b : nullptr);
        a.layer = 4;
        a.set_position(Vec3(0.5f, 0, 0));
        a.add<Recorder>().log = &log;
        add_shape<SphereCollider>(a, c.a_trigger);
        if (c.a_body) (c.same_body ? b : a).add<Body>().kinematic = true;
        if (c.layers_off) World::of(rt).set_layer_collision(3, 4, false);
        step(rt);
        if (c.same_body) {
            // The child's calls also reach the body's object: nothing here either way.
            EXPECT_EQ(log, Log{});
        } else {
            EXPECT_EQ(log, c.expected);
        }
    }
}

TEST(Contacts, CallsGoInTheOrderCollidersJoinedTheWorld) {
    Gate g(Vec3(0));
    auto& second = g.make("Second", Vec3(0.2f, 0, 0));
    second.add<Body>().kinematic = true;
    add_shape<SphereCollider>(second);
    step(g.rt);
    EXPECT_EQ(g.take(), (Log{"Gate: enter Mover", "Mover: enter Gate", "Gate: stay Mover", "Mover: stay Gate",
                             "Gate: enter Second", "Second: enter Gate", "Gate: stay Second",
                             "Second: stay Gate", "Mover: touch Second", "Second: touch Mover"}));
}

TEST(Contacts, ACollidersBodyObjectHearsItsCallsToo) {
    scene::Runtime rt;
    Log log;
    auto& car = rt.create("Car");
    car.add<Recorder>().log = &log;
    car.add<Body>().kinematic = true;
    auto& door = rt.create("Door", &car);
    door.add<Recorder>().log = &log;
    add_shape<BoxCollider>(door, true);
    auto& post = rt.create("Post");
    post.add<Recorder>().log = &log;
    add_shape<SphereCollider>(post);
    step(rt);
    EXPECT_EQ(log, (Log{"Door: enter Post", "Car: enter Post", "Post: enter Door", "Door: stay Post",
                        "Car: stay Post", "Post: stay Door"}));
}

// The world calls only components whose class overrides a contact call; one that overrides a
// single call, directly, through a base class of its own, or on a clone, still hears it.
struct HearsEnter : scene::Component {
    Log* log = nullptr;
    void on_trigger_enter(Collider& c) override { log->push_back(object().name + ": enter " + c.object().name); }
};
struct HearsEnterToo : HearsEnter {};
struct HearsExit : scene::Component {
    Log* log = nullptr;
    void on_trigger_exit(Collider& c) override { log->push_back(object().name + ": exit " + c.object().name); }
};
struct HearsTouch : scene::Component {
    Log* log = nullptr;
    void on_collision_stay(Collider& c) override { log->push_back(object().name + ": touch " + c.object().name); }
};
struct HearsStay : scene::Component {
    Log* log = nullptr;
    void on_trigger_stay(Collider& c) override { log->push_back(object().name + ": stay " + c.object().name); }
};
struct HearsNothing : scene::Component {
    void on_frame() override {}
};

TEST(Contacts, EveryComponentThatOverridesACallHearsIt) {
    scene::Runtime rt;
    Log log;
    auto& mover = rt.create("Mover");
    mover.set_position(Vec3(0, 0, 0));
    mover.add<Body>().kinematic = true;
    add_shape<SphereCollider>(mover).radius = 0.5f;
    auto& gate = rt.create("Gate");
    gate.add<HearsNothing>();
    gate.add<HearsEnter>().log = &log;
    gate.add<HearsStay>().log = &log;
    gate.add<HearsExit>().log = &log;
    add_shape<BoxCollider>(gate, true).size = Vec3(2);
    auto& wall_tpl = rt.create("WallTemplate");
    wall_tpl.set_active(false);
    wall_tpl.add<HearsTouch>().log = &log;
    wall_tpl.add<HearsEnterToo>().log = &log;  // a solid wall: never an enter
    add_shape<BoxCollider>(wall_tpl).size = Vec3(1);
    auto& wall = rt.clone(wall_tpl);
    wall.name = "Wall";
    wall.set_active(true);
    wall.set_position(Vec3(0, 0, 0.9f));
    step(rt);
    EXPECT_EQ(log, (Log{"Gate: enter Mover", "Gate: stay Mover", "Wall: touch Mover"}));
    log.clear();
    mover.set_position(Vec3(10, 0, 0));
    step(rt);
    EXPECT_EQ(log, Log{"Gate: exit Mover"});
}

TEST(Contacts, ClonesOfATemplateTakePartAndTheTemplateNever) {
    scene::Runtime rt;
    Log log;
    rt.add_template("Amm", [&](scene::Object& root) {
        root.set_tag("Amm");
        root.add<Body>().use_gravity = false;
        add_shape<SphereCollider>(root, true).radius = 0.2f;
        root.add<Recorder>().log = &log;
    });
    auto& target = rt.create("Target");
    target.set_position(Vec3(0, 0, 5));
    target.add<Recorder>().log = &log;
    add_shape<SphereCollider>(target);
    scene::Object* tpl = rt.load("Amm");
    ASSERT_NE(tpl, nullptr);
    step(rt);
    EXPECT_EQ(World::of(rt).stats().colliders, 1u);
    EXPECT_EQ(log, Log{});
    rt.clone_at(*tpl, Vec3(0, 0, 4.5f), Quat(1, 0, 0, 0));
    step(rt);
    EXPECT_EQ(World::of(rt).stats().colliders, 2u);
    EXPECT_EQ(log, (Log{"Target: enter Amm", "Amm: enter Target", "Target: stay Amm", "Amm: stay Target"}));
}

// Switches a collider off from inside a contact call, as a game reacting to a hit would.
class SwitchOff : public scene::Component {
public:
    Ref<Collider> target;
    void on_trigger_enter(Collider&) override {
        if (auto* t = target.get()) t->set_enabled(false);
    }
};

TEST(Contacts, ASideThatNeverHeardTheEnterNeverHearsTheExit) {
    Gate g(Vec3(0));
    g.gate->add<SwitchOff>().target = g.mover->get<SphereCollider>();
    step(g.rt);
    EXPECT_EQ(g.take(), (Log{"Gate: enter Mover", "Gate: exit Mover"}));
    step(g.rt);
    EXPECT_EQ(g.take(), Log{});
}

// Destroys whatever enters it, as a player does with a bullet.
class Eater : public scene::Component {
public:
    void on_trigger_enter(Collider& c) override { runtime().destroy(&c.object()); }
};

TEST(Contacts, ADestroyedObjectHearsNothingMoreAndOthersHearItsExit) {
    Gate g(Vec3(0));
    g.gate->add<Eater>();
    step(g.rt);
    // From the gate's call on the mover is being destroyed: no more calls about it, and the
    // gate hears the exit when it goes at the end of the frame.
    EXPECT_EQ(g.take(), (Log{"Gate: enter Mover", "Gate: exit Mover"}));
    step(g.rt);
    EXPECT_EQ(g.take(), Log{});
}

// Static colliders that move (a trap's turning arm) are moved in the broad-phase grid in
// place; each step must meet exactly what a grid rebuilt from scratch meets.
TEST(Contacts, MovingStaticCollidersMeetWhatARebuiltGridMeets) {
    struct Room {
        scene::Runtime rt;
        Log log;
        scene::Object *pivot = nullptr, *slider = nullptr, *grower = nullptr, *blinker = nullptr;
        BoxCollider *grow_box = nullptr, *blink_box = nullptr;

        scene::Object& make(const std::string& name, Vec3 pos, scene::Object* parent = nullptr) {
            auto& o = rt.create(name, parent);
            o.set_position(pos);
            o.add<Recorder>().log = &log;
            return o;
        }
        Room() {
            // A row of resting bodies across several cells for the statics to sweep over.
            for (int i = 0; i < 12; ++i) {
                auto& b = make("Body" + std::to_string(i), Vec3(-22.0f + 4.0f * static_cast<float>(i), 0, 0));
                b.add<Body>().kinematic = true;
                add_shape<SphereCollider>(b).radius = 0.6f;
            }
            pivot = &make("Pivot", Vec3(0));
            auto& arm = make("Arm", Vec3(0), pivot);
            arm.set_local_position(Vec3(0, 0, 5));
            add_shape<BoxCollider>(arm, true).size = Vec3(1, 1, 10);
            slider = &make("Slider", Vec3(-30, 0, 0.5f));
            add_shape<BoxCollider>(*slider, true).size = Vec3(1.5f);
            grower = &make("Grower", Vec3(8, 0, -1));
            grow_box = &add_shape<BoxCollider>(*grower);
            blinker = &make("Blinker", Vec3(-10, 0, 0));
            blink_box = &add_shape<BoxCollider>(*blinker, true);
            make("Still", Vec3(2, 0, 0)).add<BoxCollider>().is_trigger = true;
        }
        // Step k of the statics' motion: the arm turns, the slider crosses the row, the box
        // grows wider than the grid takes and shrinks back, the last one turns unusable and back.
        void move(int k) {
            pivot->rotate_euler_deg({0, 9, 0});
            slider->set_position(Vec3(-30.0f + 0.7f * static_cast<float>(k), 0, 0.5f));
            float w = 1.0f + 6.0f * static_cast<float>(k % 40);
            grow_box->size = Vec3(w, 1, 0.5f * w + 2);
            blink_box->size = (k / 5) % 3 == 1 ? Vec3(-1) : Vec3(3);
        }
    };
    Room incremental, rebuilt;
    size_t calls = 0;
    for (int k = 0; k < 120; ++k) {
        incremental.move(k);
        rebuilt.move(k);
        World& w = World::of(rebuilt.rt);
        w.set_cell_size(w.cell_size());  // forces the whole static grid to be built again
        step(incremental.rt);
        step(rebuilt.rt);
        ASSERT_EQ(incremental.log, rebuilt.log) << "step " << k;
        calls += incremental.log.size();
        incremental.log.clear();
        rebuilt.log.clear();
    }
    EXPECT_GT(calls, 500u);  // the statics did meet the bodies, often
}

// A static collider whose inputs did not change keeps its shape from the step before; any change
// to what its shape is made from, on the collider or up its chain of parents, must be seen.
TEST(Contacts, AStaticColliderFollowsEveryChangeToWhatItsShapeIsMadeFrom) {
    enum class Kind { Box, Sphere, Capsule };
    struct Case {
        const char* what;
        Kind kind;
        std::function<void(scene::Runtime&, scene::Object& grand, scene::Object& parent, Collider&)> change;
    };
    using O = scene::Object;
    const Case cases[] = {
        {"its own position", Kind::Box, [](scene::Runtime&, O&, O&, Collider& c) { c.object().set_local_position({5, 0, 0}); }},
        {"its parent's position", Kind::Box, [](scene::Runtime&, O&, O& p, Collider&) { p.set_local_position({5, 0, 0}); }},
        {"its grandparent's position", Kind::Box, [](scene::Runtime&, O& g, O&, Collider&) { g.set_local_position({0, 0, 5}); }},
        {"its parent's turn", Kind::Box,
         [](scene::Runtime&, O&, O& p, Collider&) { p.set_local_rotation(euler_deg(0, 180, 0)); }},
        {"its grandparent's scale", Kind::Box, [](scene::Runtime&, O& g, O&, Collider&) { g.set_local_scale(Vec3(0.5f)); }},
        {"its centre", Kind::Box, [](scene::Runtime&, O&, O&, Collider& c) { c.center = Vec3(0); }},
        {"its size", Kind::Box,
         [](scene::Runtime&, O&, O&, Collider& c) { static_cast<BoxCollider&>(c).size = Vec3(0.5f, 2, 2); }},
        {"a sphere's radius", Kind::Sphere,
         [](scene::Runtime&, O&, O&, Collider& c) { static_cast<SphereCollider&>(c).radius = 0.3f; }},
        {"a capsule's radius", Kind::Capsule,
         [](scene::Runtime&, O&, O&, Collider& c) { static_cast<CapsuleCollider&>(c).radius = 0.3f; }},
        {"a new parent", Kind::Box,
         [](scene::Runtime& rt, O&, O&, Collider& c) {
             O& far = rt.create("Far");
             far.set_local_position(Vec3(0, 0, 40));
             c.object().set_parent(&far, false);
         }},
    };
    for (const Case& k : cases) {
        SCOPED_TRACE(k.what);
        scene::Runtime rt;
        Log log;
        // The shape reaches from x = 2 to 4 around its centre at x = 3; the probe sits at 3.9.
        auto& grand = rt.create("Grand");
        auto& parent = rt.create("Parent", &grand);
        auto& wall = rt.create("Wall", &parent);
        wall.add<Recorder>().log = &log;
        Collider* c = nullptr;
        switch (k.kind) {
            case Kind::Box: {
                auto& box = add_shape<BoxCollider>(wall, true);
                box.size = Vec3(2);
                c = &box;
                break;
            }
            case Kind::Sphere: {
                auto& ball = add_shape<SphereCollider>(wall, true);
                ball.radius = 1;
                c = &ball;
                break;
            }
            case Kind::Capsule: {
                auto& cap = add_shape<CapsuleCollider>(wall, true);
                cap.radius = 1;
                cap.height = 4;
                c = &cap;
                break;
            }
        }
        c->center = Vec3(3, 0, 0);
        auto& probe = rt.create("Probe");
        probe.set_position(Vec3(3.9f, 0, 0));
        probe.add<Body>().kinematic = true;
        add_shape<SphereCollider>(probe).radius = 0.2f;
        step(rt, 2);
        ASSERT_EQ(log, (Log{"Wall: enter Probe", "Wall: stay Probe", "Wall: stay Probe"}));
        log.clear();
        k.change(rt, grand, parent, *c);
        step(rt);
        EXPECT_EQ(log, Log{"Wall: exit Probe"});
    }
}

// A static collider keeps its shape while no pose up its chain has been written since it was made.
// On random scenes of nested objects, after every round of random writes (poses in local and world
// terms, writes of the same bits, new parents with and without keeping the world pose, clones,
// destruction, size changes), what the world holds for every collider must be the shape made
// afresh from the scene.
TEST(Contacts, StaticShapesKeptByPoseStampsMatchShapesMadeAfresh) {
    for (uint64_t seed : {1u, 2u, 3u, 4u, 5u, 6u}) {
        SCOPED_TRACE("seed " + std::to_string(seed));
        scene::Random r(seed);
        scene::Runtime rt;
        auto v3 = [&](float lo, float hi) { return Vec3(r.range(lo, hi), r.range(lo, hi), r.range(lo, hi)); };
        auto turn = [&] { return euler_deg(r.range(-180.0f, 180.0f), r.range(-180.0f, 180.0f), r.range(-180.0f, 180.0f)); };
        std::vector<scene::ObjectRef> objects;
        auto pick = [&]() -> scene::Object* {
            for (int tries = 0; tries < 8; ++tries)
                if (scene::Object* o = objects[static_cast<size_t>(r.range(0, static_cast<int32_t>(objects.size())))].get();
                    o && !o->is_destroying())
                    return o;
            return nullptr;
        };
        for (int i = 0; i < 40; ++i) {
            scene::Object* parent = i > 0 && r.range(0, 3) > 0 ? pick() : nullptr;
            auto& o = rt.create("O" + std::to_string(i), parent);
            o.set_local_position(v3(-6, 6));
            o.set_local_rotation(turn());
            o.set_local_scale(v3(0.5f, 2));
            switch (r.range(0, 4)) {
                case 0: o.add<BoxCollider>().size = v3(0.2f, 3); break;
                case 1: o.add<SphereCollider>().radius = r.range(0.2f, 2.0f); break;
                case 2: o.add<CapsuleCollider>().height = r.range(1.0f, 4.0f); break;
                default: break;  // a bare link in a chain
            }
            objects.push_back(o.ref());
        }
        World& w = World::of(rt);
        size_t checked = 0;
        for (int round = 0; round < 60; ++round) {
            for (int op = 0; op < 3; ++op) {
                scene::Object* o = pick();
                if (!o) continue;
                switch (r.range(0, 11)) {
                    case 0: o->set_local_position(v3(-6, 6)); break;
                    case 1: o->set_local_rotation(turn()); break;
                    case 2: o->set_local_scale(v3(0.5f, 2)); break;
                    case 3: o->set_position(v3(-20, 20)); break;
                    case 4: o->set_rotation(turn()); break;
                    case 5: o->rotate_euler_deg(v3(-30, 30)); break;
                    case 6:  // the same bits again: must change nothing, kept or made afresh
                        o->set_local_position(o->local_position());
                        o->set_local_rotation(o->local_rotation());
                        break;
                    case 7: o->set_parent(r.range(0, 4) ? pick() : nullptr, r.range(0, 2) == 0); break;
                    case 8:
                        if (objects.size() < 80) objects.push_back(rt.clone(*o, r.range(0, 2) ? pick() : nullptr).ref());
                        break;
                    case 9:
                        if (r.range(0, 4) == 0) rt.destroy(o);
                        break;
                    default:
                        if (auto* c = o->get<Collider>()) c->center = v3(-1, 1);
                        break;
                }
            }
            step(rt);
            for (const scene::ObjectRef& ref : objects) {
                scene::Object* o = ref.get();
                if (!o) continue;
                for (Collider* c : o->get_all<Collider>()) {
                    detail::WorldShape fresh;
                    ASSERT_TRUE(detail::make_shape(*c, fresh));
                    std::optional<detail::Aabb> held = w.bounds_of(*c);
                    ASSERT_TRUE(held.has_value()) << o->name;
                    ASSERT_EQ(*held, detail::bounds(fresh)) << o->name << ", round " << round;
                    ++checked;
                }
            }
        }
        EXPECT_GT(checked, 1000u);
    }
}

// The grid proposes each pair once, from the first cell its two colliders share. On random scenes
// of moving and static shapes of every size (some spanning many cells, some too wide for the
// grid, a terrain under them) it must meet exactly what one cell holding everything meets, where
// every collider is tested against every other.
TEST(Contacts, TheGridMeetsWhatEveryPairTestedMeets) {
    struct Room {
        scene::Runtime rt;
        Log log;
        std::vector<scene::Object*> movers;
        std::vector<Vec3> speeds;
        scene::Random churn;

        Room(uint64_t seed, float cell_m) : churn(seed + 1) {
            World::of(rt).set_cell_size(cell_m);
            scene::Random r(seed);
            auto make = [&](const std::string& name, Vec3 pos) -> scene::Object& {
                auto& o = rt.create(name);
                o.set_position(pos);
                o.add<Recorder>().log = &log;
                return o;
            };
            // Everything stays in positive coordinates, so one 10 km cell holds it all.
            auto spot = [&] { return Vec3(r.range(5.0f, 75.0f), r.range(0.0f, 3.0f), r.range(5.0f, 75.0f)); };
            auto& ground = make("Ground", Vec3(40, -1, 40));
            auto& t = ground.add<TerrainCollider>();
            t.size = Vec2(100, 100);
            t.samples_x = t.samples_z = 3;
            t.heights = {0, 0.5f, 0, 1, 0, 0.5f, 0, 1, 0};
            for (int i = 0; i < 40; ++i) {
                auto& o = make("Static" + std::to_string(i), spot());
                o.rotate_euler_deg({0, r.range(0.0f, 90.0f), 0});
                float w = r.range(0, 6) == 0 ? r.range(15.0f, 40.0f) : r.range(0.3f, 5.0f);
                auto& box = add_shape<BoxCollider>(o, r.range(0, 3) == 0);
                box.size = Vec3(w, r.range(0.5f, 3.0f), r.range(0.3f, 6.0f));
            }
            for (int i = 0; i < 60; ++i) {
                auto& o = make("Mover" + std::to_string(i), spot());
                auto& b = o.add<Body>();
                b.use_gravity = false;
                b.kinematic = r.range(0, 2) == 0;
                switch (r.range(0, 4)) {
                    case 0: add_shape<SphereCollider>(o, r.range(0, 3) == 0).radius = r.range(0.2f, 2.5f); break;
                    case 1: {
                        auto& c = add_shape<CapsuleCollider>(o, r.range(0, 3) == 0);
                        c.radius = r.range(0.2f, 0.8f);
                        c.height = r.range(1.0f, 3.0f);
                        break;
                    }
                    case 2: add_shape<BoxCollider>(o).size = Vec3(r.range(0.3f, 4.0f)); break;
                    default: add_shape<BoxCollider>(o, true).size = Vec3(r.range(18.0f, 30.0f), 1, 2); break;
                }
                movers.push_back(&o);
                speeds.push_back(Vec3(r.range(-6.0f, 6.0f), 0, r.range(-6.0f, 6.0f)));
            }
        }
        void move() {
            for (size_t i = 0; i < movers.size(); ++i) {
                Vec3 p = movers[i]->position() + speeds[i] * static_cast<float>(scene::Runtime::kFixedStep);
                if (p.x < 5 || p.x > 75) speeds[i].x = -speeds[i].x;
                if (p.z < 5 || p.z > 75) speeds[i].z = -speeds[i].z;
                movers[i]->set_position(p);
            }
            // Colliders leave and join between steps, so slots are freed and given again.
            if (churn.range(0, 4) == 0) {
                auto* c = movers[static_cast<size_t>(churn.range(0, static_cast<int32_t>(movers.size())))]
                              ->get<Collider>();
                c->set_enabled(!c->enabled());
            }
        }
    };
    log::set_quiet(true);
    for (uint64_t seed : {1u, 7u, 42u, 1234u, 99991u}) {
        Room grid(seed, 2.0f), one_cell(seed, 10000.0f);
        size_t calls = 0;
        for (int k = 0; k < 60; ++k) {
            grid.move();
            one_cell.move();
            step(grid.rt);
            step(one_cell.rt);
            ASSERT_EQ(World::of(grid.rt).stats().candidate_pairs, World::of(one_cell.rt).stats().candidate_pairs)
                << "seed " << seed << " step " << k;
            ASSERT_EQ(grid.log, one_cell.log) << "seed " << seed << " step " << k;
            calls += grid.log.size();
            grid.log.clear();
            one_cell.log.clear();
        }
        EXPECT_GT(calls, 1000u) << "seed " << seed;  // the shapes did meet, often
    }
    log::set_quiet(false);
}

}  // namespace
}  // namespace quellmir::platform::physics
