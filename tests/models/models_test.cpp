/*
 * Checks the generated models and the components that pose them. Named meshes are looked up and
 * measured, while characters are built under a holder whose Animator parameters are set by the
 * test; ticking the runtime then lets the pose components turn the limbs, and the tests read the
 * joint angles back. Further cases cover a held item following the fist, the tint on a building
 * preview, and clones and zombies that must move by their own state.
 */
#include <gtest/gtest.h>

#include "animation/params.h"
#include "models/character.h"
#include "models/ghost_look.h"
#include "models/models.h"
#include "models/vehicle_models.h"
#include "platform/render/mesh_library.h"
#include "platform/render/mesh_renderer.h"
#include "platform/scene/animator.h"
#include "platform/scene/runtime.h"

using namespace quellmir;
using platform::render::find_mesh;

namespace {

// The swing of a limb about its joint's x axis in degrees, from where the limb points (it
// hangs along -y at rest), so swings past the horizontal read right too.
float pitch_of(const platform::scene::Object* o) {
    // At rest this gives 0. A limb pointing along +z gives atan2(-1, 0), or -90, so forward swings
    // are negative and the expected -85 and -88 mean almost level in front.
    Vec3 d = o->local_rotation() * Vec3(0, -1, 0);
    return std::atan2(-d.z, -d.y) * kRad2Deg;
}

// Returns null at the first missing step, so a wrong joint name shows up in the caller's assertion
// instead of a crash here.
platform::scene::Object* find_path(platform::scene::Object* o, std::initializer_list<const char*> path) {
    for (const char* n : path) {
        if (!o) return nullptr;
        o = o->find_child(n);
    }
    return o;
}

}  // namespace

TEST(Models, NamedModelsBuildWellFormed) {
    models::register_models();
    for (const char* n : {models::kTreePine, models::kTreeOak, models::kBush, models::kRocks[0], models::kRocks[1],
                          models::kRocks[2], models::kWater, models::kCarBody, models::kCarWheel, models::kEffectHit,
                          models::kEffectSmoke, models::kEffectFlame}) {
        auto m = find_mesh(n);
        ASSERT_TRUE(m) << n;
        ASSERT_FALSE(m->mesh.indices.empty()) << n;
        // An index past the vertices would make the mesh read outside its data, so every one is
        // checked.
        for (uint32_t i : m->mesh.indices) ASSERT_LT(i, m->mesh.vertices.size()) << n;
        Vec3 size = m->mesh.bounds_max - m->mesh.bounds_min;
        EXPECT_LT(std::max({size.x, size.y, size.z}), 8.0f) << n;
    }
    // The wheel turns about its axle, x: it is round in y and z.
    auto w = find_mesh(models::kCarWheel);
    Vec3 ws = w->mesh.bounds_max - w->mesh.bounds_min;
    EXPECT_NEAR(ws.y, ws.z, 0.05f);  // a ten-sided wheel is a little wider across its flats
    EXPECT_LT(ws.x, ws.y);
    EXPECT_NEAR(w->mesh.bounds_center().x, 0.0f, 0.02f);
}

// The scope is declared after rt, so it starts once the runtime exists and ends before it goes.
// Tests may point holder and anim at other objects, as the zombie case does.
class Character : public ::testing::Test {
protected:
    platform::scene::Runtime rt;
    platform::scene::Runtime::Scope scope{rt};
    platform::scene::Object* holder = nullptr;
    platform::scene::Animator* anim = nullptr;

    platform::scene::Object& make(int look) {
        holder = &rt.create("Player");
        anim = &holder->add<platform::scene::Animator>();
        // Starts the character on foot; a value of 3 seats it, as the walking test shows.
        anim->SetInteger(anim_param::kDive, -1);
        return models::build_character_body(rt, *holder, look);
    }
    void run(double seconds) {
        for (double t = 0; t < seconds; t += 1.0 / 60) rt.tick(1.0 / 60);
    }
};

