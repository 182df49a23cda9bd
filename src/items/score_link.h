#pragma once
// How the save pass posts the local player's score without knowing the player or leaderboard
// classes: both live in modules that build on this one, so they implement these instead.
#include <cstdint>
#include <string>

namespace quellmir {

// On the local player's object: the score to post.
class ScoreSource {
public:
    virtual ~ScoreSource() = default;
    virtual float posted_score() const = 0;
};

// The leaderboard client of the scene: posts a score (the name argument is not used; the
// client sends the stored player name).
class ScoreSink {
public:
    virtual ~ScoreSink() = default;
    virtual void AddScore(const std::string& argName, int32_t argScore) = 0;
};

}  // namespace quellmir
