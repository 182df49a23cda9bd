/*
 * Builds the leaderboard requests, sends them by HTTP GET and passes the parsed answers to the
 * caller's callback. Each sender first checks the static onLoad flag, then takes a BusyToken that
 * travels inside the answer's handler. The handler releases the token, parses the body and calls
 * back; a refused call returns false and its callback never runs.
 */
#include "leaderboard/LB_ManagerBoard.h"

#include <cmath>

#include "leaderboard_text/records.h"
#include "leaderboard_text/score_text.h"
#include "platform/device/device.h"
#include "platform/digest/md5.h"
#include "platform/http/http.h"
#include "platform/log/log.h"
#include "platform/url/url.h"

namespace quellmir::Board_Game {

// Clears the busy flag exactly once: when the answer is handled, or when the request is
// dropped unanswered (its HTTP service went away), so the class can never stay busy for ever.
struct BusyToken {
    // Release happens early in the handler and again in the destructor. Without this flag the
    // second one would clear onLoad after a callback had already started the next request, letting
    // a third run beside it.
    bool released = false;
    void release() {
        if (!released) LB_ManagerBoard::onLoad = false;
        released = true;
    }
    ~BusyToken() { release(); }
};

namespace {

// Answers are logged as a trimmed sample: a body is outside data and may hold anything.
void log_body(const std::string& body) { platform::log::debug(platform::log::sample(body, 2000)); }

}  // namespace

void LB_ManagerBoard::on_create() { runtime().set_instance(this); }

std::string LB_ManagerBoard::Md5Sum(const std::string& strToEncrypt) {
    return platform::digest::md5_hex(strToEncrypt);
}

std::shared_ptr<BusyToken> LB_ManagerBoard::take_busy() {
    // Does not look at the flag itself: callers must have found it false. Shared ownership lets
    // the handler holding the token be copied, and the flag falls with the last copy if no answer
    // came.
    onLoad = true;
    return std::make_shared<BusyToken>();
}

// The score test is written as a negated comparison so that NaN, for which every comparison with 0
// is false, is refused along with zero and negative scores.
bool LB_ManagerBoard::addScore(const std::string& argName, float argScore, const std::string& argUUid,
                               Board_dataDelegateAdd callback) {
    // Infinity is refused too: its text is no number the server could rank.
    if (!(argScore > 0) || !std::isfinite(argScore) || onLoad) return false;
    // Taken before the request is built, so an exception on the way destroys the token and frees
    // the class again.
    auto busy = take_busy();
    std::string id =
        argUUid.empty() ? runtime().service<platform::device::Device>().unique_device_identifier : argUUid;
    std::string score = leaderboard::score_text(argScore);
    // The digest is computed over the name as given, while the URL carries it escaped; the same
    // score text goes into both so they cannot disagree.
    std::string hash = Md5Sum(argName + score + iGameID + id + privateKey);
    std::string url = AddScoreURL + "f=addscore&name=" + platform::http::url_encode(argName) +
                      "&score=" + score + "&game=" + iGameID + "&uuid=" + id + "&hash=" + hash;
    runtime().service<platform::http::Http>().get(
        url, [busy, callback = std::move(callback)](const platform::http::Response& r) {
            // Must precede the callback: one that sends a follow-up request from inside it would
            // otherwise be refused as busy.
            busy->release();
            if (!r.error) platform::log::debug("Added the score");
            if (callback) callback(!r.error);
        });
    return true;
}

bool LB_ManagerBoard::getScore(const std::string& argBoard, int argNum, int argDay,
                               Board_dataDelegateGetBoard callback) {
    if (onLoad) return false;
    auto busy = take_busy();
    // For example, getScore("BoardMax", 10, 0) with the default game sends
    // f=BoardMax&game=qel&num=10&day=0.
    std::string url = AddScoreURL + "f=" + argBoard + "&game=" + iGameID + "&num=" + std::to_string(argNum) +
                      "&day=" + std::to_string(argDay);
    runtime().service<platform::http::Http>().get(
        url, [busy, callback = std::move(callback), argBoard](const platform::http::Response& r) {
            busy->release();
            // Logged before the error check, so the body of a failed answer is kept too.
            log_body(r.text);
            if (r.error) {
                if (callback) callback(argBoard, {}, {}, {}, false);
                platform::log::debug("error!");
                return;
            }
            leaderboard::NameRecords rec = leaderboard::parse_name_records(r.text);
            if (callback) callback(argBoard, rec.name, rec.score, rec.uuid, true);
        });
    return true;
}

bool LB_ManagerBoard::getUUID_Score(const std::string& argName, int argDay,
                                    Board_dataDelegateGetBoardUserRank callback) {
    if (onLoad) return false;
    auto busy = take_busy();
    std::string url = AddScoreURL + "f=" + argName + "&game=" + iGameID +
                      "&uuid=" + runtime().service<platform::device::Device>().unique_device_identifier +
                      "&day=" + std::to_string(argDay);
    runtime().service<platform::http::Http>().get(
        url, [busy, callback = std::move(callback), argName](const platform::http::Response& r) {
            busy->release();
            log_body(r.text);
            if (r.error) {
                // On failure the kind is still passed back, with empty lists, so receivers must
                // check the flag before indexing.
                if (callback) callback(argName, {}, {}, {}, {}, false);
                platform::log::debug("error!");
                return;
            }
            leaderboard::RankRecords rec = leaderboard::parse_rank_records(r.text);
            if (callback) callback(argName, rec.rank, rec.name, rec.score, rec.uuid, true);
        });
    return true;
}

}  // namespace quellmir::Board_Game
