#pragma once
// The general leaderboard client: posts a score for a game and reads boards by kind, count
// and day window, answering through callbacks. One per scene; a single request of this class
// is under way at any time.
#include <functional>
#include <string>
#include <vector>

#include "leaderboard/leaderboard_settings.h"
#include "platform/scene/runtime.h"

namespace quellmir::Board_Game {

using Board_dataDelegateAdd = std::function<void(bool bool_send)>;
using Board_dataDelegateGetBoard = std::function<void(
    const std::string& baord_name, const std::vector<std::string>& board_name,
    const std::vector<std::string>& board_score, const std::vector<std::string>& board_uuid, bool bool_send)>;
using Board_dataDelegateGetBoardUserRank = std::function<void(
    const std::string& baord_name, const std::vector<std::string>& board_rank,
    const std::vector<std::string>& board_name, const std::vector<std::string>& board_score,
    const std::vector<std::string>& board_uuid, bool bool_send)>;

class LB_ManagerBoard : public platform::Component {
public:
    static LB_ManagerBoard* In() { return platform::instance<LB_ManagerBoard>(); }

    std::string privateKey = leaderboard::settings().private_key;
    std::string AddScoreURL = leaderboard::settings().add_score_url;
    std::string iGameID = "qel";
    // Busy flag shared by every LB_ManagerBoard: set by an accepted call, cleared when its
    // answer arrives, before its callback runs.
    static inline bool onLoad = false;

    // False when busy (nothing is sent); otherwise sends the board request and returns true.
    bool getScore(const std::string& argBoard, int argNum, int argDay, Board_dataDelegateGetBoard callback);
    // The same for the rank request, with the device's identifier.
    bool getUUID_Score(const std::string& argName, int argDay, Board_dataDelegateGetBoardUserRank callback);
    // False when the score is not a positive finite number or when busy; an empty argUUid
    // means the device's identifier.
    bool addScore(const std::string& argName, float argScore, const std::string& argUUid,
                  Board_dataDelegateAdd callback);
    static std::string Md5Sum(const std::string& strToEncrypt);

    void on_create() override;

private:
    // Marks the class busy until the returned token's request is answered or abandoned.
    std::shared_ptr<struct BusyToken> take_busy();
};

}  // namespace quellmir::Board_Game
