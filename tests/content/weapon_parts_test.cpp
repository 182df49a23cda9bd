// The weapons' authored parts: every melee tool strikes with a volume of its own, every gun has
// its muzzle clear of the shooter, the bullet is what the targets recognise, and the player's
// model carries its sounds.
#include "content/weapon_parts.h"

#include <gtest/gtest.h>

#include "content/item_catalogue.h"
#include "content/player_template.h"
#include "items/Item_Data.h"
#include "items/Scr_GameData.h"
#include "platform/log/log.h"
#include "platform/physics/body.h"
#include "platform/physics/collider.h"
#include "platform/scene/animator.h"
#include "platform/scene/runtime.h"
#include "player/Player_Status.h"
#include "weapons/Play_SoundTool.h"
#include "weapons/Player_Gun.h"
#include "weapons/Player_Swod.h"
#include "weapons/ScrAmm.h"
#include "weapons/animation_events.h"

namespace quellmir::testing {
namespace {

using platform::Object;
using platform::Runtime;
using ID = TypeGame::ItemID;
using Ty = TypeGame::Item_Type;
namespace physics = platform::physics;

// Checks how the weapon parts fit together across the item, player and bullet templates. SetUp
// registers the item and player templates before the catalogue is loaded, and the tests then load
// the player and bullet by path. The first test measures gun muzzles against the player's own
// capsule, so a change to the hand anchor, the capsule or the bullet radius can fail it without
// any gun being edited.
class WeaponParts : public ::testing::Test {
protected:
    void SetUp() override {
        content::define_item_templates();
        content::define_player_template();
        cat = Scr_GameData::In();
        ASSERT_NE(cat, nullptr);
        cat->load_ini();
    }
    Runtime rt;
    Runtime::Scope scope{rt};
    Scr_GameData* cat = nullptr;
};

TEST_F(WeaponParts, ToolsStrikeWithTheirOwnBodyAndGunsFireClearOfTheShooter) {
    Object* player = rt.load(content::kPlayerTemplatePath);
    ASSERT_NE(player, nullptr);
    const auto* own = player->find_child("HitVolume")->get<physics::CapsuleCollider>();
    ASSERT_NE(own, nullptr);
    int guns = 0;
    for (ID id : cat->ids()) {
        // Adds the item's name to every failure in this turn of the loop, so the checks below need
        // no message of their own.
        SCOPED_TRACE(TypeGame::name_of(id));
        const Object& item = cat->find(id)->object();
        if (Object* hit = item.find_child("HitVolume")) {
            EXPECT_NE(hit->get<Player_Swod>(), nullptr);
            EXPECT_NE(hit->get<ToolSwing>(), nullptr);
            auto* body = hit->get<physics::Body>();
            ASSERT_NE(body, nullptr);
            // A kinematic body follows the transform it is given and ignores forces, so the volume
            // stays with the swinging tool.
            EXPECT_TRUE(body->kinematic);
        }
        auto* gun = item.get<Player_Gun>();
        EXPECT_EQ(gun != nullptr, cat->find(id)->item_Type == Ty::gun);
        if (!gun) continue;
        ++guns;
        ASSERT_NE(gun->make_gun.get(), nullptr);
        // The muzzle must be a direct child of the item, since its local position is added
        // straight to the hand anchor below.
        EXPECT_EQ(gun->make_gun->parent(), &item);
        // Held at the hand, the muzzle lies outside the shooter's own volume, bullet and all.
        Vec3 at = content::kHandAnchor + gun->make_gun->local_position();
        // Only the horizontal distance counts, whatever the height: a muzzle at x 0.3 and z 0.4 is
        // 0.5 from the axis, and that must exceed the two radii together.
        EXPECT_GT(glm::length(Vec2(at.x, at.z)), own->radius + content::kBulletRadius);
    }
    // Keeps the loop from passing with no gun examined; adding a gun item means raising this
    // number.
    EXPECT_EQ(guns, 2);
}

TEST_F(WeaponParts, BulletAndPlayerSounds) {
    Object* amm = rt.load(content::kBulletTemplatePath);
    ASSERT_NE(amm, nullptr);
    EXPECT_EQ(amm->tag(), "Amm");
    ASSERT_NE(amm->get<physics::Body>(), nullptr);
    EXPECT_FALSE(amm->get<physics::Body>()->use_gravity);
    auto* c = amm->get<physics::SphereCollider>();
    ASSERT_NE(c, nullptr);
    EXPECT_TRUE(c->is_trigger);
    auto* s = amm->get<ScrAmm>();
    ASSERT_NE(s, nullptr);
    // Compares identity, not content, so it relies on loading the same path twice giving the same
    // object.
    EXPECT_EQ(s->soundAmm.get(), rt.load(content::kShotSoundTemplatePath));

    Object* player = rt.load(content::kPlayerTemplatePath);
    auto* model = player->get_in_children<platform::Animator>(true);
    ASSERT_NE(model, nullptr);
    auto* sounds = model->object().get<Play_SoundTool>();
    ASSERT_NE(sounds, nullptr);
    EXPECT_GE(sounds->sound_footstop.size(), 4u);
    EXPECT_FALSE(sounds->sound_tool.empty());
    // The source must be the one on the animator's own object; a source elsewhere on the player
    // would fail.
    EXPECT_EQ(sounds->audio.get(), model->object().get<platform::audio::AudioSource>());
    EXPECT_NE(model->object().get<WalkCycle>(), nullptr);
}

}  // namespace
}  // namespace quellmir::testing
