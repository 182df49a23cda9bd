// The flags every client shares: what each one sets, which lines are refused and why, and the
// scene a run starts in.
#include <gtest/gtest.h>

#include <sstream>

#include "app/client_setup/client_flags.h"
#include "app/client_setup/client_network.h"
#include "content/online_scenes.h"
#include "online/Rm_LobbyAuto.h"
#include "platform/log/log.h"
#include "platform/net/network.h"

using namespace quellmir;
namespace cli = platform::cli;

namespace {

// The outcome of one command line; setup is meaningful only while error is empty.
struct Parsed {
    app::ClientSetup setup;
    std::optional<std::string> error;
};

// Takes a line through the stages in order: splitting, flag syntax, then the meaning of the
// values. Each later stage is skipped once there is an error, so the first reason is the one
// reported.
Parsed parse(const std::string& line) {
    cli::Flags flags("test", "test");
    app::add_client_flags(flags);
    std::vector<std::string> args;
    std::istringstream in(line);
    // Splits at any whitespace and knows no quotes, so a value with a space or line break in it
    // cannot be tested through this helper.
    for (std::string w; in >> w;) args.push_back(w);
    Parsed p;
    // The lookup handed in answers nothing for whatever it is asked, so the result depends on the
    // line alone.
    p.error = flags.parse(args, [](const std::string&) { return std::nullopt; });
    if (!p.error) p.error = app::read_client_flags(flags, p.setup);
    if (!p.error) app::straight_into_room(p.setup);  // the game's own way with --room
    return p;
}

}  // namespace

TEST(ClientFlags, EachFlagSetsItsPart) {
    auto p = parse(
        "--scene world_demo --data-dir /tmp/q --touch --auto-join --server ws://10.0.0.2:9000/rooms "
        "--room Alpha --region-servers us=ws://10.0.0.3:7350 --seed 42");
    ASSERT_FALSE(p.error) << *p.error;
    const app::ClientSetup& s = p.setup;
    EXPECT_EQ(s.scene, "world_demo");
    EXPECT_EQ(s.data_dir, "/tmp/q");
    EXPECT_EQ(s.seed, 42u);
    EXPECT_TRUE(s.touch);
    EXPECT_FALSE(s.loopback);
    EXPECT_TRUE(s.online.auto_join);
    EXPECT_EQ(s.room, "Alpha");
    EXPECT_EQ(s.online.room, "Alpha") << "the lobby joins it by itself";
    // Every region goes to --server but for the ones named in --region-servers.
    EXPECT_EQ(s.online.server_for("eu"), "ws://10.0.0.2:9000/rooms");
    // The entry for us wins over --server, while eu, which has no entry, falls back to it above.
    EXPECT_EQ(s.online.server_for("us"), "ws://10.0.0.3:7350");

    // An empty line must be valid too, and shows the defaults.
    auto d = parse("");
    ASSERT_FALSE(d.error);
    EXPECT_EQ(d.setup.online.server_for("eu"), online::kLocalRoomServer) << "the server ./run starts";
    EXPECT_TRUE(d.setup.online.room.empty());
    // The seed is optional, so not given stays distinct from a given 0.
    EXPECT_FALSE(d.setup.seed) << "each program picks its own default";
}

