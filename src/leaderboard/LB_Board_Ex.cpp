/*
 * Exercises the leaderboard client from a screen: enabling it schedules add, which issues one
 * score post and two reads back to back. The client carries one request at a time, so while the
 * first is unanswered the others are refused and reschedule themselves until accepted. Answers
 * return through the CallBack methods, which only log.
 */
#include "leaderboard/LB_Board_Ex.h"

#include "leaderboard/LB_ManagerBoard.h"
#include "platform/log/log.h"
#include "platform/prefs/prefs.h"
#include "player_name/player_name.h"

namespace quellmir {
namespace {

std::string name_pref(platform::Runtime& rt) {
    return online::stored_name(rt.service<platform::prefs::Prefs>());
}

}  // namespace

void LB_Board_Ex::on_create() { runtime().set_instance(this); }

void LB_Board_Ex::on_enable() {
    after("add", 1, [this] { add(); });
}

void LB_Board_Ex::add() {
    btnADDScore();
    btnGetTOPALL();
    btnGetUUID_Score();
}

// The answer may come after this screen is gone: callbacks hold a weak reference.
void LB_Board_Ex::post(const char* entry, float score) {
    platform::Ref<LB_Board_Ex> self(this);
    auto* board = Board_Game::LB_ManagerBoard::In();
    // A client that does not exist yet counts as a refusal just like a busy one, so the screen
    // keeps trying until one is registered. The empty identifier makes the client use the device's
    // own.
    bool accepted = board && board->addScore(name_pref(runtime()), score, "", [self](bool ok) {
        if (auto* s = self.get()) s->CallBackAdd(ok);
    });
    if (!accepted) {
        // The delayed call works on its own copy of the name, and goes back through the public
        // entry instead of post so that the entry chooses its score again. A score the client
        // refuses by value would be retried without end, so callers must pass a positive finite
        // one; here they pass 100 or a draw from 1 to 99.
        std::string name = entry;
        after(entry, 1, [this, name] {
            if (name == "btnADDScore") {
                btnADDScore();
            } else {
                btnADDScoreRandom();
            }
        });
    }
}

void LB_Board_Ex::btnADDScore() { post("btnADDScore", 100); }

void LB_Board_Ex::btnADDScoreRandom() {
    // A fresh draw on each try, from 1 to 99.
    post("btnADDScoreRandom", static_cast<float>(runtime().random().range(1, 100)));
}

void LB_Board_Ex::get_board(const char* entry, const std::string& kind, int num, int day) {
    platform::Ref<LB_Board_Ex> self(this);
    auto* board = Board_Game::LB_ManagerBoard::In();
    bool accepted = board && board->getScore(kind, num, day,
                                             [self](const std::string& k, const std::vector<std::string>& n,
                                                    const std::vector<std::string>& sc,
                                                    const std::vector<std::string>& u, bool ok) {
                                                 if (auto* s = self.get())
                                                     s->CallBackGetBoard(k, n, sc, u, ok);
                                             });
    // The kind is copied into the delayed call, but entry is kept as a bare pointer and must still
    // be valid a second later; the callers here pass string literals.
    if (!accepted) after(entry, 1, [this, entry, kind, num, day] { get_board(entry, kind, num, day); });
}

void LB_Board_Ex::btnGetTOPALL() { get_board("btnGetTOPALL", "BoardAll", 3, 29); }
void LB_Board_Ex::btnGetTOP7() { get_board("btnGetTOP7", "BoardAll", 3, 6); }
void LB_Board_Ex::btnGetTOP() { get_board("btnGetTOP", "BoardMax", 10, 0); }

void LB_Board_Ex::btnGetUUID_Score() {
    platform::Ref<LB_Board_Ex> self(this);
    auto* board = Board_Game::LB_ManagerBoard::In();
    // The client hands this kind back unchanged, and CallBackGetBoardUserRank drops answers whose
    // kind differs from it, so the two strings must be changed together.
    bool accepted = board && board->getUUID_Score(
                                 "BoardUserMaxAll", 6,
                                 [self](const std::string& k, const std::vector<std::string>& r,
                                        const std::vector<std::string>& n, const std::vector<std::string>& sc,
                                        const std::vector<std::string>& u, bool ok) {
                                     if (auto* s = self.get())
                                         s->CallBackGetBoardUserRank(k, r, n, sc, u, ok);
                                 });
    if (!accepted) after("btnGetUUID_Score", 1, [this] { btnGetUUID_Score(); });
}

void LB_Board_Ex::CallBackAdd(bool bool_send) {
    platform::log::debug(bool_send ? "Call : Add" : "Call : Error");
}

void LB_Board_Ex::CallBackGetBoard(const std::string& baord_name, const std::vector<std::string>& board_name,
                                   const std::vector<std::string>& board_score,
                                   const std::vector<std::string>& board_uuid, bool bool_send) {
    // A failed request arrives with empty lists, so the flag is what tells it from a board without
    // entries.
    if (!bool_send) {
        platform::log::debug("Error Get!");
        return;
    }
    platform::log::debug(platform::log::sample(baord_name, 200));
    // The names set the count and the other two lists are read at the same index, so all three
    // must be equally long.
    for (size_t i = 0; i < board_name.size(); ++i) {
        platform::log::debug(platform::log::sample(
            "Nmae:" + board_name[i] + ":Score: " + board_score[i] + ": UUID:" + board_uuid[i], 400));
    }
}

void LB_Board_Ex::CallBackGetBoardUserRank(const std::string& baord_name,
                                           const std::vector<std::string>& /*board_rank*/,
                                           const std::vector<std::string>& board_name,
                                           const std::vector<std::string>& board_score,
                                           const std::vector<std::string>& board_uuid, bool bool_send) {
    // An accepted answer with no records ends here without a log line; the emptiness test has to
    // precede the reads of element 0. Just the first record is logged.
    if (!bool_send || baord_name != "BoardUserMaxAll" || board_name.empty()) return;
    platform::log::debug(platform::log::sample(
        "Nmae:" + board_name[0] + ":Score: " + board_score[0] + ": UUID:" + board_uuid[0], 400));
}

}  // namespace quellmir