TEST_F(Character, HasAHandAndWalksWhenTheAnimatorSays) {
    auto& body = make(4);  // look indices wrap
    EXPECT_EQ(body.name, "Body1");
    ASSERT_TRUE(find_path(&body, {"Hips", "Torso", "ArmR", "Hand"}));
    auto* leg = find_path(&body, {"Hips", "LegL"});
    ASSERT_TRUE(leg);

    run(0.5);
    EXPECT_NEAR(pitch_of(leg), 0, 1) << "standing still swings the legs";
    anim->SetBool(anim_param::kMove, true);
    // The leg passes through zero on each swing, so one reading proves nothing; the range over 90
    // ticks, a second and a half, does.
    float lo = 1e9f, hi = -1e9f;
    for (int i = 0; i < 90; ++i) {
        rt.tick(1.0 / 60);
        lo = std::min(lo, pitch_of(leg));
        hi = std::max(hi, pitch_of(leg));
    }
    EXPECT_GT(hi - lo, 40) << "walking does not swing the legs";

    // kMove is still true here, so this also proves that the seated pose wins over walking.
    anim->SetInteger(anim_param::kDive, 3);  // in a car
    run(0.1);
    EXPECT_NEAR(pitch_of(leg), -85, 1);
}

TEST_F(Character, TheUseActionMovesTheRightArmByItemKind) {
    auto& body = make(0);
    auto* arm = find_path(&body, {"Hips", "Torso", "ArmR"});
    anim->SetBool(anim_param::kShoot, true);
    anim->SetInteger(anim_param::kIntAnim, 1);  // gun: aimed forward
    run(0.2);
    EXPECT_NEAR(pitch_of(arm), -88, 1);
    // kShoot stays on, so the item number alone turns the steady aim into a chop.
    anim->SetInteger(anim_param::kIntAnim, 22);  // a pick: chops
    float lo = 1e9f, hi = -1e9f;
    for (int i = 0; i < 60; ++i) {
        rt.tick(1.0 / 60);
        lo = std::min(lo, pitch_of(arm));
        hi = std::max(hi, pitch_of(arm));
    }
    EXPECT_GT(hi - lo, 60);
}

// A held item's look sits in the fist of whichever body is shown, through the swing, while the
// item itself (its striking volume) stays on the anchor.
TEST_F(Character, TheHeldLookFollowsTheFistOfTheShownBody) {
    make(0);
    auto& second = models::build_character_body(rt, *holder, 1);
    // Both bodies hang under the holder, and the one left active is the one whose fist counts.
    second.set_active(false);
    auto& anchor = rt.create("Hand", holder);
    anchor.set_local_position({0.45f, 1.05f, 0.3f});
    anchor.add<models::HeldPose>().bodies = holder;
    auto& item = rt.create("Item", &anchor);
    auto& look = rt.create("Model", &item);
    auto& volume = rt.create("HitVolume", &item);
    anim->SetBool(anim_param::kShoot, true);  // an empty hand chops
    Vec3 first_pos{0};
    float travel = 0;
    for (int i = 0; i < 30; ++i) {
        rt.tick(1.0 / 60);
        auto* fist = holder->child(0)->get<models::CharacterPose>()->hand.get();
        ASSERT_TRUE(fist);
        // Compared after every tick while the arm moves: a look placed before the arm was posed
        // would trail it by a tick and fail.
        EXPECT_NEAR(glm::length(look.position() - fist->position()), 0, 1e-4) << i;
        // Travel is measured from the first posed position, because the jump from the anchor to
        // the fist would otherwise count as movement.
        if (i == 0) first_pos = look.position();
        travel = std::max(travel, glm::length(look.position() - first_pos));
    }
    EXPECT_GT(travel, 0.3f) << "the look stayed put while the arm chopped";
    EXPECT_NEAR(glm::length(volume.position() - anchor.position()), 0, 1e-5) << "the rules' part moved";
    // The holder stands at the origin, so the anchor's local offset is also the item's world
    // position.
    EXPECT_NEAR(glm::length(item.position() - Vec3(0.45f, 1.05f, 0.3f)), 0, 1e-5);
    holder->child(0)->set_active(false);
    second.set_active(true);
    rt.tick(1.0 / 60);
    EXPECT_NEAR(glm::length(look.position() - second.get<models::CharacterPose>()->hand->position()), 0, 1e-4);
}

