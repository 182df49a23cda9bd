/*
 * Checks how the leaderboard address and key are settled: script_address completes a base address,
 * and add_flags, parse and apply_flags, in that order, carry command-line or environment values
 * into the shared settings(). The compiled-in defaults are checked for their form.
 */
#include "leaderboard/leaderboard_settings.h"

#include <gtest/gtest.h>

#include <map>

#include "leaderboard_text/leaderboard_defaults.h"
#include "platform/cli/flags.h"

using namespace quellmir::leaderboard;

TEST(LeaderboardSettings, BaseAddressesBecomeScriptAddresses) {
    struct Case {
        const char* in;
        const char* out;
    };
    // A bare host gains the script path, a trailing slash is not doubled, and a full script
    // address passes through unchanged.
    const Case cases[] = {
        {"127.0.0.1:9000", "127.0.0.1:9000/leaderboard/addscore.php?"},
        {"http://lb.example:9000/", "http://lb.example:9000/leaderboard/addscore.php?"},
        {"https://lb.example/leaderboard/addscore.php?", "https://lb.example/leaderboard/addscore.php?"},
    };
    for (const Case& c : cases) EXPECT_EQ(script_address(c.in), c.out) << c.in;
}

TEST(LeaderboardSettings, FlagsAndEnvironmentSetTheAddressAndKey) {
    Settings saved = settings();
    struct Case {
        std::vector<std::string> args;
        std::map<std::string, std::string> env;
        std::string url, key;
    };
    // The third case sets the key both ways: the flag beats the environment, and the address
    // nobody gave keeps its saved value.
    const std::vector<Case> cases = {
        {{"--leaderboard-url", "10.0.0.1:1", "--leaderboard-key=abc"},
         {},
         "10.0.0.1:1/leaderboard/addscore.php?",
         "abc"},
        {{},
         {{"QUELLMIR_LEADERBOARD_URL", "lb:2/"}, {"QUELLMIR_LEADERBOARD_KEY", "xyz"}},
         "lb:2/leaderboard/addscore.php?",
         "xyz"},
        {{"--leaderboard-key", "cmd"}, {{"QUELLMIR_LEADERBOARD_KEY", "env"}}, saved.add_score_url, "cmd"},
        {{}, {}, saved.add_score_url, saved.private_key},
    };
    for (const Case& c : cases) {
        // settings() is shared, so without this reset one case's values would leak into the next
        // and break the cases that expect saved ones.
        settings() = saved;
        quellmir::platform::cli::Flags flags("t", "t");
        add_flags(flags);
        auto env = [&](const std::string& name) -> std::optional<std::string> {
            auto it = c.env.find(name);
            return it == c.env.end() ? std::nullopt : std::optional<std::string>(it->second);
        };
        // parse returns something truthy when it wants to stop, so false means go on. The lambda
        // replaces the real environment.
        ASSERT_FALSE(flags.parse(c.args, env));
        apply_flags(flags);
        EXPECT_EQ(settings().add_score_url, c.url);
        EXPECT_EQ(settings().private_key, c.key);
    }
    settings() = saved;
}

TEST(LeaderboardSettings, DefaultsPointAtTheLocalServer) {
    EXPECT_EQ(std::string(kDefaultAddScoreURL), std::string(kDefaultHost) + kAddScorePath);
    EXPECT_EQ(std::string(kDefaultPrivateKey).size(), 3u);
}
