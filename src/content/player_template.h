#pragma once
// The authored player: the template "Player_" and the game room's scene pieces that belong to
// the player (the connection controller and the room score table). docs/content.md explains
// the numbers.
#include "platform/math.h"
#include "platform/scene/runtime.h"

namespace quellmir::content {

inline constexpr const char* kPlayerTemplatePath = "Player_";

// The starting vitals and score of every new player.
struct PlayerStart {
    float hp = 100, hpmax = 100;
    float food = 180, foodmax = 180;     // 0.5 a second: a full stomach lasts a day (360 s)
    float water = 120, watermax = 120;   // 0.3 a second: a full flask lasts 400 s
    float score = 0;
    float spawn_grace_s = 10;  // bots leave a newcomer alone this long
};
inline constexpr PlayerStart kPlayerStart{};

// Where the anchors sit, in the player's own frame (origin at the feet, +z forward).
inline constexpr Vec3 kHandAnchor{0.45f, 1.05f, 0.3f};
inline constexpr Vec3 kHomeAnchor{0, 0, 3.0f};
inline constexpr Vec3 kNamePlate{0, 2.3f, 0};

// Registers "Player_". Idempotent.
void define_player_template();
// Builds the player's tree on `root`; exposed so tests can author variants.
void build_player_template(platform::Object& root);

// The room score table: at most this many of its rows are filled.
inline constexpr int kScoreTableTop = 5;
inline constexpr int kScoreTableRows = 10;

// Adds the room score table and the connection controller (which spawns the local player).
// Call it after the HUD and the inventory are made (content::build_hud): the controller reads
// the map size, and the player it spawns links itself to the inventory. The table fills the
// HUD's "Panel_Score" holder (Hud::score_rows), or a canvas of its own when none is given.
void add_connect_and_table(platform::Runtime& rt, platform::Object* score_rows = nullptr);

}  // namespace quellmir::content