// A building held as a preview: see-through, its own colours kept, tinted once however long it
// is held; the next one held is tinted too.
TEST(GhostLook, TintsWhatIsHeldBelowItOnce) {
    platform::scene::Runtime rt;
    platform::scene::Runtime::Scope scope(rt);
    auto& anchor = rt.create("Home");
    anchor.add<models::GhostLook>();
    auto make = [&](Vec4 colour) -> platform::render::MeshRenderer& {
        auto& b = rt.create("Wall", &anchor);
        return platform::render::add_mesh(
            b, platform::render::unit_part(platform::render::MeshRecipe::Shape::Box), colour);
    };
    auto& wall = make({0.6f, 0.4f, 0.2f, 1});
    // Several ticks expose repeated tinting: red must stay at 0.6 * 0.8 = 0.48, while multiplying
    // on each of five ticks would bring it to about 0.2.
    for (int i = 0; i < 5; ++i) rt.tick(1.0 / 60);
    EXPECT_NEAR(wall.tint.w, 0.5f, 1e-5);
    EXPECT_NEAR(wall.tint.x, 0.6f * 0.8f, 1e-5) << "its own colour is kept under the pale tint";
    EXPECT_FALSE(wall.cast_shadows);
    rt.destroy(&wall.object());
    // Added after the first wall is destroyed, so GhostLook has to keep looking for new children
    // rather than tint once at the start.
    auto& next = make({1, 1, 1, 1});
    rt.tick(1.0 / 60);
    rt.tick(1.0 / 60);
    EXPECT_NEAR(next.tint.w, 0.5f, 1e-5);
}

TEST_F(Character, AClonePosesItsOwnLimbs) {
    auto& body = make(2);
    // The clone's pose must refer to the clone's own Animator and joints. Opposite kMove values
    // reveal a shared reference: either the original would walk or the copy would stand still.
    auto& copy_holder = rt.clone(*holder);
    auto* copy_anim = copy_holder.get<platform::scene::Animator>();
    ASSERT_TRUE(copy_anim);
    copy_anim->SetBool(anim_param::kMove, true);
    anim->SetBool(anim_param::kMove, false);
    run(0.4);
    auto* mine = find_path(&body, {"Hips", "LegL"});
    auto* theirs = find_path(copy_holder.child(0), {"Hips", "LegL"});
    ASSERT_TRUE(theirs);
    EXPECT_NEAR(pitch_of(mine), 0, 1);
    // The sign depends on where in the stride the run ends, so only the size of the swing is
    // checked.
    EXPECT_GT(std::abs(pitch_of(theirs)), 3);
}

TEST_F(Character, BotsAttackAndWalkFromTheirOwnMovement) {
    // Replaces the fixture's holder without calling make(), and kMove is never set: the legs have
    // only the holder's change of position to go by.
    holder = &rt.create("Bot");
    anim = &holder->add<platform::scene::Animator>();
    auto& z = models::build_zombie_body(rt, *holder, 0);
    auto* arm = find_path(&z, {"Hips", "Torso", "ArmL"});
    auto* leg = find_path(&z, {"Hips", "LegL"});
    run(0.3);
    // The baseline for the attack: with a calm angle of -75, the claw must reach below -85.
    float calm = pitch_of(arm);
    EXPECT_LT(calm, -60) << "zombies reach forward";
    anim->SetBool(anim_param::kAtk, true);
    float lo = 1e9f, hi = -1e9f;
    for (int i = 0; i < 40; ++i) {
        // Moved before each tick, so the pose sees a fresh step of 2/60 m every time. Below, lo
        // follows the arm and hi the leg.
        holder->translate(Vec3(0, 0, 2.0f / 60));  // walking at 2 m/s
        rt.tick(1.0 / 60);
        lo = std::min(lo, pitch_of(arm));
        hi = std::max(hi, pitch_of(leg));
    }
    EXPECT_GT(hi, 10) << "a moving bot does not walk";
    EXPECT_LT(lo, calm - 10) << "the attack does not claw";
}
