// The game room scene: every piece is there, wired to the others, and the scene runs.
#include "content/game_room.h"

#include <gtest/gtest.h>

#include "content/game_world.h"
#include "hud/UI_Player.h"
#include "hud/hud_services.h"
#include "platform/input/input.h"
#include "platform/input/scripted_input.h"
#include "platform/log/log.h"
#include "platform/physics/terrain_collider.h"
#include "platform/prefs/prefs.h"
#include "platform/scene/camera.h"
#include "platform/scene/runtime.h"
#include "player/BtnLookPad.h"
#include "player/OrbitCameraRig.h"

using namespace quellmir;
using namespace quellmir::platform;

namespace {

struct Room {
    Runtime rt;
    explicit Room(bool phone) {
        Runtime::Scope s(rt);
        rt.install(std::make_unique<prefs::Prefs>(std::make_unique<prefs::MemoryBackend>()));
        rt.service<input::Input>().use_scripted();
        rt.service<hud::HudServices>().phone = phone;
        content::define_game_room_scene();
        rt.load_scene_now(content::kGameRoomScene);
    }
};

TEST(GameRoom, HoldsTheWorldTheHudAndTheCamera) {
    for (bool phone : {false, true}) {
        log::Capture errors;
        Room room(phone);
        Runtime& rt = room.rt;
        Runtime::Scope s(rt);
        for (int i = 0; i < 30; ++i) rt.tick(1.0 / 60);
        EXPECT_EQ(rt.scene_name(), "rm_game");

        UI_Player* hud = UI_Player::In();
        ASSERT_NE(hud, nullptr);
        EXPECT_EQ(hud->con_pc, !phone);
        // The terrain covers exactly the map the HUD clamps and spawns to.
        Object* terrain = rt.find("Terrain");
        ASSERT_NE(terrain, nullptr);
        EXPECT_EQ(terrain->get<physics::TerrainCollider>()->size, 2.0f * hud->Map_Size);

        EXPECT_FALSE(rt.find_all_with_tag("Wood").empty());
        EXPECT_FALSE(rt.find_all_with_tag("Ston").empty());
        EXPECT_FALSE(rt.find_all_with_tag("Water").empty());
        EXPECT_FALSE(rt.find_all_with_tag("BeginAI").empty());
        ASSERT_NE(rt.find_with_tag("MainAI"), nullptr);

        // The look pad lives on the touch panel, which a desktop never shows.
        BtnLookPad* pad = BtnLookPad::In();
        if (phone) {
            ASSERT_NE(pad, nullptr);
            EXPECT_EQ(pad->object().name, "LookPad");
        } else {
            EXPECT_EQ(pad, nullptr);
        }

        OrbitCameraRig* rig = OrbitCameraRig::In();
        ASSERT_NE(rig, nullptr);
        Camera* main = Camera::main(rt);
        ASSERT_NE(main, nullptr);
        EXPECT_EQ(rig->cam.get(), main);
        EXPECT_EQ(rig->m_Cam.get(), &main->object());
        EXPECT_NEAR(rig->distance, glm::length(content::kCameraOffset), 1e-4f);
        EXPECT_GE(rig->distance, rig->minDistance);
        EXPECT_LE(rig->distance, rig->maxDistance);
        for (const auto& line : errors.lines()) EXPECT_NE(line.level, log::Level::Error) << line.text;
    }
}

}  // namespace
