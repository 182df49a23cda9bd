// Fuzz target: the leaderboard record reader. Whatever the body, every list has one entry per
// record, no piece holds a separator, and the record count follows the piece count.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string_view>

#include "leaderboard_text/records.h"

using namespace quellmir::leaderboard;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    std::string_view body(reinterpret_cast<const char*>(data), size);
    auto pieces = split_pieces(body);
    for (auto p : pieces)
        if (p.empty() || p.find('\t') != std::string_view::npos || p.find('\n') != std::string_view::npos)
            std::abort();
    NameRecords n = parse_name_records(body);
    if (n.name.size() != pieces.size() / 3 || n.score.size() != n.name.size() ||
        n.uuid.size() != n.name.size())
        std::abort();
    RankRecords r = parse_rank_records(body);
    if (r.rank.size() != pieces.size() / 4 || r.name.size() != r.rank.size() ||
        r.score.size() != r.rank.size() || r.uuid.size() != r.rank.size())
        std::abort();
    return 0;
}