TEST(ClientFlags, BadValuesAndCombinationsAreRefusedWithAReason) {
    struct Case {
        const char* line;
        const char* expect_in_error;
    };
    // Ports 0 and 65536 sit just outside the valid range 1 to 65535, and 12ab must not be read as
    // 12. The form with a trailing equals sign is how a line passes an empty value.
    const Case cases[] = {
        {"--server :7350", "--server: ':7350' is not host:port"},
        {"--server host:0", "is not host:port"},
        {"--server host:65536", "is not host:port"},
        {"--server host:12ab", "is not host:port"},
        {"--server 127.0.0.1:7350 --loopback", "exclude each other"},
        {"--region-servers eu", "--region-servers: 'eu' is not code=address"},
        {"--room=", "--room needs a non-empty value"},
        {"--data-dir=", "--data-dir needs a folder"},
        {"--scene=", "--scene needs a non-empty value"},
        {"--seed -1", "--seed: '-1' is out of range"},
    };
    for (const Case& c : cases) {
        auto p = parse(c.line);
        ASSERT_TRUE(p.error) << c.line;
        // Looks for a part of the message, so the wording around it may change freely.
        EXPECT_NE(p.error->find(c.expect_in_error), std::string::npos) << c.line << " -> " << *p.error;
    }
    // Control bytes would reach log lines and the server's room list; huge names too.
    for (const std::string& v : {std::string("a\nb"), std::string(300, 'r')}) {
        // Built by hand because parse() would split the name with the line break into two
        // arguments.
        cli::Flags flags("test", "test");
        app::add_client_flags(flags);
        // The flag parser itself accepts both names; the refusal must come from read_client_flags
        // below.
        ASSERT_FALSE(flags.parse(std::vector<std::string>{"--room", v},
                                 [](const std::string&) { return std::nullopt; }));
        app::ClientSetup s;
        // Prints the length, since the value itself may hold control bytes.
        EXPECT_TRUE(app::read_client_flags(flags, s)) << v.size();
    }
}

TEST(ClientFlags, TheFirstScene) {
    struct Case {
        const char* line;
        const char* scene;
    };
    // The last case fixes the precedence: an explicit --scene wins over the lobby that --room
    // alone would open.
    const Case cases[] = {
        {"", "splash"},
        {"--auto-join", "splash"},       // the player still names itself and presses Play
        {"--room Alpha", "room_lobby"},  // straight into the room
        {"--room Alpha --scene world_demo", "world_demo"},
    };
    for (const Case& c : cases) {
        auto p = parse(c.line);
        ASSERT_FALSE(p.error) << c.line;
        // The splash scene is passed in as the one to use when the line asks for nothing else.
        EXPECT_EQ(app::first_scene(p.setup, content::kSplashScene), c.scene) << c.line;
    }
}

// --loopback with --room: the client's own room server takes it into that room, with the
// stored name made on the way for a player who never saw the name scene.
TEST(ClientNetwork, LoopbackAndARoomNameGoStraightIntoTheRoom) {
    platform::log::set_quiet(true);
    content::define_online_scenes();
    // An empty scene is enough, as the test only needs to see that the client arrives there.
    platform::scene::define_scene("rm_game", [](platform::scene::Runtime&) {});
    auto p = parse("--loopback --room Alpha");
    ASSERT_FALSE(p.error);
    app::ClientNetwork network;
    platform::scene::Runtime rt(5);
    auto& prefs = rt.install(std::make_unique<platform::prefs::Prefs>());
    network.install(rt, p.setup);
    EXPECT_TRUE(network.in_process());
    rt.load_scene_now(app::first_scene(p.setup, content::kSplashScene));
    // Nobody presses a button in this test, so the lobby needs this component to join the room.
    ASSERT_NE(rt.find_component<Rm_LobbyAuto>(), nullptr);
    // Allows at most 300 steps, 5 s at 60 a second, and stops early on arrival. Runtime and
    // network are both stepped, since the room server runs in this process and moves only when the
    // loop drives it.
    for (int i = 0; i < 300 && rt.scene_name() != "rm_game"; ++i) {
        rt.tick(1.0 / 60);
        network.step(1.0 / 60);
    }
    // Running out of steps ends the loop quietly; this is where it shows as a failure.
    EXPECT_EQ(rt.scene_name(), "rm_game");
    auto& net = platform::net::network(rt);
    ASSERT_TRUE(net.current_room());
    EXPECT_EQ(net.current_room()->name, "Alpha");
    // rfind with position 0 can match only at the start, so this tests for the prefix "player".
    EXPECT_EQ(net.nickname().rfind("player", 0), 0u) << net.nickname();
    // The name made on the way must also be stored, or the next run would get another.
    EXPECT_EQ(prefs.get_string("name"), net.nickname());
    platform::log::set_quiet(false);
}
