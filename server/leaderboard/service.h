#pragma once
// The leaderboard protocol: one script path whose parameter "f" selects the function, text
// answers in tab- and line-separated records. Pure request-in, reply-out, so every rule is
// testable without a socket; the HTTP layer only carries targets and replies.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "page_cache.h"
#include "store.h"

namespace quellmir::leaderboard_server {

struct Target;

struct Reply {
    int status = 200;
    std::string body;
};

struct Limits {
    size_t max_name_bytes = 64;
    size_t max_uuid_bytes = 128;
    size_t max_game_bytes = 32;
    int64_t max_count = 100;         // records in one answer
    int64_t max_position = 1000000;  // first position of a page
};

inline constexpr std::string_view kScriptPath = "/leaderboard/addscore.php";

class Service {
public:
    // `now_ms` gives the wall clock in milliseconds since 1970 (UTC); tests pass their own.
    Service(Store& store, std::string key, std::function<int64_t()> now_ms = {});

    // Answers through `done` exactly once, perhaps later on another thread: a post is answered
    // once it is stored. `target` need only live until this returns.
    void handle(std::string_view target, std::function<void(Reply)> done);
    // The same, waiting for the answer.
    Reply handle(std::string_view target);

    Limits limits;

private:
    // Nullopt once the post is handed to the store, which answers through `done`.
    std::optional<Reply> add_score(const Target& t, std::function<void(Reply)>& done);
    Reply board(const Target& t, std::string_view kind);
    Reply user_rank(const Target& t);

    Store& store_;
    std::string key_;
    std::function<int64_t()> now_ms_;
    PageCache pages_;
};

}  // namespace quellmir::leaderboard_server
