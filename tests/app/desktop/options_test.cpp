/*
 * Checks how parse_options turns desktop command-line words into options, or into a refusal with
 * an error text. Most tests write the command line as one string; parse cuts it into words through
 * split and passes them on with a null environment lookup. The environment test and the one for
 * control characters and long values build the argument list by hand. Accepted lines are checked
 * field by field, refused ones by ok() and, in the table, by a fragment of the error.
 */
#include <gtest/gtest.h>

#include <sstream>
#include <vector>

#include "app/desktop/options.h"

using quellmir::app::parse_options;

namespace {

// Cuts at whitespace with no quoting, so a value containing a space or newline can't be written
// this way. The views point into `store`, which the caller must keep alive and unchanged while
// using them. They are made after the last push_back, since a reallocation would leave earlier
// views dangling.
std::vector<std::string_view> split(const std::string& line, std::vector<std::string>& store) {
    std::istringstream in(line);
    std::string w;
    while (in >> w) store.push_back(w);
    return {store.begin(), store.end()};
}

// `store` dies on return while the tests go on reading the result, so the ParseResult must own its
// text rather than keep views of the arguments.
quellmir::app::ParseResult parse(const std::string& line) {
    std::vector<std::string> store;
    store.reserve(32);
    auto args = split(line, store);
    return parse_options(std::span<const std::string_view>(args), nullptr);
}

}  // namespace

TEST(DesktopOptions, GoodLinesFillEveryField) {
    auto r = parse("--screenshot out.png --after 1.5 --screenshot-scene rm_game --stats --data-dir /tmp/q --touch "
                   "--server 127.0.0.1:7350 --room Alpha --scene world_demo --size 800x600 --no-vsync");
    ASSERT_TRUE(r.ok()) << r.error;
    const auto& o = r.options;
    EXPECT_EQ(o.screenshot, "out.png");
    EXPECT_DOUBLE_EQ(o.after_s, 1.5);
    EXPECT_EQ(o.screenshot_scene, "rm_game");
    EXPECT_TRUE(o.stats);
    // Every client's flags land in the shared setup.
    EXPECT_EQ(o.client.data_dir, "/tmp/q");
    EXPECT_TRUE(o.client.touch);
    // One --server flag has to fill both the client's own field and the online default.
    EXPECT_EQ(o.client.server, "127.0.0.1:7350");
    EXPECT_EQ(o.client.online.default_server, "127.0.0.1:7350");
    EXPECT_EQ(o.client.online.room, "Alpha");
    EXPECT_EQ(o.client.scene, "world_demo");
    EXPECT_EQ(o.width, 800);
    EXPECT_EQ(o.height, 600);
    EXPECT_FALSE(o.vsync);
}

TEST(DesktopOptions, EqualsFormAndDefaults) {
    auto r = parse("--after=0 --screenshot=a.png --server=ws://localhost:80/room");
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_DOUBLE_EQ(r.options.after_s, 0.0);
    EXPECT_EQ(r.options.client.server, "ws://localhost:80/room");
    // An empty line gives no words at all, so what comes back is purely the defaults.
    auto d = parse("");
    ASSERT_TRUE(d.ok());
    EXPECT_FALSE(d.options.screenshot);
    EXPECT_FALSE(d.options.screenshot_scene);
    EXPECT_TRUE(d.options.vsync);
    EXPECT_EQ(d.options.width, 1280);
}

