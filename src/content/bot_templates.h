#pragma once
// The authored bots and the bot director of the game room:
//
//   content::define_bot_templates();                 // once per process: "AI/Mos0" to "AI/Mos2", the sounds
//   content::build_bot_director(rt, {sun, clock});   // in the "rm_game" scene builder
//
// Two kinds of zombie and one animal. The first ten bots of a room come from templates 1 and 2
// (a walker and a boar: something to hunt while the first tools are made); later ones from 0 and
// 1 (the brute and the walker). docs/content.md explains the numbers.
#include <cstdint>
#include <span>
#include <string>

#include "bots/AI_Move.h"

namespace quellmir {
class NetworkMoveBots;
}
namespace quellmir::platform::scene {
class Light;
class Object;
class Runtime;
}  // namespace quellmir::platform::scene
namespace quellmir::platform::ui {
class Text;
}

namespace quellmir::content {

// The bot cap of the game room.
inline constexpr int32_t kMaxZom = 40;

// The clips the client synthesises under these names.
inline constexpr const char* kDaySoundClip = "zombie_growl";
inline constexpr const char* kNightSoundClip = "night_ambience";
inline constexpr const char* kDaySoundPath = "Sound/Bots_Day";
inline constexpr const char* kNightSoundPath = "Sound/Bots_Night";

// The lighting the first cycle starts with: the full day that every dawn returns to.
inline constexpr float kDaySkyThickness = 2.4f;
inline constexpr float kDayLight = 1;

struct BotTuning {
    enum class Body { Zombie, Brute, Boar };
    const char* name;
    AI_Move::AIMode aimode;
    float hpmax;
    float speed;  // units per second; a player walks at 5
    float atk;    // a player loses this much health per second of contact
    float sensor_range;
    bool showHP;
    Body body;
    float radius;  // of the solid capsule; the trigger volume is a little larger all round
    float height;
};
// Index n is the template "AI/Mos<n>".
std::span<const BotTuning> bot_tunings();
std::string bot_path(int n);

// Registers "AI/Mos0" to "AI/Mos2", the two ambient sound templates and the player's "Zombie"
// contact row. Idempotent.
void define_bot_templates();
// Builds a bot's tree on `root`; exposed so tests can author variants.
void build_bot_template(platform::scene::Object& root, const BotTuning& t);

// What the director is wired to in the game room.
struct BotDirectorParts {
    platform::scene::Light* sun = nullptr;
    platform::ui::Text* clock = nullptr;  // the HUD's clock text
};
// The director as a networked object of the scene (it is not spawned), and the initial light,
// ambient, reflection and sky values. Call it before the room is joined, so every bot the room
// replays finds it.
NetworkMoveBots& build_bot_director(platform::scene::Runtime& rt, const BotDirectorParts& parts);

}  // namespace quellmir::content
