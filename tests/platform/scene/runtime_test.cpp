// Scenario tests of the scene runtime on the headless tick.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/log/log.h"
#include "platform/scene/animator.h"
#include "platform/scene/camera.h"
#include "platform/scene/runtime.h"

using namespace quellmir;
using namespace quellmir::platform;

namespace {

// Steps scene runtimes by hand with chosen frame times and checks what hooks, timers, routines,
// clones, searches and scene changes did. Recorder components report their hooks through trace()
// into g_trace, which the SceneTest fixture points at its own events list for the length of one
// test; otherwise the text is dropped. Adding a component already fires hooks, so tests often
// clear events just before the tick they look at. Destruction and scene changes take effect in a
// tick, which is why a tick stands between such a call and the checks on it. Two tests with random
// scenes compare the runtime's lookups with a slow walk over its objects.
std::vector<std::string>* g_trace = nullptr;
void trace(const std::string& s) {
    if (g_trace) g_trace->push_back(s);
}

// Records every hook it gets, prefixed with its label.
struct Recorder : Component {
    // Read when a hook fires. A plain add() fires create and enable before the caller can set the
    // label, so those two are traced as "r" and later hooks under the new name, unless a batch
    // holds the creation back.
    std::string label = "r";
    void on_create() override { trace(label + ".create"); }
    void on_enable() override { trace(label + ".enable"); }
    void on_disable() override { trace(label + ".disable"); }
    void on_start() override { trace(label + ".start"); }
    void on_frame() override { trace(label + ".frame"); }
    void on_physics_step() override { trace(label + ".step"); }
    void on_late_frame() override { trace(label + ".late"); }
    void on_destroy() override { trace(label + ".destroy"); }
};

class SceneTest : public ::testing::Test {
protected:
    void SetUp() override {
        g_trace = &events;
        log::set_quiet(true);
    }
    void TearDown() override {
        // The runtime is a member and outlives TearDown, so any hook it still fires while it is
        // destroyed must not be recorded any more.
        g_trace = nullptr;
        log::set_quiet(false);
    }
    std::vector<std::string> events;
    Runtime rt;

    size_t count(const std::string& e) const { return std::count(events.begin(), events.end(), e); }
};

// A child of a template root with a tag of its own, so clones copy tags below the root too.
void rt_child_tagged(Object& root) { root.runtime().create("child", &root).set_tag("Miner"); }

}  // namespace

TEST_F(SceneTest, TickRunsHooksInOrder) {
    auto& o = rt.create("o");
    auto& r = o.add<Recorder>();
    // With no first delay and a period of one second it is due in the first tick but not in the
    // second, at 0.04 s. That is why the second list has no timer in it.
    r.every("timer", 0.0, 1.0, [] { trace("r.timer"); });
    events.clear();
    rt.tick(0.02);  // exactly one physics step
    EXPECT_EQ(events, (std::vector<std::string>{"r.start", "r.step", "r.frame", "r.timer", "r.late"}));
    events.clear();
    rt.tick(0.02);
    EXPECT_EQ(events, (std::vector<std::string>{"r.step", "r.frame", "r.late"}));
}

TEST_F(SceneTest, CreateEnableOnceAndStartBeforeFirstFrame) {
    auto& o = rt.create("o");
    o.add<Recorder>();
    EXPECT_EQ(events, (std::vector<std::string>{"r.create", "r.enable"}));
    // The two ticks of 0.01 s reach the 0.02 s step together. The first runs no step, so the frame
    // hook follows start directly and can be expected at index 3.
    rt.tick(0.01);  // no physics step yet
    rt.tick(0.01);
    EXPECT_EQ(count("r.start"), 1u);
    EXPECT_EQ(count("r.create"), 1u);
    ASSERT_GE(events.size(), 4u);
    EXPECT_EQ(events[2], "r.start");
    EXPECT_EQ(events[3], "r.frame");
}

TEST_F(SceneTest, ComponentsCreatedDuringATickActFromTheNext) {
    struct Spawner : Component {
        bool done = false;
        void on_frame() override {
            if (done) return;
            done = true;
            // Holds the creation back until the end of the block, after the label is set. Without
            // it, on_create would be traced as "r.create" and the count of "late.create" would be
            // 0.
            Runtime::Batch batch(runtime());
            auto& c = runtime().create("child").add<Recorder>();
            c.label = "late";
        }
    };
    rt.create("s").add<Spawner>();
    rt.tick(0.016);
    EXPECT_EQ(count("late.create"), 1u);
    EXPECT_EQ(count("late.frame"), 0u);
    // Start and first frame both belong to this second tick; in the first, the new component was
    // created and nothing more.
    rt.tick(0.016);
    EXPECT_EQ(count("late.start"), 1u);
    EXPECT_EQ(count("late.frame"), 1u);
}

TEST_F(SceneTest, BatchDefersCreateUntilFieldsAreSet) {
    struct Reads : Component {
        int value = 0;
        int seen = -1;
        void on_create() override { seen = value; }
    };
    // Declared outside the block because on_create runs when the batch goes out of scope, and seen
    // has to be read both before and after that.
    Reads* r;
    {
        Runtime::Batch batch(rt);
        r = &rt.create("o").add<Reads>();
        r->value = 7;
        EXPECT_EQ(r->seen, -1);
    }
    EXPECT_EQ(r->seen, 7);
}

