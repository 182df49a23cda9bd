/*
 * Checks the text forms used for scores and board replies. score_text and parse_score convert
 * between numbers and strings, while the record parsers split a body into pieces and deal them out
 * into parallel lists, where one index is one player.
 */
#include <gtest/gtest.h>

#include "leaderboard_text/records.h"
#include "leaderboard_text/score_text.h"

using namespace quellmir::leaderboard;

TEST(ScoreText, GeneralFormatWithSevenSignificantDigits) {
    struct Case {
        double score;
        const char* text;
    };
    // Seven digits are kept, so 1234567.8 rounds to 1234568. The exponent form starts at 10000000
    // and, going down, between 0.0001 and 0.00001.
    const Case cases[] = {
        {100, "100"},
        {12.5, "12.5"},
        {250, "250"},
        {1, "1"},
        {9999999, "9999999"},
        {10000000, "1E+07"},
        {12345678, "1.234568E+07"},
        {0.5, "0.5"},
        {static_cast<float>(0.1), "0.1"},  // float noise stays below the seventh digit
        {1234567.8, "1234568"},
        {0.0001, "0.0001"},
        {0.00001, "1E-05"},
        {-3, "-3"},
        {1e20, "1E+20"},
    };
    for (const Case& c : cases) EXPECT_EQ(score_text(c.score), c.text) << c.score;
}

TEST(ScoreText, ParseAcceptsOnlyFiniteNumbers) {
    for (const char* ok : {"100", "12.5", "1.234568E+07", "1e5", "-3", "0"})
        EXPECT_TRUE(parse_score(ok)) << ok;
    for (const char* bad : {"", "abc", "1e999", "nan", "inf", "-inf", "1,5", " 1", "1 ", "0x10", "1e", "+5"})
        EXPECT_FALSE(parse_score(bad)) << bad;
    // The text form is lossy: 12345678 is written as 1.234568E+07 and reads back as 12345680.
    EXPECT_EQ(*parse_score("1.234568E+07"), 12345680);
}

TEST(Records, SplittingAndGrouping) {
    struct Case {
        const char* what;
        std::string body;
        std::vector<std::string> names, scores, uuids;
    };
    // Tabs and line feeds separate alike and empty pieces vanish, so records are formed by
    // counting threes, not by line. Seven pieces give two records, and the leftover "c" is
    // dropped.
    const std::vector<Case> cases = {
        {"two lines", "a\t10\tu1\nb\t7\tu2", {"a", "b"}, {"10", "7"}, {"u1", "u2"}},
        {"seven pieces", "a\t1\tu1\nb\t2\tu2\nc", {"a", "b"}, {"1", "2"}, {"u1", "u2"}},
        {"empty body", "", {}, {}, {}},
        {"only separators", "\n\t\n\t\t", {}, {}, {}},
        {"empties dropped", "\n\na\t\t10\n\tu1\n\n", {"a"}, {"10"}, {"u1"}},
        {"trailing line feed", "a\t10\tu1\n", {"a"}, {"10"}, {"u1"}},
        {"spaces are data", "Tom & Jerry\t5\tu 1\n", {"Tom & Jerry"}, {"5"}, {"u 1"}},
        {"carriage return is data", "a\t10\tu1\r\n", {"a"}, {"10"}, {"u1\r"}},
    };
    for (const Case& c : cases) {
        NameRecords r = parse_name_records(c.body);
        EXPECT_EQ(r.name, c.names) << c.what;
        EXPECT_EQ(r.score, c.scores) << c.what;
        EXPECT_EQ(r.uuid, c.uuids) << c.what;
    }
}

// Seven pieces hold one full record; Bob's three are discarded because the uuid is missing.
TEST(Records, RankRecordsComeInFours) {
    RankRecords r = parse_rank_records("3\tAnn\t12\tu1\n4\tBob\t11");
    EXPECT_EQ(r.rank, std::vector<std::string>{"3"});
    EXPECT_EQ(r.name, std::vector<std::string>{"Ann"});
    EXPECT_EQ(r.score, std::vector<std::string>{"12"});
    EXPECT_EQ(r.uuid, std::vector<std::string>{"u1"});
    EXPECT_TRUE(parse_rank_records("1\ta\t2").rank.empty());
}
