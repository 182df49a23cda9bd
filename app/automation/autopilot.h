#pragma once
// The automation's hands and eyes outside the game room: it types the name in the name scene,
// presses "Play", asks the room browser for the named room (again after a lost race for it),
// reports the networking events it sees, and puts a BotPlayer into every game room it enters.
// One per runtime, kept across scenes; local to this process.
#include <cstdint>
#include <optional>
#include <string>

#include "platform/net/callbacks.h"
#include "platform/scene/component.h"
#include "platform/scene/handles.h"

namespace quellmir::platform::input {
class ScriptedInput;
}

namespace quellmir::automation {

struct AutopilotConfig {
    std::string room;
    std::optional<std::string> nickname;  // none: the stored name stays
    bool wander = false;
    bool gather = false;
    int wait_players = 1;
    uint64_t seed = 1;
    platform::input::ScriptedInput* keys = nullptr;  // the runtime's input device
};

// One "auto: ..." line on stdout, flushed: tests read these as they come.
void say(const std::string& line);

class Autopilot : public platform::scene::Component, public platform::net::Callbacks {
public:
    // The delay before acting in a menu: its controllers set themselves up in their first frame.
    static constexpr double kMenuDelayS = 0.2;
    static constexpr double kRejoinDelayS = 0.5;

    AutopilotConfig config;

    void on_create() override;
    void on_frame() override;

    void on_connected_to_master() override;
    void on_joined_lobby() override;
    void on_joined_room() override;
    void on_join_room_failed(platform::net::ErrorCode code, const std::string& message) override;
    void on_create_room_failed(platform::net::ErrorCode code, const std::string& message) override;
    void on_left_room() override;
    void on_player_entered_room(const platform::net::Player& p) override;
    void on_player_left_room(const platform::net::Player& p) override;
    void on_player_returned(const platform::net::Player& p) override;
    void on_master_client_switched(const platform::net::Player& p) override;
    void on_disconnected(platform::net::DisconnectCause cause) override;
    void on_reconnecting(double seconds_left) override;
    void on_rejoined() override;

private:
    void entered_scene(const std::string& scene);
    void press_play();
    void ask_for_room();

    std::string scene_;
    bool joining_ = false;  // a join (or the create after it) is on its way
    platform::scene::ObjectRef player_;  // the BotPlayer of the current game room
};

// Creates the automation object; call before the first scene loads.
void start_autopilot(platform::scene::Runtime& rt, const AutopilotConfig& config);

}  // namespace quellmir::automation
