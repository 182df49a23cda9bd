/*
 * Checks leaderboard requests and turns what the store returns into text replies. The callback
 * form of handle() parses the target, picks a function by "f" and passes the request to a post, a
 * board read or a player's rank. Reads are answered before it returns, while a post that passes
 * its checks goes to the store, whose callback answers. Posts must carry a hash over their fields
 * and the key; reads need none. Board pages near the top are also kept with the store's version of
 * the board, so a repeated read can skip the store's listing.
 */
#include "service.h"

#include <charconv>
#include <chrono>
#include <condition_variable>
#include <mutex>

#include "leaderboard_text/score_text.h"
#include "platform/digest/md5.h"
#include "platform/url/url.h"
#include "platform/text/shown_text.h"
#include "query.h"

namespace quellmir::leaderboard_server {
namespace {

Reply bad(std::string reason) { return {400, std::move(reason) + "\n"}; }

// Names are shown to every player and travel in tab- and line-separated records: a tab, a
// line feed or any other control character would shift every reader's record boundaries, and a
// bidirectional control would turn the rows around it.
std::optional<std::string> check_name(std::optional<std::string_view> raw, size_t max, std::string& why) {
    if (!raw) {
        why = "missing name";
        return std::nullopt;
    }
    // Decoding comes first, so that the length limit counts decoded bytes and the character check
    // sees what an escape stands for: "%09" is three plain characters until it becomes a tab here.
    auto name = platform::http::url_decode(*raw);
    if (!name) {
        why = "bad escape in name";
        return std::nullopt;
    }
    if (name->empty()) {
        why = "empty name";
        return std::nullopt;
    }
    if (name->size() > max) {
        why = "name longer than " + std::to_string(max) + " bytes";
        return std::nullopt;
    }
    if (auto fault = platform::text::check_shown_text(*name)) {
        switch (*fault) {
            case platform::text::TextFault::BadUtf8: why = "name is not UTF-8"; break;
            case platform::text::TextFault::Control: why = "control character in name"; break;
            case platform::text::TextFault::Bidi: why = "bidirectional control in name"; break;
        }
        return std::nullopt;
    }
    return name;
}

// Identifiers and game ids are sent unescaped: letters, digits and "-_.:" only.
bool plain_token(std::string_view s) {
    // An empty string passes, which lets a request without a game through; callers that need a
    // value test for empty themselves.
    for (char c : s) {
        bool ok = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '-' ||
                  c == '_' || c == '.' || c == ':';
        if (!ok) return false;
    }
    return true;
}

// Reads a whole decimal number or nothing. Twelve characters at most fit int64_t with room to
// spare, so the parse cannot overflow. A minus sign is accepted ("-5" gives -5), so callers refuse
// negatives themselves; "5x" fails because the parse must end at the last character.
std::optional<int64_t> parse_int(std::string_view s) {
    if (s.empty() || s.size() > 12) return std::nullopt;
    int64_t v = 0;
    auto [end, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || end != s.data() + s.size()) return std::nullopt;
    return v;
}

bool lower_hex32(std::string_view s) {
    if (s.size() != 32) return false;
    for (char c : s)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

void append_record(std::string& out, const Entry& e) {
    out += e.name;
    out += '\t';
    out += leaderboard::score_text(e.score);
    out += '\t';
    out += e.uuid;
    out += '\n';
}

constexpr int64_t kMsPerDay = 86400000;

}  // namespace

Service::Service(Store& store, std::string key, std::function<int64_t()> now_ms)
    : store_(store), key_(std::move(key)), now_ms_(std::move(now_ms)) {
    if (!now_ms_) {
        now_ms_ = [] {
            using namespace std::chrono;
            return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
        };
    }
}

void Service::handle(std::string_view target, std::function<void(Reply)> done) {
    auto reply = [&]() -> std::optional<Reply> {
        TargetError err;
        auto t = parse_target(target, err);
        if (!t) return bad(err.reason);
        if (t->path == "/healthz") return Reply{200, "ok\n"};
        if (t->path != kScriptPath) return Reply{404, "not found\n"};
        auto f = t->get("f");
        if (!f || f->empty()) return bad("missing f");
        if (*f == "addscore") return add_score(*t, done);
        if (*f == "BoardAll" || *f == "BoardMax") return board(*t, *f);
        if (*f == "BoardUserMaxAll") return user_rank(*t);
        return bad("unknown function");
    }();
    // The callback is still whole here: add_score moves it away only on the path that returns
    // nullopt, so either this line answers or the store does, not both.
    if (reply) done(std::move(*reply));
}

Reply Service::handle(std::string_view target) {
    std::mutex m;
    std::condition_variable cv;
    std::optional<Reply> out;
    handle(target, [&](Reply r) {
        std::lock_guard lock(m);
        out = std::move(r);
        cv.notify_one();
    });
    // Locked only after handle() returns, since the callback may already have run on this thread
    // and taken the same mutex. The callback notifies while holding it, so this function cannot
    // return and destroy cv during the notify.
    std::unique_lock lock(m);
    cv.wait(lock, [&] { return out.has_value(); });
    return std::move(*out);
}

std::optional<Reply> Service::add_score(const Target& t, std::function<void(Reply)>& done) {
    std::string why;
    auto name = check_name(t.get("name"), limits.max_name_bytes, why);
    if (!name) return bad(why);

    auto score_raw = t.get("score");
    if (!score_raw) return bad("missing score");
    auto score = leaderboard::parse_score(*score_raw);
    if (!score) return bad("score is not a finite number");
    if (*score <= 0) return bad("score is not positive");

    auto uuid = t.get("uuid");
    if (!uuid || uuid->empty()) return bad("missing uuid");
    if (uuid->size() > limits.max_uuid_bytes) return bad("uuid too long");
    if (!plain_token(*uuid)) return bad("bad character in uuid");

    std::string_view game = t.get("game").value_or("");
    if (game.size() > limits.max_game_bytes) return bad("game too long");
    if (!plain_token(game)) return bad("bad character in game");

    auto hash = t.get("hash");
    if (!hash) return bad("missing hash");
    if (!lower_hex32(*hash)) return bad("hash is not 32 lowercase hex digits");
    // The name enters the hash as typed, the other parts as sent; without a game the game
    // part is simply empty, which gives the shorter form's concatenation.
    std::string signed_text = *name;
    // Name "Al", score "50", uuid "u1" and no game sign as "Al50u1" followed by the key. The
    // score's text goes in, not its parsed value, so "50.0" and "50" sign differently.
    signed_text.append(*score_raw).append(game).append(*uuid).append(key_);
    if (!platform::digest::equal_constant_time(platform::digest::md5_hex(signed_text), *hash))
        return Reply{403, "bad hash\n"};

    // One reading of the clock gives both the day and the time, so they agree even around
    // midnight.
    int64_t now = now_ms_();
    // The game and uuid are views into the target, which may be gone once handle() returns, so the
    // store gets copies.
    store_.add_async(std::string(game), std::string(*uuid), std::move(*name), *score, now / kMsPerDay, now,
                     [done = std::move(done)](bool stored) {
                         done(stored ? Reply{200, "OK\n"} : Reply{500, "not stored\n"});
                     });
    return std::nullopt;
}

Reply Service::board(const Target& t, std::string_view /*kind*/) {
    std::string_view game = t.get("game").value_or("");
    if (game.size() > limits.max_game_bytes || !plain_token(game)) return bad("bad game");

    const int64_t today = now_ms_() / kMsPerDay;
    int64_t first_day = kAllTime;
    if (auto day = t.get("day")) {
        auto d = parse_int(*day);
        if (!d || *d < 0) return bad("bad day");
        first_day = served_first_day(today, *d);
    }

    // Alone, num is how many entries to list from the top; with numcount it is how many to skip.
    // So num=20 lists the first 20, and num=20 with numcount=10 lists positions 20 to 29, counted
    // from 0. A count above the limit is cut silently, but a start beyond its limit is refused.
    int64_t offset = 0, count = 0;
    auto num = t.get("num");
    if (!num) return bad("missing num");
    auto n = parse_int(*num);
    if (!n || *n < 0) return bad("bad num");
    if (auto numcount = t.get("numcount")) {
        // The page form: num entries are skipped, numcount are listed.
        auto c = parse_int(*numcount);
        if (!c || *c < 0) return bad("bad numcount");
        if (*n > limits.max_position) return bad("num beyond the last position served");
        offset = *n;
        count = std::min(*c, limits.max_count);
    } else {
        count = std::min(*n, limits.max_count);
    }
    if (count == 0) return {200, ""};

    const std::string game_id(game);
    // Built from the count after cutting: under the default limits num=100 and num=500 ask for the
    // same page.
    const PageCache::Page page{game_id, first_day, offset, count};
    // Read before the page, so that the page kept is at least as new as its version.
    std::optional<uint64_t> version;
    // Pages reaching past the tracked top get no version, so they skip the cache both ways and are
    // read from the store each time.
    if (offset + count <= kTopTracked) version = store_.top_version(game_id, today, first_day);
    if (version) {
        if (auto kept = pages_.find(page, *version)) return {200, *kept};
    }
    auto entries = store_.top(game_id, today, first_day, offset, count);
    if (!entries) return {500, "not available\n"};
    std::string out;
    out.reserve(entries->size() * 48);
    for (const Entry& e : *entries) append_record(out, e);
    if (version) pages_.put(page, *version, out);
    return {200, std::move(out)};
}

Reply Service::user_rank(const Target& t) {
    std::string_view game = t.get("game").value_or("");
    if (game.size() > limits.max_game_bytes || !plain_token(game)) return bad("bad game");
    auto uuid = t.get("uuid");
    if (!uuid || uuid->empty()) return bad("missing uuid");
    if (uuid->size() > limits.max_uuid_bytes || !plain_token(*uuid)) return bad("bad uuid");
    const int64_t today = now_ms_() / kMsPerDay;
    int64_t first_day = kAllTime;
    if (auto day = t.get("day")) {
        auto d = parse_int(*day);
        if (!d || *d < 0) return bad("bad day");
        first_day = served_first_day(today, *d);
    }
    auto r = store_.rank(std::string(game), std::string(*uuid), today, first_day);
    // The outer optional is empty when the read failed, which gives 500; the inner one is empty
    // when the store has no rank to report, which is a normal answer with an empty body.
    if (!r) return {500, "not available\n"};
    if (!*r) return {200, ""};
    std::string out = std::to_string((*r)->rank) + "\t";
    append_record(out, (*r)->entry);
    return {200, std::move(out)};
}

}  // namespace quellmir::leaderboard_server
