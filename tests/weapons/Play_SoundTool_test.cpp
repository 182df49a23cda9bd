// The player's footsteps and tool sounds: the walk's footfalls play only for the local player
// standing on the ground, the blow's sound only for the local player; other players' steps and
// blows stay silent on this device.
#include "weapons/Play_SoundTool.h"

#include <gtest/gtest.h>

#include <string>

#include "platform/audio/audio.h"
#include "platform/audio/silent_backend.h"
#include "player/Player_MoveRigi.h"
#include "weapons/weapon_room.h"

namespace quellmir::testing {
namespace {

class Sounds : public WeaponRoom {
public:
    static size_t played(Peer& p, const std::string& clip) {
        auto* silent = p.rt->service<platform::audio::Audio>().silent();
        size_t n = 0;
        if (silent)
            for (auto& s : silent->one_shots) n += s.clip == clip ? 1 : 0;
        return n;
    }
};

TEST_F(Sounds, FootstepsOnlyForTheLocalPlayerOnTheGround) {
    Peer& a = add_peer();
    Peer& b = add_peer();
    into_room();
    Player_Status* mine = spawn_player(1);
    ASSERT_TRUE(step_until([&] { return copy_on(0, 1) != nullptr; }));
    step_seconds(0.5);  // settles on the ground
    auto* move = mine->object().get<Player_MoveRigi>();
    ASSERT_NE(move, nullptr);
    ASSERT_TRUE(move->grounded);

    b.dev->press(platform::input::Key::W);
    step_seconds(2.05);  // one walk cycle: four footfalls
    b.dev->release(platform::input::Key::W);
    step_seconds(0.5);
    EXPECT_EQ(played(b, content::kFootstepClip), 4u);
    EXPECT_EQ(played(a, content::kFootstepClip), 0u);  // the copy walks there too, silently

    // Off the ground (lifted high above the ground and falling), the walk makes no sound.
    mine->object().set_position({0, 50, 0});
    step(3);
    ASSERT_FALSE(move->grounded);
    b.dev->press(platform::input::Key::W);
    step_seconds(1);
    EXPECT_EQ(played(b, content::kFootstepClip), 4u);
}

TEST_F(Sounds, ToolSoundOnEveryBlowOnlyForTheLocalPlayer) {
    Peer& a = add_peer();
    Peer& b = add_peer();
    into_room();
    Player_Status* mine = spawn_player(1);
    ASSERT_TRUE(step_until([&] { return copy_on(0, 1) != nullptr; }));
    equip(b, *mine, ID::Tool_Axe0);
    use(b, true);
    step_seconds(1.2);  // blows at 0.28 and 0.84 s
    use(b, false);
    step_seconds(0.3);
    EXPECT_EQ(played(b, content::kToolClip), 2u);
    EXPECT_EQ(played(a, content::kToolClip), 0u);
}

}  // namespace
}  // namespace quellmir::testing
