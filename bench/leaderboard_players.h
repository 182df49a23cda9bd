#pragma once
// The players of a benchmark board: leaderboard_fill writes them, leaderboard_load knows what
// each must hold.
#include <cstdint>
#include <string>

namespace quellmir::bench {

// Player i (from 1) is "p<i>", named "Load<i>", with a score spread over 1..1,000,000.
inline std::string player_id(int i) {
    std::string s = "p";  // appended: g++ 12 warns falsely (-Wrestrict) on "literal" + std::string at -O2
    s += std::to_string(i);
    return s;
}
inline std::string player_name(const std::string& uuid) {
    std::string s = "Load";
    s.append(uuid, 1, std::string::npos);
    return s;
}
inline int expected_score(int i) {
    return static_cast<int>((static_cast<uint32_t>(i) * 2654435761u) % 1000000u) + 1;
}

}  // namespace quellmir::bench
