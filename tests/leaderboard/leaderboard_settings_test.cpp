#include "leaderboard/leaderboard_settings.h"

#include <gtest/gtest.h>

#include "leaderboard/leaderboard_defaults.h"

using namespace quellmir::leaderboard;

TEST(LeaderboardSettings, BaseAddressesBecomeScriptAddresses) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"127.0.0.1:9000", "127.0.0.1:9000/leaderboard/addscore.php?"},
        {"http://lb.example:9000/", "http://lb.example:9000/leaderboard/addscore.php?"},
        {"https://lb.example/leaderboard/addscore.php?", "https://lb.example/leaderboard/addscore.php?"},
    };
    for (const Case& c : cases) EXPECT_EQ(script_address(c.in), c.out) << c.in;
}

TEST(LeaderboardSettings, FlagsAreTakenOutAndTheRestKept) {
    Settings saved = settings();
    std::vector<std::string> args = {"--seconds", "3", "--leaderboard-url", "10.0.0.1:1", "--leaderboard-key=abc", "x"};
    EXPECT_FALSE(apply_flags(args));
    EXPECT_EQ(args, (std::vector<std::string>{"--seconds", "3", "x"}));
    EXPECT_EQ(settings().add_score_url, "10.0.0.1:1/leaderboard/addscore.php?");
    EXPECT_EQ(settings().private_key, "abc");

    std::vector<std::string> missing = {"--leaderboard-key"};
    EXPECT_TRUE(apply_flags(missing));
    std::vector<std::string> empty = {"--leaderboard-url="};
    EXPECT_TRUE(apply_flags(empty));
    settings() = saved;
}

TEST(LeaderboardSettings, DefaultsPointAtTheLocalServer) {
    EXPECT_EQ(std::string(kDefaultAddScoreURL), std::string(kDefaultHost) + kAddScorePath);
    EXPECT_EQ(std::string(kDefaultPrivateKey).size(), 3u);
}
