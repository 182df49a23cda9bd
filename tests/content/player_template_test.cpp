// The authored player template: the parts other components find by structure, and the
// authored values they rely on.
#include "content/player_template.h"

#include <gtest/gtest.h>

#include "animation/params.h"
#include "bots/NetworkMoveBots.h"
#include "content/item_catalogue.h"
#include "content/layers.h"
#include "items/Scr_GameData.h"
#include "models/character.h"
#include "platform/log/log.h"
#include "platform/net/net_view.h"
#include "platform/physics/body.h"
#include "platform/physics/collider.h"
#include "platform/physics/sensor.h"
#include "platform/render/mesh_renderer.h"
#include "platform/scene/animator.h"
#include "player/Hand_.h"
#include "player/Player_Status.h"

namespace quellmir::content {
namespace {

using platform::Object;

class PlayerTemplate : public ::testing::Test {
public:
    void SetUp() override {
        define_player_template();
        tpl = rt.load(kPlayerTemplatePath);
        ASSERT_NE(tpl, nullptr);
        status = tpl->get<Player_Status>();
        ASSERT_NE(status, nullptr);
    }
    platform::Runtime rt;
    platform::Runtime::Scope scope{rt};
    Object* tpl = nullptr;
    Player_Status* status = nullptr;
};

TEST_F(PlayerTemplate, NetworkedWithTheSynchronisedParameters) {
    EXPECT_EQ(tpl->tag(), "Player");
    auto* view = tpl->get<platform::NetView>();
    ASSERT_NE(view, nullptr);
    EXPECT_TRUE(view->sync_transform);
    EXPECT_TRUE(view->sync_animator);
    // Only the player's three streamed values travel.
    ASSERT_EQ(view->observed.size(), 1u);
    EXPECT_EQ(view->observed[0].get_base(), status);
    // The network synchronises the first animator below the root.
    auto* anim = tpl->get_in_children<platform::Animator>(true);
    ASSERT_NE(anim, nullptr);
    EXPECT_EQ(anim->synced,
              (std::vector<std::string>{anim_param::kIntTool, anim_param::kIntAnim, anim_param::kShoot,
                                        anim_param::kShootGun, anim_param::kMove, anim_param::kDive}));
    // Declared with a value, so the first read on a fresh copy is not taken for a misspelt name.
    for (const std::string& name : anim->synced) EXPECT_TRUE(anim->has(name)) << name;
    EXPECT_EQ(anim->GetInteger(anim_param::kDive), -1);
}

TEST_F(PlayerTemplate, ThreeLooksOneHandAndAnchorInFront) {
    auto* anim = tpl->get_in_children<platform::Animator>(true);
    ASSERT_GE(status->avata.size(), 3u);
    EXPECT_EQ(anim->object().child_count(), status->avata.size());
    for (Object* look : anim->object().children()) {
        EXPECT_FALSE(look->get_all_in_children<platform::MeshRenderer>(true).empty()) << look->name;
        auto* pose = look->get<models::CharacterPose>();
        ASSERT_NE(pose, nullptr) << look->name << " is not posed from the animator";
        EXPECT_TRUE(pose->hand) << look->name;
    }
    auto hands = tpl->get_all_in_children<Hand_>(true);
    ASSERT_EQ(hands.size(), 1u);
    auto* held = hands[0]->object().get<models::HeldPose>();
    ASSERT_NE(held, nullptr) << "held items would not follow the arm";
    EXPECT_EQ(held->bodies.get(), &anim->object());
    ASSERT_TRUE(status->home_);
    EXPECT_GT(status->home_->local_position().z, 1.0f);  // a preview clear of the player's body
    ASSERT_TRUE(status->ui_canvas_uiname && status->ui_slieder_hp && status->ui_text_name);
}

TEST_F(PlayerTemplate, BodyCollidersAndVitals) {
    ASSERT_TRUE(status->coll_Mass && status->coll_Tri);
    EXPECT_FALSE(status->coll_Mass->is_trigger);
    EXPECT_TRUE(status->coll_Tri->is_trigger);
    auto* body = tpl->get<platform::physics::Body>();
    ASSERT_NE(body, nullptr);
    EXPECT_FALSE(body->use_gravity);  // the movement steps do the falling
    EXPECT_TRUE(body->freeze_rotation);
    EXPECT_NE(tpl->get<platform::physics::Sensor>(), nullptr);
    EXPECT_EQ(tpl->layer, kPlayerLayer);
    for (float max : {status->player_hpmax, status->player_foodmax, status->player_watermax})
        EXPECT_GT(max, 0);
    EXPECT_EQ(status->player_hp, status->player_hpmax);
    EXPECT_EQ(status->player_score, 0);
}

// Pacing: the vitals run down by fixed steps each second, so the maxima and the foods decide
// how often a player must stop to eat and drink.
TEST_F(PlayerTemplate, AFullStomachLastsAboutADayAndEveryFoodIsWorthEating) {
    // A day of the world clock: its count from the start down to zero, then the wait at zero.
    const double day_s = NetworkMoveBots::kClockStart_s + 5.5;
    int food_s = 0, water_s = 0;
    for (int s = 1; s < 3600 && (status->player_food > 0 || status->player_water > 0); ++s) {
        status->tick_vitals();
        if (status->player_food > 0) food_s = s;
        if (status->player_water > 0) water_s = s;
    }
    EXPECT_NEAR(food_s, day_s, 0.1 * day_s) << "a full stomach";
    EXPECT_GE(water_s, day_s) << "a full flask";
    EXPECT_LT(water_s, 1.5 * day_s);

    define_item_templates();
    Scr_GameData* cat = Scr_GameData::In();
    ASSERT_NE(cat, nullptr);
    cat->load_ini();
    using ID = TypeGame::ItemID;
    using At = TypeGame::Item_Att;
    // The share of a full bar each food fills: a snack is a seventh, a meal half.
    struct Case {
        ID food;
        At vital;
        float max;
        float at_least;
    } cases[] = {
        {ID::Food_Apple, At::food, status->player_foodmax, 1 / 8.0f},
        {ID::Food_Meat1, At::food, status->player_foodmax, 0.2f},
        {ID::Food_CookedMeat, At::food, status->player_foodmax, 0.45f},
        {ID::Item_BottonWater, At::water, status->player_watermax, 0.3f},
        {ID::Item_BarrenWater, At::water, status->player_watermax, 0.6f},
    };
    for (const Case& c : cases) {
        const Item_Data* d = cat->find(c.food);
        ASSERT_NE(d, nullptr) << TypeGame::name_of(c.food);
        EXPECT_GE(d->getAtt(c.vital) / c.max, c.at_least) << TypeGame::name_of(c.food);
        EXPECT_LE(d->getAtt(c.vital), c.max) << TypeGame::name_of(c.food);
    }
}

}  // namespace
}  // namespace quellmir::content
