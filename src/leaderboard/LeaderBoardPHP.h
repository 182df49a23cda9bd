#pragma once
// The client the game itself uses: owns the installation's player identifier, posts the local
// player's score, and fetches pages of the board for the board screen. One object that lives
// across scene changes; a second copy arriving with a later scene removes itself.
#include <cstdint>
#include <string>

#include "items/score_link.h"
#include "leaderboard/leaderboard_settings.h"
#include "platform/scene/runtime.h"

namespace quellmir {

// The save pass reaches it as the scene's ScoreSink.
class LeaderBoardPHP : public platform::Component, public ScoreSink {
public:
    static LeaderBoardPHP* In() { return platform::instance<LeaderBoardPHP>(); }

    std::string privateKey = leaderboard::settings().private_key;
    std::string AddScoreURL = leaderboard::settings().add_score_url;
    std::string uuid;

    // Posts argScore under the name kept in the preference "name"; argName is not used. An
    // empty name (the player cleared it) is posted as board_name_for_empty().
    void AddScore(const std::string& argName, int32_t argScore) override;
    // The board's records cannot carry an empty name, and the server refuses one: a player
    // without a name shows as "player" and a number from 100 to 9999 (the form of a first
    // name) drawn from the identifier, so the same player keeps the same stand-in.
    std::string board_name_for_empty() const;
    // Sends one add-score request without game and logs the outcome. No busy flag: every
    // call sends its own request.
    void PHPAddScore(const std::string& strName, int iScore);
    // Fetches the page of argNumCount entries after the first argNum and shows it on the
    // board screen, if there is one.
    void BtnShowLeaderboard(int argNum, int argNumCount);
    void GetScore(int argNum, int argNumCount);
    static std::string Md5Sum(const std::string& strToEncrypt);
    void test() {}

    void on_create() override;
};

}  // namespace quellmir
