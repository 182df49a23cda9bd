#include "merged_posts.h"

namespace quellmir::leaderboard_server {

void MergedPosts::merge_row(Key key, std::string_view name, double score, int64_t at_ms) {
    auto [it, fresh] = rows_.try_emplace(std::move(key));
    MergedRow& r = it->second;
    if (fresh || score > r.score) {
        r.score = score;
        r.at_ms = at_ms;
    }
    r.name.assign(name);
}

void MergedPosts::add(std::string_view game, std::string_view uuid, std::string_view name, double score,
                      int64_t day, int64_t at_ms) {
    merge_row({std::string(game), std::string(uuid), day}, name, score, at_ms);
    merge_row({std::string(game), std::string(uuid), all_time_day_}, name, score, at_ms);
}

}  // namespace quellmir::leaderboard_server
