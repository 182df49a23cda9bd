// The authored player template: the parts other components find by structure, and the
// authored values they rely on.
#include "content/player_template.h"

#include <gtest/gtest.h>

#include "content/layers.h"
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
    EXPECT_EQ(tpl->tag, "Player");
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
    EXPECT_EQ(anim->synced, (std::vector<std::string>{"a_IntTool", "a_IntAnim", "a_Shoot", "a_ShootGun",
                                                      "a_Move", "a_Dive"}));
    EXPECT_EQ(anim->GetInteger("a_Dive"), -1);
}

TEST_F(PlayerTemplate, ThreeLooksOneHandAndAnchorInFront) {
    auto* anim = tpl->get_in_children<platform::Animator>(true);
    ASSERT_GE(status->avata.size(), 3u);
    EXPECT_EQ(anim->object().child_count(), status->avata.size());
    for (Object* look : anim->object().children())
        EXPECT_FALSE(look->get_all_in_children<platform::MeshRenderer>(true).empty()) << look->name;
    EXPECT_EQ(tpl->get_all_in_children<Hand_>(true).size(), 1u);
    ASSERT_TRUE(status->home_);
    EXPECT_GT(status->home_->local_position.z, 1.0f);  // a preview clear of the player's body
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

}  // namespace
}  // namespace quellmir::content
