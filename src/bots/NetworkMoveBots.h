#pragma once
// The bot director of the game room, a networked scene object owned by the room master of the
// moment and a scene-wide singleton. On the room master it fills the map with bots up to the
// cap, sends dead or fallen bots back to a spawn point and counts the world clock down; on
// every other peer it places the bots where the master's position stream puts them. On every
// peer it shows the clock, fades sky and lights at dusk and dawn, and plays ambient sounds.
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "platform/math.h"
#include "platform/scene/camera.h"
#include "platform/scene/component.h"
#include "platform/scene/handles.h"
#include "platform/scene/routine.h"
#include "platform/ui/graphics.h"

namespace quellmir {

class NetworkMoveBots : public platform::scene::Component {
public:
    static constexpr float kClockStart_s = 350;
    static constexpr const char* kSpawnPointTag = "BeginAI";
    static constexpr const char* kTemplatePrefix = "AI/Mos";  // followed by 0, 1 or 2
    static constexpr const char* kSkyThickness = "_AtmosphereThickness";

    std::vector<platform::scene::ObjectRef> bots;        // every bot in creation order; each adds itself
    std::string latestCorrectPos;                        // the last received position text, expanded
    std::vector<Vec3> new_pos;                           // reported positions, index for index with bots
    std::vector<std::string> floats;                     // the pieces of the last received text
    std::map<std::string, std::string> dic, dic2;        // digit pair -> code, code -> digit pair
    int32_t maxzom = 0;                                  // the bot cap
    float Time_moster = kClockStart_s;                   // the world clock, seconds
    platform::scene::Ref<platform::scene::Light> light;  // the sun
    platform::scene::Ref<platform::ui::Text> txt_Time;
    platform::scene::ObjectRef sound_zombie, sound_dark;  // templates of the day and night sounds

    static NetworkMoveBots* In();

    // The position of a randomly chosen spawn point, or none when the scene has none.
    std::optional<Vec3> random_begin_zombie();
    // A random point 10 units above the map: x drawn first, then z.
    Vec3 random_begin_animal();
    // Timed: sometimes an ambient sound, for day or for the clock's end.
    void player_sound_random();
    // Run by the clock reset timer.
    void setTime_moster() { Time_moster = kClockStart_s; }
    // Timed routines: spawning until the cap, and the death sweep with the clock reset.
    platform::scene::Routine Maser_ControL_AI();
    platform::scene::Routine Maser_ControL_AI_Dead();

    // The copy this peer controls: the room master's (or the only one outside a room).
    bool is_mine() const;
    // The template number the next spawn draws with N bots in the room; none at the cap.
    std::optional<int> draw_template(int n_bots);
    // Live scene objects tagged as bots, counted without building a list.
    size_t bot_count() const;
    // Whether this peer knows where the room's bots stand: always on the room master (its
    // copies are the truth), elsewhere once a position stream has arrived that covers every
    // listed bot.
    bool bots_placed() const;
    // Where the bots that hunt players stand as far as this peer knows (animals left out).
    std::vector<Vec3> hostile_positions() const;
    // The clock as the display shows it: two decimals ("349.50", "-0.01").
    static std::string clock_text(float t);

    void on_create() override;
    void on_start() override;
    void on_frame() override;
    void on_stream(platform::net::Stream& s) override;

    // The sky and lights that the fades would have reached by clock reading t at 60 frames a
    // second, for a peer that comes into a room mid-cycle; readings from 350 down to 300 are
    // left alone, since a room's first cycle keeps its daylight there and later ones are night.
    void settle_lighting(float t);

private:
    uint64_t streams_read_ = 0;
    void fade_sky_and_lights();
    void smooth_bots();
    bool in_room_as_master() const;
};

}  // namespace quellmir
