#pragma once
// Every sound of the game, made at start from a few oscillators and noise, so the game ships no
// sound files. Pure functions: the same name gives the same samples on every machine.
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace quellmir::app::audio {

inline constexpr int kSampleRate = 22050;

struct Clip {
    std::string name;
    std::vector<int16_t> samples;  // mono
    bool loop = false;             // made to repeat without a click at the seam
    double seconds() const { return static_cast<double>(samples.size()) / kSampleRate; }
};

// Names of the clips the game plays.
namespace clips {
inline constexpr const char* kFootstep = "footstep";
inline constexpr const char* kToolHit = "tool_hit";
inline constexpr const char* kShot = "shot";
inline constexpr const char* kZombieGrowl = "zombie_growl";
inline constexpr const char* kNightAmbience = "night_ambience";
inline constexpr const char* kDayAmbience = "day_ambience";
inline constexpr const char* kEngineStart = "engine_start";
inline constexpr const char* kEngineRoll = "engine_roll";
inline constexpr const char* kEngineStop = "engine_stop";
inline constexpr const char* kBoost = "boost";
inline constexpr const char* kCarHit = "car_hit";
}  // namespace clips

// Every clip, in a fixed order.
std::vector<Clip> synthesise_all();
// One clip by name; an empty clip for an unknown name.
Clip synthesise(std::string_view name);

}  // namespace quellmir::app::audio
