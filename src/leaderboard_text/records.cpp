/*
 * Cuts a reply into non-empty pieces and deals them out to parallel vectors, where one index
 * across all vectors is one record.
 */
#include "leaderboard_text/records.h"

namespace quellmir::leaderboard {

std::vector<std::string_view> split_pieces(std::string_view body) {
    // These views point into body, so they are valid only while its text lives; the parsers copy
    // them into strings.
    std::vector<std::string_view> out;
    size_t start = 0;
    // Runs one step past the last character so the end closes the final piece.
    for (size_t i = 0; i <= body.size(); ++i) {
        if (i == body.size() || body[i] == '\n' || body[i] == '\t') {
            if (i > start) out.push_back(body.substr(start, i - start));
            start = i + 1;
        }
    }
    return out;
}

NameRecords parse_name_records(std::string_view body) {
    auto pieces = split_pieces(body);
    NameRecords r;
    // Integer division drops the incomplete tail: five pieces give one record.
    size_t n = pieces.size() / 3;
    for (size_t k = 0; k < n; ++k) {
        r.name.emplace_back(pieces[3 * k]);
        r.score.emplace_back(pieces[3 * k + 1]);
        r.uuid.emplace_back(pieces[3 * k + 2]);
    }
    return r;
}

RankRecords parse_rank_records(std::string_view body) {
    auto pieces = split_pieces(body);
    RankRecords r;
    size_t n = pieces.size() / 4;
    for (size_t k = 0; k < n; ++k) {
        r.rank.emplace_back(pieces[4 * k]);
        r.name.emplace_back(pieces[4 * k + 1]);
        r.score.emplace_back(pieces[4 * k + 2]);
        r.uuid.emplace_back(pieces[4 * k + 3]);
    }
    return r;
}

}  // namespace quellmir::leaderboard
