#pragma once
// The automation in the game room: it plays the local player with the scripted keyboard and
// mouse, as a person at the desktop client would (the chat word for building material, a
// building dragged from the bag to the hot bar and placed, a chat line, an apple eaten, then
// walking, turning the view, jumping and switching hot-bar slots), or in the gathering round
// chops the nearest tree and strikes the nearest rock, over and over (bot_gather.cpp); once a
// second it reports what it sees of the other players, their placed objects and the chat.
// Lives in one game room scene; local to this process.
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "items/TypeGame.h"
#include "platform/input/key.h"
#include "platform/math.h"
#include "platform/scene/component.h"
#include "platform/scene/handles.h"
#include "platform/scene/random.h"
#include "platform/scene/routine.h"

namespace quellmir::platform::input {
class ScriptedInput;
}

namespace quellmir {
class Player_Status;
}

namespace quellmir::automation {

class BotPlayer : public platform::scene::Component {
public:
    static constexpr double kSettleS = 1.0;  // the player lands and the inventory loads
    static constexpr double kReportPeriodS = 1.0;
    static constexpr int kPlaceSlot = 4;  // the hot-bar slot a building is dragged to (key 5)
    // Mouse pixels per frame while the view turns, and the degrees that makes (the rig's turn
    // speed 1.5 on the input's 0.1 per pixel).
    static constexpr float kTurnPixels = 10;
    static constexpr float kTurnDegreesPerFrame = 1.5f;
    static constexpr float kHomeShare = 0.6f;  // beyond this share of the map, turn back to the middle
    static constexpr float kStuckMetres = 1;   // less than this since the last step: blocked, turn

    platform::input::ScriptedInput* keys = nullptr;
    bool wander = false;
    bool gather = false;
    int wait_players = 1;  // the once-only steps (chat, building) wait for this many in the room
    uint64_t seed = 1;

    void on_start() override;
    void on_frame() override;

private:
    platform::scene::Routine play();
    platform::scene::Routine gather_round();
    // The drag runs beside the routine that starts it, which waits while `dragging_` is set.
    void start_drag(int32_t from, int32_t to);
    platform::scene::Routine drag_to_hot_bar(int32_t from, int32_t to);
    // The nearest prop with this tag ("Wood", "Ston") not given up on, or null.
    platform::scene::Object* nearest_prop(const char* tag) const;
    // Degrees the view must turn by to look from the player towards `target`.
    float turn_towards(Vec3 target) const;
    // Where `world` shows on the screen, when in front of the camera and on the screen.
    std::optional<Vec2> screen_point(Vec3 world) const;
    int32_t tool_slot(const char* tag) const;
    bool has_pick() const;
    Player_Status* me() const;
    // The keys that type `text` into the chat and send it (lower case, digits and spaces).
    static std::vector<platform::input::Key> chat_keys(const std::string& text);
    // A screen point near the middle that is over the world, not the interface.
    Vec2 find_aim_spot();
    // The centre of the slot view of this slot number (the hot bar's, or the bag's).
    std::optional<Vec2> slot_centre(int32_t slot) const;
    // The first slot in [from, to) holding an item of this type (Car0 aside), or -1.
    int32_t find_slot(TypeGame::Item_Type type, int32_t from, int32_t to) const;
    // Degrees to turn the view by next (positive: to the right).
    float turn_to_take(bool stuck);
    Vec3 player_position() const;
    void report();
    void report_chat();

    platform::scene::Random rnd_;
    Vec2 aim_{640, 400};
    std::vector<int32_t> seen_;                        // views reported in the last round
    std::vector<int32_t> mine_;                        // objects this player placed
    std::vector<platform::scene::ObjectRef> lines_;  // chat lines already reported
    bool dragging_ = false;
    std::vector<platform::scene::ObjectRef> given_up_;  // props the gathering could not reach
};

}  // namespace quellmir::automation