// Each case uses a runtime of its own but records into the fixture's events, which are therefore
// cleared first.
TEST_F(SceneTest, InactiveObjectsAndDisabledComponentsGetNoCalls) {
    struct Case {
        const char* name;
        bool object_active;
        bool parent_active;
        bool component_enabled;
        bool expect_frame;
    };
    const Case cases[] = {
        {"all on", true, true, true, true},
        {"object inactive", false, true, true, false},
        {"parent inactive", true, false, true, false},
        {"component disabled", true, true, false, false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        Runtime r;
        events.clear();
        auto& parent = r.create("p");
        auto& o = r.create("o", &parent);
        auto& rec = o.add<Recorder>();
        rec.set_enabled(c.component_enabled);
        o.set_active(c.object_active);
        parent.set_active(c.parent_active);
        // Every tick is one full physics step long, so a missing step call is due to the inactive
        // state and not to too little time.
        for (int i = 0; i < 3; ++i) r.tick(0.02);
        EXPECT_EQ(count("r.frame") > 0, c.expect_frame);
        EXPECT_EQ(count("r.step") > 0, c.expect_frame);
        EXPECT_EQ(count("r.late") > 0, c.expect_frame);
    }
}

TEST_F(SceneTest, OnCreateWaitsForFirstActivation) {
    auto& o = rt.create("o");
    o.set_active(false);
    o.add<Recorder>();
    EXPECT_EQ(count("r.create"), 0u);
    // A tick does not create the component either. on_create comes from within the set_active call
    // below, before any further tick.
    rt.tick(0.016);
    o.set_active(true);
    EXPECT_EQ(events, (std::vector<std::string>{"r.create", "r.enable"}));
    // Going off and on again repeats disable and enable but not create, which gives two enables,
    // one disable and one create.
    o.set_active(false);
    o.set_active(true);
    EXPECT_EQ(count("r.create"), 1u);
    EXPECT_EQ(count("r.disable"), 1u);
    EXPECT_EQ(count("r.enable"), 2u);
}

TEST_F(SceneTest, DestructionIsDeferredAndTakesChildren) {
    struct Killer : Component {
        ObjectRef target;
        // Runs each frame, but after the sweep the reference reads null, so the target is
        // destroyed and traced once.
        void on_frame() override {
            if (Object* t = target.get()) {
                runtime().destroy(t);
                // Still there until the end of the frame.
                trace(target ? "alive-after-destroy" : "gone-at-once");
            }
        }
    };
    auto& parent = rt.create("parent");
    auto& child = rt.create("child", &parent);
    parent.add<Recorder>().label = "p";
    child.add<Recorder>().label = "c";
    ObjectRef pref = &parent, cref = &child;
    auto& k = rt.create("killer").add<Killer>();
    k.target = &parent;
    rt.tick(0.016);
    EXPECT_EQ(count("alive-after-destroy"), 1u);
    EXPECT_FALSE(pref);
    EXPECT_FALSE(cref);
    EXPECT_EQ(count("p.destroy"), 1u);
    EXPECT_EQ(count("c.destroy"), 1u);
    // After the sweep nothing of the subtree runs.
    events.clear();
    rt.tick(0.016);
    // The killer is still running but has no recorder and no target left, so any entry here would
    // come from the destroyed pair.
    EXPECT_TRUE(events.empty());
    EXPECT_EQ(rt.find("child"), nullptr);
}

// A child destroyed before its parent, in the same frame, is freed once: its slot must not be
// handed to two later objects.
TEST_F(SceneTest, ChildDestroyedBeforeItsParentIsFreedOnce) {
    auto& parent = rt.create("parent");
    auto& child = rt.create("child", &parent);
    auto& grandchild = rt.create("grandchild", &child);
    // The deepest object goes first, so the sweep of each parent meets children that were already
    // marked on their own.
    rt.destroy(&grandchild);
    rt.destroy(&child);
    rt.destroy(&parent);
    rt.tick(0.01);
    std::vector<Object*> made;
    // Six new objects against three freed slots: if a slot had been freed twice, two of these
    // would share it, and their handles would be equal or resolve to the wrong object.
    for (int i = 0; i < 6; ++i) made.push_back(&rt.create("n" + std::to_string(i)));
    for (size_t i = 0; i < made.size(); ++i) {
        EXPECT_EQ(rt.resolve(made[i]->handle()), made[i]) << i;
        for (size_t j = 0; j < i; ++j) EXPECT_NE(made[i]->handle(), made[j]->handle()) << i << " " << j;
    }
    EXPECT_EQ(rt.objects().size(), made.size());
}

TEST_F(SceneTest, HandlesReadNoneAfterDestructionEvenWhenSlotsAreReused) {
    auto& a = rt.create("a");
    auto& ra = a.add<Recorder>();
    ObjectRef oref = &a;
    Ref<Recorder> cref = &ra;
    rt.destroy(&a);
    rt.tick(0.016);
    EXPECT_EQ(oref.get(), nullptr);
    EXPECT_EQ(cref.get(), nullptr);
    // New objects reuse the freed slots; old handles must not see them.
    auto& b = rt.create("b");
    // A component of the same type as the old one, so a stale component reference that ignored the
    // reuse of a slot would find a perfectly plausible Recorder.
    b.add<Recorder>();
    EXPECT_EQ(oref.get(), nullptr);
    EXPECT_EQ(cref.get(), nullptr);
    EXPECT_EQ(ObjectRef(&b).get(), &b);
}

TEST_F(SceneTest, DestroyingAComponentAloneKeepsItsObject) {
    auto& o = rt.create("o");
    auto& r = o.add<Recorder>();
    Ref<Recorder> ref = &r;
    rt.destroy(&r);
    rt.tick(0.016);
    EXPECT_FALSE(ref);
    EXPECT_EQ(o.get<Recorder>(), nullptr);
    EXPECT_EQ(rt.find("o"), &o);
    EXPECT_EQ(count("r.destroy"), 1u);
}

TEST_F(SceneTest, DestroyAfterRemovesAtTheGivenTime) {
    auto& o = rt.create("notice");
    ObjectRef ref = &o;
    rt.destroy_after(&o, 0.5);
    // After 29 frames the time is about 0.483 s, short of the half second; the 30th frame reaches
    // it.
    for (int i = 0; i < 29; ++i) rt.tick(1.0 / 60);
    EXPECT_TRUE(ref);
    rt.tick(1.0 / 60);
    EXPECT_FALSE(ref);
}

TEST_F(SceneTest, TimerFirstRunAndPeriodKeepPhase) {
    struct Case {
        const char* name;
        double fps;
    };
    for (Case c : {Case{"30 fps", 30}, Case{"60 fps", 60}, Case{"144 fps", 144}, Case{"7 fps", 7}}) {
        SCOPED_TRACE(c.name);
        Runtime r;
        auto& comp = r.create("o").add<Recorder>();
        std::vector<double> runs;
        comp.every("Player_Food_Water", 1.0, 1.0, [&] { runs.push_back(r.time()); });
        // About ten and a half seconds of frames make ten runs, at 1 s to 10 s. The spare half
        // second keeps rounding from adding or losing one; at 7 fps the cast gives 73 frames, or
        // 10.43 s.
        for (int i = 0; i < static_cast<int>(10.5 * c.fps); ++i) r.tick(1.0 / c.fps);
        ASSERT_EQ(runs.size(), 10u);
        EXPECT_GE(runs.front(), 1.0 - 1e-9);
        // A timer can run no earlier than its due time and at most one frame after it; 1e-9 covers
        // the error of summed frame times.
        EXPECT_LT(runs.front(), 1.0 + 1.0 / c.fps + 1e-9);
    }
}

TEST_F(SceneTest, TimersByNameArePendingUntilRunOrCancelled) {
    auto& comp = rt.create("o").add<Recorder>();
    int ran = 0;
    comp.after("Hide", 0.5, [&] { ++ran; });
    EXPECT_TRUE(comp.pending("Hide"));
    EXPECT_FALSE(comp.pending("Other"));
    // Thirty frames add up to the half second, and one more allows for rounding.
    for (int i = 0; i < 31; ++i) rt.tick(1.0 / 60);
    EXPECT_EQ(ran, 1);
    EXPECT_FALSE(comp.pending("Hide"));
    comp.every("Tick", 0.1, 0.1, [&] { ++ran; });
    // Cancelled before its first run, so ran must still be 1 from the one-shot timer after half a
    // second of frames.
    comp.cancel("Tick");
    for (int i = 0; i < 30; ++i) rt.tick(1.0 / 60);
    EXPECT_EQ(ran, 1);
}

TEST_F(SceneTest, TimersRunOnInactiveObjectsAndDieWithTheComponent) {
    auto& o = rt.create("bar");
    auto& comp = o.add<Recorder>();
    int ran = 0;
    comp.after("Hide", 0.1, [&] { ++ran; });
    o.set_active(false);
    for (int i = 0; i < 10; ++i) rt.tick(0.02);
    EXPECT_EQ(ran, 1);
    comp.after("Hide", 0.1, [&] { ++ran; });
    // The first tick takes the object away at about 0.02 s, long before the new timer is due at
    // 0.1 s, so its callback must not run.
    rt.destroy(&o);
    for (int i = 0; i < 10; ++i) rt.tick(0.02);
    EXPECT_EQ(ran, 1);
}

namespace {
// The -1 in finished_at means the routine has not ended, and the test loop waits on that.
// forever() has no end of its own, so it stops when the runtime drops it.
struct Waiter : Component {
    double finished_at = -1;
    int resumes = 0;
    Routine run(int times, double s) {
        for (int i = 0; i < times; ++i) {
            co_await wait_seconds(s);
            ++resumes;
        }
        finished_at = runtime().time();
    }
    Routine forever() {
        for (;;) {
            co_await next_frame();
            ++resumes;
        }
    }
};
}  // namespace

TEST_F(SceneTest, RoutineWaitsKeepPhaseAtEveryFrameRate) {
    for (double fps : {30.0, 60.0, 144.0}) {
        SCOPED_TRACE(fps);
        Runtime r;
        auto& w = r.create("inv").add<Waiter>();
        // Sixty waits of 0.05 s make 3 s, though at 30 fps one wait is 1.5 frames. If each wait
        // counted from the frame it resumed on, it would take two frames, and the whole would end
        // at 4 s.
        w.start_routine(w.run(60, 0.05));
        int frames = 0;
        // The frame limit ends the loop if the routine never finishes; the checks below then fail
        // instead of the test hanging.
        while (w.finished_at < 0 && frames < 10000) {
            r.tick(1.0 / fps);
            ++frames;
        }
        EXPECT_EQ(w.resumes, 60);
        // Ends on the first frame at or after 3 s of game time.
        EXPECT_GE(w.finished_at, 3.0 - 1e-9);
        EXPECT_LT(w.finished_at, 3.0 + 1.0 / fps + 1e-9);
    }
}

TEST_F(SceneTest, RoutineStopsWhenObjectGoesInactiveOrIsDestroyed) {
    auto& o = rt.create("o");
    auto& w = o.add<Waiter>();
    w.start_routine(w.forever());
    rt.tick(0.016);
    rt.tick(0.016);
    EXPECT_EQ(w.resumes, 2);
    o.set_active(false);
    rt.tick(0.016);
    // Turning the object on again does not revive the routine: the count stays at 2 and no routine
    // is left. It has to be started anew, as is done below.
    o.set_active(true);
    rt.tick(0.016);
    EXPECT_EQ(w.resumes, 2);
    EXPECT_EQ(rt.routine_count(), 0u);

    w.start_routine(w.forever());
    rt.tick(0.016);
    EXPECT_EQ(w.resumes, 3);
    rt.destroy(&o);
    rt.tick(0.016);
    rt.tick(0.016);
    EXPECT_EQ(rt.routine_count(), 0u);
}

TEST_F(SceneTest, TimeScaleZeroStopsStepsButNotFrames) {
    rt.create("o").add<Recorder>();
    // Scale zero stops the game clock that physics steps and time() follow, while on_frame still
    // comes once per tick.
    rt.set_time_scale(0);
    events.clear();
    for (int i = 0; i < 5; ++i) rt.tick(0.02);
    EXPECT_EQ(count("r.step"), 0u);
    EXPECT_EQ(count("r.frame"), 5u);
    EXPECT_DOUBLE_EQ(rt.time(), 0.0);
}

TEST_F(SceneTest, PhysicsStepsAccumulateAndCatchUpIsBounded) {
    rt.create("o").add<Recorder>();
    events.clear();
    // Sixty frames against a step of 0.02 s give 50 steps, so some frames run none and the
    // remainder has to carry over from frame to frame.
    for (int i = 0; i < 60; ++i) rt.tick(1.0 / 60);  // one second
    EXPECT_EQ(count("r.step"), 50u);
    events.clear();
    rt.tick(5.0);  // a stall: at most the cap, the rest is dropped
    EXPECT_EQ(count("r.step"), static_cast<size_t>(Runtime::kMaxStepsPerFrame));
    events.clear();
    // The stall was worth 250 steps. A single step now shows that the excess was thrown away and
    // not saved up for later frames.
    rt.tick(0.02);
    EXPECT_EQ(count("r.step"), 1u);
}

namespace {
// Carries a reference of each kind that cloning must tell apart: bar and sibling have to point
// into the clone's own copy, while outside must go on pointing at the same object.
struct Holder : Component {
    int hp = 100;
    ObjectRef bar;          // a child of the same template
    ObjectRef outside;      // something outside the template
    Ref<Recorder> sibling;  // a component in the template
};
}  // namespace

TEST_F(SceneTest, ClonesDeepCopyComponentsAndRemapInnerReferences) {
    auto& outside = rt.create("world");
    rt.add_template("Home", [&](Object& root) {
        auto& bar = root.runtime().create("Canvas_HP", &root);
        bar.set_local_position({0, 2, 0});
        auto& rec = bar.add<Recorder>();
        rec.label = "bar";
        auto& h = root.add<Holder>();
        h.hp = 250;
        h.bar = &bar;
        h.outside = &outside;
        h.sibling = &rec;
    });
    Object* tpl = rt.load("Home");
    ASSERT_NE(tpl, nullptr);
    EXPECT_EQ(count("bar.create"), 0u);  // templates are inert

    Object& a = rt.clone_at(*tpl, {10, 0, 5}, quat_identity());
    Object& b = rt.clone_at(*tpl, {-3, 0, 0}, quat_identity());
    auto* ha = a.get<Holder>();
    auto* hb = b.get<Holder>();
    ASSERT_TRUE(ha && hb);
    EXPECT_EQ(ha->hp, 250);
    // Changing one clone must show in neither the other clone nor the template, whose values are
    // read further down.
    ha->hp = 1;
    EXPECT_EQ(hb->hp, 250);
    EXPECT_EQ(ha->bar.get(), a.child(0));
    EXPECT_EQ(hb->bar.get(), b.child(0));
    EXPECT_EQ(ha->outside.get(), &outside);
    EXPECT_EQ(ha->sibling.get(), a.child(0)->get<Recorder>());
    // One per clone, and under the copied label: the fields have to be copied before on_create
    // runs, or this would be traced as "r.create".
    EXPECT_EQ(count("bar.create"), 2u);
    // The child's world position is the clone's (10, 0, 5) plus its own local (0, 2, 0).
    EXPECT_FLOAT_EQ(a.child(0)->position().x, 10.0f);
    EXPECT_FLOAT_EQ(a.child(0)->position().y, 2.0f);
    EXPECT_EQ(tpl->get<Holder>()->hp, 250);
}

TEST_F(SceneTest, LoadAllReturnsAFolderInPathOrder) {
    // Given out of order to show the sorting. "Item/Sub/Deep" lies one folder deeper and
    // "Items/Other" merely starts with the same letters, so both must stay out of the result.
    for (const char* p : {"Item/Tool_Axe0", "Item/Food_Apple", "Item/Sub/Deep", "Items/Other", "Item/Bullet"})
        rt.add_template(p, [](Object&) {});
    std::vector<std::string> names;
    for (Object* o : rt.load_all("Item")) names.push_back(o->name);
    EXPECT_EQ(names, (std::vector<std::string>{"Bullet", "Food_Apple", "Tool_Axe0"}));
    EXPECT_EQ(rt.load("Nope"), nullptr);
}

TEST_F(SceneTest, TagSearchIsInCreationOrderAndSkipsInactiveAndTemplates) {
    rt.add_template("Player_", [](Object& root) { root.set_tag("Player"); });
    rt.load("Player_");
    auto& a = rt.create("a");
    auto& b = rt.create("b");
    auto& c = rt.create("c");
    // Tagged as c, a, b, which differs from the order of creation, so a list kept in order of
    // tagging would put c first.
    for (Object* o : {&c, &a, &b}) o->set_tag("Player");
    b.set_active(false);
    EXPECT_EQ(rt.find_with_tag("Player"), &a);
    EXPECT_EQ(rt.find_all_with_tag("Player"), (std::vector<Object*>{&a, &c}));
    EXPECT_EQ(rt.find_with_tag("Zombie"), nullptr);
}

// The main camera is looked up among the objects that carry a camera; it must be the one a
// search of every object tagged "MainCamera" in creation order finds.
TEST(MainCamera, IsTheOneTheTagSearchFinds) {
    struct Case {
        const char* what;
        std::function<void(Runtime&)> build;
        const char* expect;  // the main camera's object, "" for none
    };
    // The tag is set before the camera is added; cases that need another order change the tag
    // afterwards on the object returned.
    auto cam = [](Runtime& rt, const char* name, const char* tag = "MainCamera") -> Object& {
        Object& o = rt.create(name);
        o.set_tag(tag);
        o.add<Camera>();
        return o;
    };
    const std::vector<Case> cases = {
        {"no camera", [](Runtime& rt) { rt.create("a").set_tag("MainCamera"); }, ""},
        {"untagged camera", [&](Runtime& rt) { cam(rt, "a", "Untagged"); }, ""},
        {"tagged after it got its camera",
         [&](Runtime& rt) { cam(rt, "a", "Untagged").set_tag("MainCamera"); }, "a"},
        {"tag taken away", [&](Runtime& rt) { cam(rt, "a").set_tag("Player"); cam(rt, "b"); }, "b"},
        {"creation order, not attach order",
         [&](Runtime& rt) {
             // The object a is older than b but gets its camera last. The age of the object
             // decides, not that of the camera.
             Object& a = rt.create("a");
             a.set_tag("MainCamera");
             cam(rt, "b");
             a.add<Camera>();
         },
         "a"},
        {"disabled camera skipped",
         [&](Runtime& rt) {
             cam(rt, "a").get<Camera>()->set_enabled(false);
             cam(rt, "b");
         },
         "b"},
        {"second camera on the same object",
         [&](Runtime& rt) {
             // The first camera is off and the second on, so looking at just one camera per object
             // would skip a and wrongly end at b.
             Object& a = cam(rt, "a");
             a.get<Camera>()->set_enabled(false);
             a.add<Camera>();
             cam(rt, "b");
         },
         "a"},
        {"inactive object and inactive parent skipped",
         [&](Runtime& rt) {
             cam(rt, "a").set_active(false);
             Object& p = rt.create("p");
             Object& c = rt.create("c", &p);
             c.set_tag("MainCamera");
             c.add<Camera>();
             // The child c stays active itself and is off through its parent alone, so checking
             // its own flag is not enough.
             p.set_active(false);
             cam(rt, "b");
         },
         "b"},
        {"template never, its clone yes",
         [&](Runtime& rt) {
             rt.add_template("Cam", [](Object& root) {
                 root.name = "clone";
                 root.set_tag("MainCamera");
                 root.add<Camera>();
             });
             // load() gives the template itself, which carries the tag and a camera too but must
             // not be found. Its copy takes over the name "clone".
             rt.clone(*rt.load("Cam"));
         },
         "clone"},
        {"destroyed object gone, slot reused",
         [&](Runtime& rt) {
             Object& a = cam(rt, "a");
             rt.destroy(&a);
             // The sweep has to run before the next create so that the freed slot can be taken.
             // The new object has the tag but no camera, and a leftover entry for a would lead to
             // it.
             rt.tick(0.01);
             rt.create("reuse").set_tag("MainCamera");
             cam(rt, "b");
         },
         "b"},
    };
    log::set_quiet(true);
    for (const Case& k : cases) {
        Runtime rt;
        k.build(rt);
        Camera* reference = nullptr;
        // The slow search that serves as the measure: the first enabled camera on the first tagged
        // object that has one. The search by tag already leaves out inactive objects and
        // templates.
        for (Object* o : rt.find_all_with_tag("MainCamera")) {
            for (Camera* c : o->get_all<Camera>())
                if (c->enabled()) {
                    reference = c;
                    break;
                }
            if (reference) break;
        }
        Camera* found = Camera::main(rt);
        EXPECT_EQ(found, reference) << k.what;
        // Checks against the name written in the table as well, so the lookup and the slow search
        // cannot agree on the same wrong answer.
        EXPECT_EQ(found ? found->object().name : "", k.expect) << k.what;
    }
    log::set_quiet(false);
}

namespace {
// A search for Base has to find Derived and Mixed's neighbours of that class but not Other, so an
// index by exact class alone would not do.
struct Base : Component {};
struct Derived : Base {};
struct Other : Component {};
// Component is not the first base here, so a cast to it moves the pointer.
struct Tagged {
    virtual ~Tagged() = default;
    // Read back through the pointers a search returns: one that was not moved to the Tagged part
    // of a Mixed object would be unlikely to show 7.
    int mark = 7;
};
struct Mixed : Tagged, Component {};

// Every live object's components of type T in creation order, found the slow way.
template <class T>
std::vector<T*> walk_every_object(const Runtime& rt) {
    std::vector<T*> out;
    for (Object* o : rt.objects())
        if (o && !o->is_template() && o->active_in_hierarchy())
            for (auto& c : o->components())
                if (auto* t = dynamic_cast<T*>(c.get())) out.push_back(t);
    return out;
}
}  // namespace

// Finding components by type looks them up by class instead of walking every object; on random
// scenes of adds to old objects, clones, deactivation and destruction it must find what the walk
// finds, in the same order.
TEST(ComponentIndex, FindsWhatAWalkOfEveryObjectFinds) {
    log::set_quiet(true);
    // The seed drives both the runtime and the choice of operations and is printed on failure, so
    // a failing run can be repeated.
    for (uint64_t seed : {1u, 2u, 3u, 17u, 99u, 2024u}) {
        Runtime rt(seed);
        scene::Random r(seed);
        rt.add_template("T", [](Object& root) {
            root.add<Derived>();
            root.add<Other>();
        });
        // Puts the template among the runtime's objects, where its Derived and Other components
        // must not turn up in a search.
        rt.load("T");
        std::vector<ObjectRef> made;
        // Null if nothing was made yet or the chosen object is gone, since made holds references
        // that read null after destruction. The operations below check for that before they use
        // it. The upper end of range() is not drawn, so the index stays inside the list.
        auto pick = [&]() -> Object* {
            if (made.empty()) return nullptr;
            return made[static_cast<size_t>(r.range(0, static_cast<int32_t>(made.size())))].get();
        };
        auto add_some = [&](Object& o) {
            switch (r.range(0, 4)) {
                case 0: o.add<Base>(); break;
                case 1: o.add<Derived>(); break;
                case 2: o.add<Other>(); break;
                default: o.add<Mixed>(); break;
            }
        };
        for (int op = 0; op < 400; ++op) {
            Object* o = pick();
            switch (r.range(0, 8)) {
                case 0:
                case 1: {
                    // About one in three asks for a parent; if the object picked is gone, the
                    // parent is null and the new one becomes a root.
                    Object& n = rt.create("n", r.range(0, 3) == 0 ? o : nullptr);
                    add_some(n);
                    made.push_back(n.ref());
                    break;
                }
                case 2:
                    if (o) add_some(*o);  // a later component on an older object
                    break;
                case 3:
                    if (o) made.push_back(rt.clone(*o).ref());
                    break;
                case 4:
                    if (r.range(0, 2) == 0)
                        made.push_back(rt.clone(*rt.load("T")).ref());
                    else if (o)
                        o->set_active(!o->active_self());
                    break;
                case 5:
                    // The object stays in the scene until a tick sweeps it, so later operations
                    // may still pick, clone or extend one that is already marked.
                    if (o) rt.destroy(o);
                    break;
                case 6:
                    if (o && !o->components().empty()) rt.destroy(o->components().front().get());
                    break;
                default: rt.tick(0.01); break;
            }
            if (op % 10 == 9) {
                // Sweeps what is marked for destruction, so that the walk and the index are
                // compared on a settled scene.
                rt.tick(0.01);
                std::vector<Base*> bases = walk_every_object<Base>(rt);
                ASSERT_EQ(rt.find_components<Base>(), bases) << "seed " << seed << " op " << op;
                ASSERT_EQ(rt.find_components<Derived>(), walk_every_object<Derived>(rt)) << "seed " << seed;
                ASSERT_EQ(rt.find_components<Tagged>(), walk_every_object<Tagged>(rt)) << "seed " << seed;
                ASSERT_EQ(rt.find_components<Component>(), walk_every_object<Component>(rt)) << "seed " << seed;
                // The single search must give the first of the full list, or null when that is
                // empty.
                ASSERT_EQ(rt.find_component<Base>(), bases.empty() ? nullptr : bases.front()) << "seed " << seed;
                for (Tagged* t : rt.find_components<Tagged>()) ASSERT_EQ(t->mark, 7);
            }
        }
    }
    log::set_quiet(false);
}

// The runtime's index of tagged objects must name exactly the objects a walk of every object
// finds with that tag, in creation order, whatever was done to them: tags set on new and old
// objects, set back to "Untagged", copied by clones, objects deactivated and destroyed.
TEST(TagIndex, HoldsWhatAWalkOfEveryObjectFinds) {
    log::set_quiet(true);
    // "Fire2" starts with "Fire", so an index that matched the beginning of a tag would mix the
    // two.
    const std::vector<std::string> tags = {"Untagged", "Fire", "Miner", "Player", "Fire2", ""};
    for (uint64_t seed : {1u, 5u, 23u, 404u, 31337u}) {
        Runtime rt(seed);
        scene::Random r(seed);
        rt.add_template("T", [](Object& root) {
            root.set_tag("Fire");
            rt_child_tagged(root);
        });
        rt.load("T");
        std::vector<ObjectRef> made;
        auto pick = [&]() -> Object* {
            if (made.empty()) return nullptr;
            return made[static_cast<size_t>(r.range(0, static_cast<int32_t>(made.size())))].get();
        };
        auto any_tag = [&] { return tags[static_cast<size_t>(r.range(0, static_cast<int32_t>(tags.size())))]; };
        for (int op = 0; op < 500; ++op) {
            Object* o = pick();
            switch (r.range(0, 9)) {
                case 0:
                case 1: {
                    Object& n = rt.create("n", r.range(0, 3) == 0 ? o : nullptr);
                    if (r.range(0, 2) == 0) n.set_tag(any_tag());
                    made.push_back(n.ref());
                    break;
                }
                case 2:
                case 3:
                    if (o) o->set_tag(any_tag());  // a new tag on an older object
                    break;
                case 4:
                    if (o) made.push_back(rt.clone(*o).ref());
                    break;
                case 5:
                    if (r.range(0, 2) == 0)
                        made.push_back(rt.clone(*rt.load("T")).ref());
                    else if (o)
                        o->set_active(!o->active_self());
                    break;
                case 6:
                    if (o) rt.destroy(o);
                    break;
                default: rt.tick(0.01); break;
            }
            // No tick comes first, unlike in the component test, so the index is also compared
            // while destroyed objects may still be waiting for the sweep.
            if (op % 10 == 9) {
                for (const std::string& tag : tags) {
                    // Two expectations from one walk: every holds all bearers of the tag,
                    // templates and inactive objects included, as tagged() must; found keeps the
                    // active ones outside templates, as the two searches must.
                    std::vector<Object*> every, found;
                    for (Object* x : rt.objects())
                        if (x->tag() == tag) {
                            every.push_back(x);
                            if (!x->is_template() && x->active_in_hierarchy()) found.push_back(x);
                        }
                    // The index is not asked for plain untagged objects here; the searches below
                    // still have to find them.
                    if (tag != Object::kUntagged) {
                        ASSERT_EQ(rt.tagged(tag), every) << "seed " << seed << " op " << op << " tag " << tag;
                    }
                    ASSERT_EQ(rt.find_all_with_tag(tag), found) << "seed " << seed << " op " << op << " tag " << tag;
                    ASSERT_EQ(rt.find_with_tag(tag), found.empty() ? nullptr : found.front())
                        << "seed " << seed << " op " << op << " tag " << tag;
                }
            }
        }
    }
    log::set_quiet(false);
}

TEST_F(SceneTest, ComponentSearchThroughTheHierarchy) {
    auto& root = rt.create("root");
    auto& mid = rt.create("mid", &root);
    auto& leaf = rt.create("leaf", &mid);
    auto& r_root = root.add<Recorder>();
    auto& r_leaf = leaf.add<Recorder>();
    EXPECT_EQ(leaf.get_in_parent<Recorder>(), &r_leaf);
    // The search starts at the object itself and then goes up: leaf finds its own recorder, while
    // mid has none and gets the root's.
    EXPECT_EQ(mid.get_in_parent<Recorder>(), &r_root);
    EXPECT_EQ(mid.get_in_children<Recorder>(), &r_leaf);
    leaf.set_active(false);
    EXPECT_EQ(mid.get_in_children<Recorder>(), nullptr);
    EXPECT_EQ(mid.get_in_children<Recorder>(true), &r_leaf);
    // The starting object counts as well, and a parent comes before its children.
    EXPECT_EQ(root.get_all_in_children<Recorder>(true), (std::vector<Recorder*>{&r_root, &r_leaf}));
}

TEST_F(SceneTest, ReparentingKeepsWorldPoseOrLocalPose) {
    auto& p = rt.create("p");
    p.set_local_position({10, 0, 0});
    p.set_local_rotation(euler_deg(0, 90, 0));
    auto& o = rt.create("o");
    o.set_local_position({1, 2, 3});
    // With true the object stays where it is in the world, at (1, 2, 3), so its local pose has to
    // be worked out anew against a parent that is moved and turned.
    o.set_parent(&p, true);
    Vec3 w = o.position();
    EXPECT_NEAR(w.x, 1, 1e-4);
    EXPECT_NEAR(w.y, 2, 1e-4);
    EXPECT_NEAR(w.z, 3, 1e-4);
    auto& q = rt.create("q");
    q.set_local_position({0, 0, 1});
    q.set_parent(&p, false);
    // Yaw 90 turns local forward (+Z) to world right (+X).
    EXPECT_NEAR(q.position().x, 11, 1e-4);
    EXPECT_NEAR(q.position().z, 0, 1e-4);
}

TEST_F(SceneTest, ReparentingIntoOwnSubtreeIsRefusedWithAMessage) {
    log::Capture cap;
    auto& a = rt.create("a");
    auto& b = rt.create("b", &a);
    a.set_parent(&b);
    // The refused call must leave both ends as they were: a stays a root and b stays its child, so
    // no loop arises.
    EXPECT_EQ(a.parent(), nullptr);
    EXPECT_EQ(b.parent(), &a);
    ASSERT_FALSE(cap.lines().empty());
    EXPECT_NE(cap.lines().back().text.find("inside it"), std::string::npos);
}

TEST_F(SceneTest, SceneChangeReplacesObjectsButKeepsSurvivors) {
    scene::define_scene("test_a", [](Runtime& r) { r.create("from_a").add<Recorder>().label = "a"; });
    scene::define_scene("test_b", [](Runtime& r) { r.create("from_b"); });
    rt.load_scene_now("test_a");
    auto& keeper = rt.create("keeper");
    rt.keep_across_scenes(&keeper);
    // Moves the clock off zero, so the check for zero after the scene change means something.
    rt.tick(0.5);
    EXPECT_NEAR(rt.time(), 0.5, 1e-9);
    EXPECT_TRUE(rt.load_scene("test_b"));
    EXPECT_NE(rt.find("from_a"), nullptr);  // the change waits for the end of the frame
    rt.tick(0.016);
    EXPECT_EQ(rt.find("from_a"), nullptr);
    EXPECT_NE(rt.find("from_b"), nullptr);
    EXPECT_EQ(rt.find("keeper"), &keeper);
    EXPECT_EQ(rt.scene_name(), "test_b");
    EXPECT_EQ(count("a.destroy"), 1u);
    // The clock starts over with the new scene, and not even the 0.016 s of the tick that made the
    // change is left on it.
    EXPECT_NEAR(rt.time(), 0.0, 1e-9);
    EXPECT_FALSE(rt.load_scene("no_such_scene"));
}

TEST_F(SceneTest, SingletonsArePerRuntimeAndGoWithTheComponent) {
    struct Hud : Component {
        // Takes no runtime, so it asks whichever is current. That is why the checks sit inside a
        // Runtime::Scope.
        static Hud* In() { return platform::instance<Hud>(); }
        void on_create() override { runtime().set_instance(this); }
    };
    Runtime other;
    Hud* mine;
    {
        Runtime::Scope s(rt);
        mine = &rt.create("hud").add<Hud>();
        EXPECT_EQ(Hud::In(), mine);
    }
    {
        Runtime::Scope s(other);
        EXPECT_EQ(Hud::In(), nullptr);
    }
    rt.destroy(&mine->object());
    rt.tick(0.016);
    // The earlier scopes have ended, so rt must be made current again before asking. The null then
    // comes from the destroyed component and not from looking in another runtime.
    Runtime::Scope s(rt);
    EXPECT_EQ(Hud::In(), nullptr);
}

TEST(Random, DrawsStayInTheirRangesAndRepeatWithTheSeed) {
    scene::Random a(42), b(42);
    bool saw_lo = false, saw_top = false;
    for (int i = 0; i < 20000; ++i) {
        int v = a.range(0, 3);
        EXPECT_EQ(v, b.range(0, 3));
        ASSERT_GE(v, 0);
        // Whole numbers leave out the upper end, so 2 is the top value here, while the float check
        // below allows the upper end itself.
        ASSERT_LT(v, 3);
        saw_lo |= v == 0;
        saw_top |= v == 2;
        float f = a.range(-1.0f, 1.0f);
        EXPECT_EQ(f, b.range(-1.0f, 1.0f));
        ASSERT_GE(f, -1.0f);
        ASSERT_LE(f, 1.0f);
    }
    EXPECT_TRUE(saw_lo && saw_top);
    EXPECT_EQ(a.range(5, 5), 5);
    // An empty or reversed range gives its lower argument back.
    EXPECT_EQ(a.range(5, 2), 5);
    EXPECT_EQ(a.range(2.0f, 2.0f), 2.0f);
    scene::Random c(43);
    int same = 0;
    // A new generator with the first seed, since a has moved on. A few equal draws out of 100
    // could be chance, so fewer than five is enough to tell the seeds apart.
    scene::Random d(42);
    for (int i = 0; i < 100; ++i) same += c.next_u32() == d.next_u32();
    EXPECT_LT(same, 5);
}

TEST(Animator, ParametersByNameAndType) {
    Runtime rt;
    auto& an = rt.create("p").add<Animator>();
    an.SetInteger("a_IntTool", 109);
    an.SetBool("a_Shoot", true);
    an.SetFloat("speed", 2.5f);
    EXPECT_EQ(an.GetInteger("a_IntTool"), 109);
    EXPECT_TRUE(an.GetBool("a_Shoot"));
    EXPECT_FLOAT_EQ(an.GetFloat("speed"), 2.5f);
    EXPECT_EQ(an.GetInteger("a_Dive"), 0);  // absent
    // The 109 stored as an integer is not turned into true: reading under another type gives that
    // type's default.
    EXPECT_FALSE(an.GetBool("a_IntTool"));  // another type
    uint64_t v = an.version();
    an.SetInteger("a_IntTool", 109);
    EXPECT_EQ(an.version(), v);  // unchanged value: no new version
}

// A misspelt name reads as the default on every peer; the log names it once, not every frame.
TEST(Animator, AMisreadNameIsLoggedOncePerName) {
    Runtime rt;
    auto& a = rt.create("Bodies").add<Animator>();
    auto& b = rt.create("Bot").add<Animator>();
    a.SetBool("t_known", true);
    b.SetBool("t_known", true);
    // Opened after the parameters are set, so the exact line count at the end covers the reads in
    // the loop.
    log::Capture cap;
    auto lines_with = [&](const std::string& part) {
        size_t n = 0;
        for (const auto& l : cap.lines()) n += l.text.find(part) != std::string::npos;
        return n;
    };
    // Three frames with two animators read 't_Shot' six times, yet it may be logged once: the name
    // counts, not the frame or the animator. The a object reads first, so 'Bodies' is the one
    // named.
    for (int frame = 0; frame < 3; ++frame) {
        EXPECT_TRUE(a.GetBool("t_known"));
        EXPECT_FALSE(a.GetBool("t_Shot"));
        EXPECT_FALSE(b.GetBool("t_Shot"));
        EXPECT_EQ(b.GetInteger("t_Dve"), 0);
        EXPECT_EQ(a.GetInteger("t_known"), 0);  // a bool read as an int
    }
    EXPECT_EQ(lines_with("'t_Shot'"), 1u);
    EXPECT_EQ(lines_with("no parameter 't_Shot' on 'Bodies'"), 1u) << "the first reader is named";
    EXPECT_EQ(lines_with("no parameter 't_Dve' on 'Bot'"), 1u);
    EXPECT_EQ(lines_with("parameter 't_known' on 'Bodies' is not an int"), 1u);
    EXPECT_EQ(cap.lines().size(), 3u);
}

// A runtime that was current when it went away must not stay current: a later singleton
// lookup would read freed memory.
TEST(RuntimeCurrent, NoRuntimeStaysCurrentAfterItIsDestroyed) {
    Runtime* before = Runtime::current();
    {
        Runtime first;
        Runtime::Scope outer(first);
        {
            // The scope is declared after the runtime and so ends before it, handing the current
            // place back to first while second still exists.
            Runtime second;
            Runtime::Scope s(second);
        }
        EXPECT_EQ(Runtime::current(), &first);
    }
    EXPECT_EQ(Runtime::current(), before);
    {
        auto owned = std::make_unique<Runtime>();
        // Kept for comparing addresses after the reset; it must not be used to reach the runtime
        // then.
        Runtime* raw = owned.get();
        // Depends on how the test began: a new runtime becomes current by itself if there was
        // none, so nothing is expected when another already held the place.
        if (!before) {
            EXPECT_EQ(Runtime::current(), raw);  // the first runtime becomes current
        }
        owned.reset();
        EXPECT_NE(Runtime::current(), raw);
    }
}
