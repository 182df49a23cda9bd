#pragma once
// Reading the leaderboard's text records: the body is cut at every line feed and every tab,
// empty pieces are dropped, and the pieces are taken in groups (three for a board, four for a
// rank). An incomplete group at the end is ignored; order is the server's.
#include <string>
#include <string_view>
#include <vector>

namespace quellmir::leaderboard {

std::vector<std::string_view> split_pieces(std::string_view body);

struct NameRecords {
    std::vector<std::string> name, score, uuid;
};
struct RankRecords {
    std::vector<std::string> rank, name, score, uuid;
};

NameRecords parse_name_records(std::string_view body);
RankRecords parse_rank_records(std::string_view body);

}  // namespace quellmir::leaderboard
