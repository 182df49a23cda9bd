/*
 * Settles the installation's identifier, posts scores under the stored player name and turns
 * fetched board pages into rows. on_create has to run before any post, since the identifier goes
 * into both the URL and the digest. A page request passes from BtnShowLeaderboard through GetScore
 * to HTTP, and its answer fills whichever BoardPageView exists when it arrives.
 */
#include "leaderboard/LeaderBoardPHP.h"

#include "leaderboard/board_page_view.h"
#include "leaderboard_text/records.h"
#include "leaderboard_text/score_text.h"
#include "platform/device/device.h"
#include "platform/digest/md5.h"
#include "platform/http/http.h"
#include "platform/log/log.h"
#include "platform/prefs/prefs.h"
#include "platform/url/url.h"
#include "player_name/player_name.h"

namespace quellmir {
namespace {

platform::prefs::Prefs& prefs(platform::Runtime& rt) { return rt.service<platform::prefs::Prefs>(); }

void log_body(const std::string& body) { platform::log::debug(platform::log::sample(body, 2000)); }

}  // namespace

void LeaderBoardPHP::on_create() {
    auto& rt = runtime();
    auto& device = rt.service<platform::device::Device>();
    auto& store = prefs(rt);
    // Elsewhere than on Android the identifier is made once and saved at once, so the next start
    // reads back the same one.
    if (device.os == platform::device::Os::Android) {
        uuid = device.unique_device_identifier;
    } else if (store.has("uuid")) {
        uuid = store.get_string("uuid");
    } else {
        uuid = device.new_guid();
        store.set_string("uuid", uuid);
        store.save();
    }
    // The identifier travels unescaped in every post: a stored value the server would refuse
    // (damaged preferences, hand edits) is replaced, or no post could ever be accepted.
    bool plain =
        !uuid.empty() && uuid.size() <= 128 &&
        uuid.find_first_not_of("abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789-_.:") ==
            std::string::npos;
    // Unusable means empty, longer than 128 characters, or holding anything but letters, digits
    // and the four marks listed: "ab c" fails for its space. An empty one is replaced without an
    // error line.
    if (!plain) {
        if (!uuid.empty()) platform::log::error("leaderboard: stored identifier unusable; a new one is made");
        uuid = device.new_guid();
        store.set_string("uuid", uuid);
        store.save();
    }
    // The object registered first wins. A duplicate has to leave before set_instance, or the
    // instance would point at an object about to be destroyed.
    if (LeaderBoardPHP* live = In(); live && live != this) {
        rt.destroy(&object());
        return;
    }
    rt.keep_across_scenes(&object());
    rt.set_instance(this);
}

std::string LeaderBoardPHP::Md5Sum(const std::string& strToEncrypt) {
    return platform::digest::md5_hex(strToEncrypt);
}

void LeaderBoardPHP::AddScore(const std::string& /*argName*/, int32_t argScore) {
    // Read at every post, so a name changed in the name scene is used by the next one.
    std::string name = online::stored_name(prefs(runtime()));
    PHPAddScore(name.empty() ? board_name_for_empty() : name, argScore);
}

std::string LeaderBoardPHP::board_name_for_empty() const {
    std::string digest = Md5Sum("board-name:" + uuid);
    // Eight hex digits fit exactly into 32 bits, so the cast loses nothing. A digest starting
    // 0000270f gives n = 9999, and 9999 % 9900 = 99 makes the name "player199".
    uint32_t n = static_cast<uint32_t>(std::stoul(digest.substr(0, 8), nullptr, 16));
    return "player" + std::to_string(100 + n % 9900);
}

void LeaderBoardPHP::PHPAddScore(const std::string& strName, int iScore) {
    std::string score = leaderboard::score_text(iScore);
    // Unlike LB_ManagerBoard::addScore, no game text enters the digest or the URL. The name is
    // digested unescaped.
    std::string hash = Md5Sum(strName + score + uuid + privateKey);
    std::string url = AddScoreURL + "f=addscore&name=" + platform::http::url_encode(strName) +
                      "&score=" + score + "&uuid=" + uuid + "&hash=" + hash;
    runtime().service<platform::http::Http>().get(url, [](const platform::http::Response& r) {
        platform::log::debug(r.error ? "Not Add the score" : "Added the score");
        log_body(r.text);
    });
}

void LeaderBoardPHP::BtnShowLeaderboard(int argNum, int argNumCount) { GetScore(argNum, argNumCount); }

void LeaderBoardPHP::GetScore(int argNum, int argNumCount) {
    std::string url =
        AddScoreURL + "f=BoardAll&num=" + std::to_string(argNum) + "&numcount=" + std::to_string(argNumCount);
    // The handler keeps the runtime, not this object or a view, and looks the screen up on
    // arrival, so a screen closed meanwhile is simply not filled. The runtime must outlive the
    // request.
    platform::Runtime* rt = &runtime();
    runtime().service<platform::http::Http>().get(url, [rt, argNum](const platform::http::Response& r) {
        log_body(r.text);
        if (r.error) {
            platform::log::debug("error!");
            return;
        }
        auto* view = rt->find_component<leaderboard::BoardPageView>();
        if (!view) return;
        // Old rows go only once a good answer is in; a failed fetch leaves the page and its
        // buttons as they were. Positions below continue from the offset: argNum 10 makes the
        // first row "11".
        view->del_chil();
        leaderboard::NameRecords page = leaderboard::parse_name_records(r.text);
        for (size_t k = 0; k < page.name.size(); ++k)
            view->add_row(std::to_string(argNum + static_cast<int>(k) + 1), page.name[k], page.score[k]);
        // A full page may have a next one; an empty one after a full one shows only "previous".
        view->OFFBtn();
        // Compared with kPageSize, not argNumCount, so pages should be requested at that size, as
        // BoardPageView::ini does. At argNum 20, ten records show both buttons and seven show
        // "previous" alone.
        if (page.name.size() == static_cast<size_t>(leaderboard::BoardPageView::kPageSize)) view->OnBtnNext();
        if (argNum > 0) view->OnBtnPev();
    });
}

}  // namespace quellmir