TEST(DesktopOptions, BadLinesAreRefusedWithAReason) {
    struct Case {
        const char* line;
        // A fragment, not the whole message, so the wording around it may change freely.
        const char* expect_in_error;
    };
    // Several rows differ from a good line in one detail. In "--screenshot --after 2" the next
    // flag must not be swallowed as the file name; "2s" starts with a number but has trailing
    // text; "800x99999" has the right shape but too large a height.
    const Case cases[] = {
        {"--after", "needs a value"},
        {"--screenshot --after 2", "needs a value"},
        {"--screenshot a.png --after -1", "--after"},
        {"--screenshot a.png --after nan", "--after"},
        {"--screenshot a.png --after inf", "--after"},
        {"--screenshot a.png --after 1e9", "--after"},
        {"--screenshot a.png --after 2s", "--after"},
        {"--after 2", "needs --screenshot"},
        {"--screenshot-scene rm_game", "needs --screenshot"},
        {"--screenshot a.png --screenshot-scene=", "needs a scene name"},
        {"--server", "needs a value"},
        {"--server :7350", "is not host:port"},
        {"--room=", "non-empty"},
        {"--screenshot=", "needs a file name"},
        {"--size 10x10", "--size"},
        {"--size 800", "--size"},
        {"--size 800x99999", "--size"},
        {"--stats=maybe", "is not 1, 0"},
        {"--bogus", "unknown"},
        {"stray", "stray"},
        {"--bot gather", "need --room"},
        {"--room r --bot dance", "is not a bot mode"},
        {"--room r --bot gather --touch", "drop --touch"},
        {"--room r --wait-players 2", "needs --bot"},
    };
    for (const Case& c : cases) {
        auto r = parse(c.line);
        EXPECT_FALSE(r.ok()) << c.line;
        EXPECT_NE(r.error.find(c.expect_in_error), std::string::npos) << c.line << " -> " << r.error;
    }
}

// --room alone goes straight into the room (the lobby joins it); with --bot or --name the
// automation takes --room its own way, through the name scene and the room browser.
TEST(DesktopOptions, TheAutomationTakesRoomItsOwnWay) {
    auto plain = parse("--room Alpha");
    ASSERT_TRUE(plain.ok()) << plain.error;
    EXPECT_EQ(plain.options.client.online.room, "Alpha");
    EXPECT_FALSE(plain.options.automation);
    auto bot = parse("--room Alpha --bot gather --name Ann");
    ASSERT_TRUE(bot.ok()) << bot.error;
    EXPECT_EQ(bot.options.client.online.room, "");
    // Stops the test here if automation is empty, because the lines below dereference it.
    ASSERT_TRUE(bot.options.automation);
    EXPECT_TRUE(bot.options.automation->gather);
    EXPECT_FALSE(bot.options.automation->wander);
    EXPECT_EQ(bot.options.automation->room, "Alpha");
    EXPECT_EQ(bot.options.automation->nickname.value_or(""), "Ann");
}

TEST(DesktopOptions, EnvironmentFillsWhatTheCommandLineLeaves) {
    // The room comes from both the flag and the environment, the server from the environment
    // alone, so one call shows both precedence and fallback.
    std::vector<std::string_view> args{"--room", "FromFlag"};
    auto env = [](const std::string& name) -> std::optional<std::string> {
        if (name == "QUELLMIR_SERVER") return "10.0.0.5:9000";
        if (name == "QUELLMIR_ROOM") return "FromEnv";
        return std::nullopt;
    };
    auto r = parse_options(std::span<const std::string_view>(args), env);
    ASSERT_TRUE(r.ok()) << r.error;
    EXPECT_EQ(r.options.client.server, "10.0.0.5:9000");
    EXPECT_EQ(r.options.client.room, "FromFlag");
    // Environment values are validated too: "nonsense:99999" looks like host:port, but the port is
    // above 65535.
    auto bad = parse_options({}, [](const std::string& name) -> std::optional<std::string> {
        if (name == "QUELLMIR_SERVER") return "nonsense:99999";
        return std::nullopt;
    });
    EXPECT_FALSE(bad.ok());
}

TEST(DesktopOptions, ControlCharactersAndHugeValuesAreRefused) {
    std::string nl = "a\nb";
    std::string huge(300, 'r');
    // The list holds copies of both strings for the whole loop, so the view of `v` in `args` stays
    // valid. Going through parse would split "a\nb" into two words and lose the newline under
    // test.
    for (const std::string& v : {nl, huge}) {
        std::vector<std::string_view> args{"--room", v};
        auto r = parse_options(std::span<const std::string_view>(args), nullptr);
        EXPECT_FALSE(r.ok());
    }
}
