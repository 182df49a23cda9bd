// The desktop client as a player sees it: started under a virtual display, it writes a
// screenshot, and the picture is checked the way a person would look at it.
#include <gtest/gtest.h>
#include <stb_image.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <vector>
#include <sys/wait.h>
#include <filesystem>
#include <string>

#ifdef QUELLMIR_SERVER_BIN
#include <signal.h>

#include <chrono>
#include <memory>
#include <regex>
#include <thread>

#include "server/server_process.h"
#endif

namespace {

struct Image {
    int w = 0, h = 0;
    std::vector<unsigned char> px;
};

struct Stats {
    double r = 0, g = 0, b = 0;  // mean, 0..1
    double lum_sd = 0;           // spread of brightness: detail in the region
    double lum() const { return 0.2126 * r + 0.7152 * g + 0.0722 * b; }
};

// Mean colour of the rectangle given in fractions of the image.
Stats region(const Image& im, double x0, double y0, double x1, double y1) {
    Stats s;
    double sum_l = 0, sum_l2 = 0;
    int n = 0;
    for (int y = static_cast<int>(y0 * im.h); y < static_cast<int>(y1 * im.h); ++y)
        for (int x = static_cast<int>(x0 * im.w); x < static_cast<int>(x1 * im.w); ++x) {
            const unsigned char* p = &im.px[(static_cast<size_t>(y) * im.w + x) * 3];
            double r = p[0] / 255.0, g = p[1] / 255.0, b = p[2] / 255.0;
            s.r += r;
            s.g += g;
            s.b += b;
            double l = 0.2126 * r + 0.7152 * g + 0.0722 * b;
            sum_l += l;
            sum_l2 += l * l;
            ++n;
        }
    if (n == 0) return s;
    s.r /= n;
    s.g /= n;
    s.b /= n;
    s.lum_sd = std::sqrt(std::max(0.0, sum_l2 / n - (sum_l / n) * (sum_l / n)));
    return s;
}

bool have_xvfb() { return std::system("command -v xvfb-run >/dev/null 2>&1") == 0; }

// Runs the client; returns its exit status.
int run_client(const std::string& args, const std::string& log_path) {
    std::string cmd = "ALSOFT_DRIVERS=null timeout 120 xvfb-run -a -s '-screen 0 1024x640x24' '" QUELLMIR_CLIENT_BIN
                      "' " + args + " >'" + log_path + "' 2>&1";
    int rc = std::system(cmd.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// Runs the client with `args` until it writes build/.../screenshots/<name>.png after `after_s`
// seconds, and loads the picture. Each run has a data folder of its own, fresh.
// With `actions`, a shell line run beside the client (xdotool typing or clicking into it).
Image shoot_run(const std::string& name, const std::string& args, double after_s = 1,
                const std::string& actions = "") {
    std::filesystem::create_directories(QUELLMIR_SHOT_DIR);
    std::string base = std::string(QUELLMIR_SHOT_DIR) + "/" + name;
    std::string png = base + ".png";
    std::filesystem::remove(png);
    std::filesystem::remove_all(base + ".data");
    std::string log = base + ".log";
    std::string line = args + " --size 960x540 --data-dir '" + base + ".data' --screenshot '" + png + "' --after " +
                       std::to_string(after_s);
    int rc = 0;
    if (actions.empty()) {
        rc = run_client(line, log);
    } else {
        std::string script = base + ".sh";
        std::FILE* f = std::fopen(script.c_str(), "w");
        if (!f) {
            ADD_FAILURE() << "cannot write " << script;
            return {};
        }
        std::fprintf(f, "'%s' %s >'%s' 2>&1 &\npid=$!\n%s\nwait $pid\n", QUELLMIR_CLIENT_BIN, line.c_str(),
                     log.c_str(), actions.c_str());
        std::fclose(f);
        std::string cmd = "ALSOFT_DRIVERS=null timeout 120 xvfb-run -a -s '-screen 0 1024x640x24' sh '" + script + "'";
        int st = std::system(cmd.c_str());
        rc = WIFEXITED(st) ? WEXITSTATUS(st) : -1;
    }
    Image im;
    EXPECT_EQ(rc, 0) << "client failed; see " << log;
    int n = 0;
    unsigned char* data = stbi_load(png.c_str(), &im.w, &im.h, &n, 3);
    if (!data) {
        ADD_FAILURE() << "no screenshot at " << png;
        return im;
    }
    im.px.assign(data, data + static_cast<size_t>(im.w) * im.h * 3);
    stbi_image_free(data);
    return im;
}

Image shoot(const std::string& scene, const std::string& extra = "", const std::string& name = "") {
    // The demo's crowd draws from the random generator: pictures compared with each other
    // need the same seed.
    return shoot_run(name.empty() ? scene : name, "--scene " + scene + " --seed 24301 " + extra);
}

std::string read_text(const std::string& path) {
    std::string out;
    if (std::FILE* f = std::fopen(path.c_str(), "rb")) {
        char buf[4096];
        for (size_t n; (n = std::fread(buf, 1, sizeof buf, f)) > 0;) out.append(buf, n);
        std::fclose(f);
    }
    return out;
}

double colour_distance(const Stats& a, const Stats& b) {
    return std::abs(a.r - b.r) + std::abs(a.g - b.g) + std::abs(a.b - b.b);
}

class Window : public ::testing::Test {
protected:
    void SetUp() override {
        if (!have_xvfb()) GTEST_SKIP() << "xvfb-run is not installed";
    }
};

}  // namespace

TEST_F(Window, DayShowsSkyAboveTerrain) {
    Image im = shoot("world_demo");
    ASSERT_EQ(im.w, 960);
    ASSERT_EQ(im.h, 540);
    // The sky between the HUD's top row and the chat line.
    Stats sky = region(im, 0.3, 0.1, 0.8, 0.28);
    Stats ground = region(im, 0.0, 0.75, 1.0, 1.0);
    Stats middle = region(im, 0.0, 0.4, 1.0, 0.7);
    // Sky: bright and blue, and smooth.
    EXPECT_GT(sky.b, sky.r + 0.15) << "sky not blue";
    EXPECT_GT(sky.lum(), 0.45);
    EXPECT_LT(sky.lum_sd, 0.05);
    // Below: land and water, not sky: it differs in colour and has detail.
    EXPECT_GT(std::abs(ground.g - sky.g) + std::abs(ground.b - sky.b) + std::abs(ground.r - sky.r), 0.2);
    EXPECT_GT(middle.lum_sd, 0.04) << "no trees or hills drawn in the middle band";
    EXPECT_GT(middle.g, middle.b) << "no green land in the middle band";

    // The heads-up display: the health bar's red fill at the top left, the hot bar's dark
    // slots with their item icons at the bottom middle, darker than the world beside them.
    Stats hp = region(im, 0.09, 0.032, 0.24, 0.052);
    EXPECT_GT(hp.r, hp.g + 0.4) << "no health bar";
    Stats hot = region(im, 0.36, 0.89, 0.64, 0.97);
    Stats beside = region(im, 0.70, 0.89, 0.98, 0.97);
    EXPECT_LT(hot.lum(), beside.lum() - 0.1) << "no hot bar";
    EXPECT_GT(hot.lum_sd, 0.05) << "hot bar slots hold no icons or numbers";
}

TEST_F(Window, TheBrowsersShaderDialectDrawsTheSameWorld) {
    Image core = shoot("world_demo", "", "world_demo_core");
    Image es = shoot("world_demo", "--gles", "world_demo_gles");
    ASSERT_EQ(core.px.size(), es.px.size());
    // Same scene, same shaders but for their first lines: the pictures agree but for rounding.
    double diff = 0;
    for (size_t i = 0; i < core.px.size(); ++i) diff += std::abs(int(core.px[i]) - int(es.px[i]));
    EXPECT_LT(diff / static_cast<double>(core.px.size()), 2.0);
    EXPECT_GT(region(es, 0.3, 0.1, 0.8, 0.28).b, 0.6);
}

TEST_F(Window, TouchModeShowsTheOnScreenControls) {
    Image mouse = shoot("world_demo", "", "world_demo_mouse");
    Image touch = shoot("world_demo", "--touch", "world_demo_touch");
    ASSERT_GT(touch.w, 0);
    // The "Jump" button sits over the water in touch mode only: a pale square there.
    Stats with = region(touch, 0.70, 0.82, 0.755, 0.93), without = region(mouse, 0.70, 0.82, 0.755, 0.93);
    EXPECT_GT(with.lum(), without.lum() + 0.1);
    // The rest of the interface is the same in both.
    EXPECT_NEAR(region(touch, 0.09, 0.032, 0.24, 0.052).r, region(mouse, 0.09, 0.032, 0.24, 0.052).r, 0.02);
}

// Keys typed into the window move the demo's camera: the whole path from the window system
// through the input backend and the input service to a component. The key goes down as soon as
// the window has the focus and stays down until the client has written its shot, nine seconds
// of game time after its first frame: the game's clock runs no faster than the wall clock, so
// however slowly a busy machine draws, the camera walks for the game time between the window
// appearing and the shot.
TEST_F(Window, KeysReachTheGame) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    std::filesystem::create_directories(QUELLMIR_SHOT_DIR);
    std::string dir = QUELLMIR_SHOT_DIR;
    std::string png = dir + "/world_demo_walked.png";
    std::filesystem::remove(png);
    std::string script = dir + "/walk.sh";
    {
        std::FILE* f = std::fopen(script.c_str(), "w");
        ASSERT_TRUE(f);
        std::fprintf(f,
                     "'%s' --scene world_demo --seed 24301 --size 960x540 --screenshot '%s' --after 9 >'%s/walk.log' 2>&1 &\n"
                     "pid=$!\n"
                     "wid=$(timeout 30 xdotool search --sync --name Quellmir | head -1)\n"
                     "xdotool windowfocus --sync \"$wid\"\n"
                     "xdotool keydown w\n"
                     "wait $pid\n",
                     QUELLMIR_CLIENT_BIN, png.c_str(), dir.c_str());
        std::fclose(f);
    }
    std::string cmd = "ALSOFT_DRIVERS=null timeout 120 xvfb-run -a -s '-screen 0 1024x640x24' sh '" + script + "'";
    ASSERT_EQ(std::system(cmd.c_str()), 0);
    Image still = shoot("world_demo", "", "world_demo_still");
    Image walked;
    int n = 0;
    unsigned char* data = stbi_load(png.c_str(), &walked.w, &walked.h, &n, 3);
    ASSERT_TRUE(data) << "no screenshot; see " << dir << "/walk.log";
    walked.px.assign(data, data + static_cast<size_t>(walked.w) * walked.h * 3);
    stbi_image_free(data);
    ASSERT_EQ(walked.px.size(), still.px.size());
    // The world (between the HUD's rows) changed; the HUD itself did not.
    auto diff = [&](double x0, double y0, double x1, double y1) {
        double d = 0;
        int k = 0;
        for (int y = static_cast<int>(y0 * still.h); y < static_cast<int>(y1 * still.h); ++y)
            for (int x = static_cast<int>(x0 * still.w); x < static_cast<int>(x1 * still.w); ++x, ++k)
                for (int c = 0; c < 3; ++c) {
                    size_t i = (static_cast<size_t>(y) * still.w + x) * 3 + c;
                    d += std::abs(int(still.px[i]) - int(walked.px[i]));
                }
        return d / (3.0 * k);
    };
    EXPECT_GT(diff(0.0, 0.4, 1.0, 0.85), 8.0) << "walking forward did not move the view";
    EXPECT_LT(diff(0.09, 0.032, 0.24, 0.052), 2.0) << "the health bar moved";
}

TEST_F(Window, NightIsDarkButNotBlank) {
    Image im = shoot("world_demo_night");
    ASSERT_GT(im.w, 0);
    Stats sky = region(im, 0.3, 0.1, 0.8, 0.28);
    Stats ground = region(im, 0.0, 0.5, 1.0, 1.0);
    EXPECT_LT(sky.lum(), 0.08);
    EXPECT_LT(ground.lum(), 0.12);
    EXPECT_GT(ground.lum_sd + ground.lum(), 0.005) << "the night world is pure black";
}

// [SECTION] The game as a player meets it

// With no flags the game starts: the splash scene hands over to the name scene.
TEST_F(Window, TheGameStartsOnTheNameScene) {
    // A server that refuses: the name scene never connects, so nothing waits on it.
    Image im = shoot_run("name_scene", "--server 127.0.0.1:9", 1.5);
    ASSERT_EQ(im.w, 960);
    // Left of the "Leaderboard" button in the top right corner.
    Stats sky = region(im, 0.05, 0.02, 0.75, 0.12);
    EXPECT_GT(sky.b, sky.r + 0.15) << "no sky behind the menu";
    EXPECT_LT(sky.lum_sd, 0.05);
    EXPECT_GT(region(im, 0.40, 0.2, 0.60, 0.29).lum_sd, 0.06) << "no title";
    Stats panel = region(im, 0.30, 0.40, 0.335, 0.70);
    EXPECT_LT(panel.lum(), 0.25) << "no name panel";
    Stats field = region(im, 0.35, 0.515, 0.65, 0.57);
    EXPECT_GT(field.lum(), 0.7) << "no name field";
    EXPECT_GT(field.lum_sd, 0.05) << "the name field shows no name";
    Stats play = region(im, 0.42, 0.62, 0.58, 0.68);
    EXPECT_GT(play.lum(), 0.7) << "no Play button";
    EXPECT_GT(play.lum_sd, 0.05) << "the Play button has no label";
}

// The "Leaderboard" button of the name scene opens the board over it, with its way back. No
// server answers here: the board shows no rows, only its frame.
TEST_F(Window, TheNameScenesLeaderboardButtonOpensTheBoard) {
    if (std::system("command -v xdotool >/dev/null 2>&1") != 0) GTEST_SKIP() << "xdotool is not installed";
    // The button is at (860, 36) of the 960 x 540 window. The click waits for the name scene
    // (it stores the name when it starts) and is repeated until the shot is taken: a click
    // that lands while the board is open falls on its backdrop, which takes it and does nothing.
    const std::string base = std::string(QUELLMIR_SHOT_DIR) + "/name_board";
    Image im = shoot_run("name_board", "--server 127.0.0.1:9 --leaderboard-url 127.0.0.1:9", 6,
                         "wid=$(timeout 30 xdotool search --sync --name Quellmir | head -1)\n"
                         "n=0; until grep -q '^s\tname\t' '" + base + ".data/prefs.txt' || [ $n -ge 600 ]; do sleep 0.1; n=$((n+1)); done\n"
                         "n=0; until [ -f '" + base + ".png' ] || [ $n -ge 600 ]; do\n"
                         "  [ $((n % 10)) -eq 0 ] && xdotool mousemove --window \"$wid\" 860 36 click 1\n"
                         "  sleep 0.1; n=$((n+1))\n"
                         "done");
    ASSERT_EQ(im.w, 960);
    Stats panel = region(im, 0.27, 0.2, 0.73, 0.75);
    EXPECT_LT(panel.lum(), 0.2) << "no board panel over the name scene";
    EXPECT_GT(region(im, 0.40, 0.10, 0.60, 0.17).lum_sd, 0.05) << "the board has no title";
    Stats back = region(im, 0.44, 0.82, 0.56, 0.87);
    EXPECT_GT(back.b, back.r + 0.2) << "no Back button";
    Stats sky = region(im, 0.05, 0.02, 0.2, 0.12);
    EXPECT_LT(sky.lum(), 0.45) << "the scene beneath is not dimmed";
}

#ifdef QUELLMIR_SERVER_BIN
// A player's way in, on a real room server on loopback: the name scene, a click on "Play", the
// lobby (here the automatic joiner) and the game room drawn around the player. Without xdotool
// to click, --room goes straight into a room instead. The shot is taken a few seconds of game
// time into the game room, however long the way there took.
TEST_F(Window, JoinsARoomOnALocalServerAndDrawsTheGameRoom) {
    quellmir::test::ServerProcess server(QUELLMIR_SERVER_BIN, {"--quiet"});
    ASSERT_TRUE(server.ok()) << server.log();
    std::string addr = "127.0.0.1:" + std::to_string(server.port());
    // A fixed seed: the same name and spawn point every run (a meadow with trees round it).
    std::string args = "--server " + addr + " --seed 3 --screenshot-scene rm_game";
    Image im;
    if (std::system("command -v xdotool >/dev/null 2>&1") == 0) {
        // "Play" is at (480, 351) of the 960 x 540 window. The name scene stores the player's
        // name when it starts, and "Play" counts the press in the same file as it leaves for
        // the lobby: the click waits for the first and is repeated until the second shows.
        const std::string prefs = std::string(QUELLMIR_SHOT_DIR) + "/game_room.data/prefs.txt";
        im = shoot_run("game_room", args + " --auto-join", 4,
                       "wid=$(timeout 30 xdotool search --sync --name Quellmir | head -1)\n"
                       "n=0; until grep -q '^s\tname\t' '" + prefs + "' || [ $n -ge 600 ]; do sleep 0.1; n=$((n+1)); done\n"
                       "n=0; until grep -q '^i\tads\t' '" + prefs + "' || [ $n -ge 600 ]; do\n"
                       "  [ $((n % 20)) -eq 0 ] && xdotool mousemove --window \"$wid\" 480 351 click 1\n"
                       "  sleep 0.1; n=$((n+1))\n"
                       "done");
    } else {
        im = shoot_run("game_room", args + " --room window-test", 4);
    }
    ASSERT_EQ(im.w, 960);

    // Sky at the top, between the vitals and the score, smooth and blue.
    Stats sky = region(im, 0.30, 0.07, 0.45, 0.14);
    EXPECT_GT(sky.b, sky.r + 0.1) << "no sky at the top";
    EXPECT_GT(sky.lum(), 0.4);
    EXPECT_LT(sky.lum_sd, 0.06);
    // Below: the island (land or its water), nothing like the sky.
    Stats ground = region(im, 0.0, 0.7, 0.3, 0.85);
    EXPECT_GT(colour_distance(ground, sky), 0.15) << "the lower view looks like sky";

    // The vitals: health red, food orange, water blue; the hot bar's slots with their icons.
    Stats hp = region(im, 0.09, 0.032, 0.24, 0.052);
    EXPECT_GT(hp.r, hp.g + 0.4) << "no health bar";
    Stats food = region(im, 0.09, 0.076, 0.24, 0.098);
    EXPECT_GT(food.r, food.b + 0.4) << "no food bar";
    EXPECT_GT(food.g, food.b + 0.2);
    Stats water = region(im, 0.09, 0.12, 0.24, 0.142);
    EXPECT_GT(water.b, water.r + 0.3) << "no water bar";
    Stats hot = region(im, 0.36, 0.89, 0.64, 0.97);
    EXPECT_GT(hot.lum_sd, 0.05) << "hot bar slots hold no icons or numbers";
    EXPECT_GT(colour_distance(hot, region(im, 0.70, 0.89, 0.98, 0.97)), 0.1) << "no hot bar";

    // The player, in front of the camera: its name plate's red health bar above the middle
    // of the view and its body below that, unlike the ground beside it.
    Stats plate = region(im, 0.46, 0.383, 0.54, 0.395);
    EXPECT_GT(plate.r, plate.g + 0.4) << "no name plate over the player";
    Stats body = region(im, 0.47, 0.45, 0.53, 0.6);
    Stats beside = region(im, 0.25, 0.45, 0.31, 0.6);
    EXPECT_GT(colour_distance(body, beside) + std::abs(body.lum_sd - beside.lum_sd), 0.2)
        << "nothing stands in the middle of the view";
    EXPECT_NE(read_text(std::string(QUELLMIR_SHOT_DIR) + "/game_room.log").find("RoomName:"), std::string::npos)
        << "the client did not say it joined a room";
}

// A newcomer's first minutes as the screen and the README lead them: the name scene's "Play",
// "New room" in the lobby, key 1 for the axe, then a tree found on the screen (first_tree.sh,
// which looks at the window's pixels), walked to and chopped until it gives wood. The time it
// took is printed for the record; the test only asks that wood comes within a generous limit.
TEST_F(Window, ANewcomerChopsTheirFirstTree) {
    if (std::system("command -v xdotool >/dev/null 2>&1 && command -v python3 >/dev/null 2>&1") != 0)
        GTEST_SKIP() << "xdotool or python3 is not installed";
    quellmir::test::ServerProcess server(QUELLMIR_SERVER_BIN, {"--quiet"});
    ASSERT_TRUE(server.ok()) << server.log();
    std::string base = std::string(QUELLMIR_SHOT_DIR) + "/first_tree";
    std::filesystem::create_directories(QUELLMIR_SHOT_DIR);
    std::filesystem::remove_all(base + ".data");
    std::string log = base + ".log", out = base + ".out", script = base + ".sh";
    std::FILE* f = std::fopen(script.c_str(), "w");
    ASSERT_NE(f, nullptr);
    // A fixed seed: the same name and spawn point every run.
    std::fprintf(f,
                 "'%s' --size 960x540 --stats --server 127.0.0.1:%d --seed 7 --data-dir '%s.data' >'%s' 2>&1 &\n"
                 "pid=$!\n'%s' '%s' 240\nrc=$?\nkill $pid; wait $pid\nexit $rc\n",
                 QUELLMIR_CLIENT_BIN, server.port(), base.c_str(), log.c_str(), QUELLMIR_FIRST_TREE, log.c_str());
    std::fclose(f);
    // The script's bound is 240 s of game time, and four times that of wall time at most.
    std::string cmd = "ALSOFT_DRIVERS=null timeout 1000 xvfb-run -a -s '-screen 0 1024x640x24' sh '" + script +
                      "' >'" + out + "' 2>&1";
    int st = std::system(cmd.c_str());
    std::string said = read_text(out);
    std::printf("%s", said.c_str());
    EXPECT_TRUE(WIFEXITED(st) && WEXITSTATUS(st) == 0) << said << "\nsee " << log;
    EXPECT_NE(read_text(log).find("gathered Item_Wood"), std::string::npos) << "no wood; see " << log;
}

// The client in a window of its own display, beside the test: a small window manager runs
// there too, so that the window can be minimised as a player would. The test reaches the
// display with xdotool (`x(...)`) and reads the client's output as it comes.
class WindowedClient {
public:
    WindowedClient(const std::string& name, const std::string& args) {
        std::filesystem::create_directories(QUELLMIR_SHOT_DIR);
        std::string base = std::string(QUELLMIR_SHOT_DIR) + "/" + name;
        std::filesystem::remove_all(base + ".data");
        std::string rc = base + ".twmrc";
        if (std::FILE* f = std::fopen(rc.c_str(), "w")) {
            // Xvfb has only its built-in fonts; new windows are placed without asking.
            std::fputs("RandomPlacement\nUsePPosition \"on\"\nTitleFont \"fixed\"\nResizeFont \"fixed\"\n"
                       "MenuFont \"fixed\"\nIconFont \"fixed\"\nIconManagerFont \"fixed\"\n", f);
            std::fclose(f);
        }
        std::string script = "twm -f '" + rc + "' >/dev/null 2>&1 &\n'" QUELLMIR_CLIENT_BIN "' " + args +
                             " --size 960x540 --data-dir '" + base + ".data' &\npid=$!\n"
                             "echo \"client pid=$pid display=$DISPLAY xauth=$XAUTHORITY\"\n"
                             "wid=$(timeout 60 xdotool search --sync --name Quellmir | head -1)\n"
                             "echo \"client window=$wid.\"\nwait $pid\n";
        proc_ = std::make_unique<quellmir::test::ChildProcess>(
            "/usr/bin/env", std::vector<std::string>{"ALSOFT_DRIVERS=null", "timeout", "300", "xvfb-run", "-a", "-s",
                                                     "-screen 0 1024x640x24", "sh", "-c", script});
        if (!proc_->wait_for("client window=", std::chrono::seconds(60))) return;
        std::smatch m;
        std::string out = proc_->output();
        if (std::regex_search(out, m, std::regex("client pid=([0-9]+) display=(\\S+) xauth=(\\S*)"))) {
            pid_ = std::stoi(m[1]);
            display_ = m[2];
            xauth_ = m[3];
        }
        if (std::regex_search(out, m, std::regex("client window=([0-9]+)\\."))) window_ = m[1];
    }
    ~WindowedClient() {
        if (pid_ > 0) ::kill(pid_, SIGTERM);
        if (proc_ && proc_->wait_exit(std::chrono::seconds(15)) < 0) proc_->signal(SIGKILL);
    }
    bool ok() const { return pid_ > 0 && !window_.empty(); }
    quellmir::test::ChildProcess& process() { return *proc_; }
    // Runs `xdotool <command> <window>` on the client's display; true when it succeeded.
    bool x(const std::string& command) const {
        std::string line = "DISPLAY='" + display_ + "' XAUTHORITY='" + xauth_ + "' xdotool " + command + " " +
                           window_ + " >/dev/null 2>&1";
        return std::system(line.c_str()) == 0;
    }

private:
    std::unique_ptr<quellmir::test::ChildProcess> proc_;
    pid_t pid_ = -1;
    std::string display_, xauth_, window_;
};

bool have_window_tools() {
    return std::system("command -v xdotool >/dev/null 2>&1 && command -v twm >/dev/null 2>&1") == 0;
}

// The score a board lists for `name` on its first page, or -1 while it lists none.
int board_score(uint16_t port, const std::string& name) {
    auto r = quellmir::test::http_get(port, "/leaderboard/addscore.php?f=BoardAll&num=0&numcount=10");
    std::smatch m;
    if (r.status == 200 && std::regex_search(r.body, m, std::regex("(^|\\n)" + name + "\\t([0-9]+)\\t")))
        return std::stoi(m[2]);
    return -1;
}

// A player at the window (played by the automation's gathering bot, so it chops as a person
// would) puts its name and score on a real leaderboard through the save pass.
TEST_F(Window, AWindowPlayersScoreReachesTheLeaderboard) {
    using namespace std::chrono_literals;
    if (!have_window_tools()) GTEST_SKIP() << "xdotool or twm is not installed";
    quellmir::test::ServerProcess server(QUELLMIR_SERVER_BIN, {"--quiet"});
    ASSERT_TRUE(server.ok()) << server.log();
    std::filesystem::create_directories(QUELLMIR_SHOT_DIR);
    std::string db = std::string(QUELLMIR_SHOT_DIR) + "/window_board.sqlite3";
    std::filesystem::remove(db);
    quellmir::test::ServerProcess board(QUELLMIR_LEADERBOARD_BIN, {"--db", db, "--key", "w4k"});
    ASSERT_TRUE(board.ok()) << board.log();
    WindowedClient client("window_board", "--server 127.0.0.1:" + std::to_string(server.port()) +
                                              " --room board --name windowed --bot gather --leaderboard-url 127.0.0.1:" +
                                              std::to_string(board.port()) + " --leaderboard-key w4k");
    ASSERT_TRUE(client.ok()) << client.process().output();
    ASSERT_TRUE(client.process().wait_for("auto: joined room=board", 30s)) << client.process().output();
    auto joined = std::chrono::steady_clock::now();
    // Two minutes of the game's own time (its bot reports once a game second), so a software-
    // rendered window on a busy machine gets its two minutes however slowly they pass; the
    // wall-clock bound is only for a client that stopped.
    auto game_seconds = [&] {
        std::string out = client.process().output();
        size_t n = 0;
        for (size_t at = out.find("auto: joined room=board"); (at = out.find("auto: me view=", at)) != std::string::npos; ++at)
            ++n;
        return n;
    };
    int score = -1;
    while (score <= 0 && game_seconds() < 120 && std::chrono::steady_clock::now() - joined < 900s) {
        score = board_score(board.port(), "windowed");
        if (score <= 0) std::this_thread::sleep_for(200ms);
    }
    EXPECT_GT(score, 0) << client.process().output();
    std::printf("on the board after %.1f s in the room (%zu s of game time), score %d\n",
                std::chrono::duration<double>(std::chrono::steady_clock::now() - joined).count(), game_seconds(),
                score);
}

// The room master minimises its window: the next player becomes master (it then runs the bots
// and the clock); restoring the window is reported too.
TEST_F(Window, MinimisingTheMastersWindowHandsTheMasterOn) {
    using namespace std::chrono_literals;
    if (!have_window_tools()) GTEST_SKIP() << "xdotool or twm is not installed";
    quellmir::test::ServerProcess server(QUELLMIR_SERVER_BIN, {"--quiet"});
    ASSERT_TRUE(server.ok()) << server.log();
    std::string addr = "127.0.0.1:" + std::to_string(server.port());
    WindowedClient master("window_pause", "--server " + addr + " --room pause --name master");
    ASSERT_TRUE(master.ok()) << master.process().output();
    ASSERT_TRUE(master.process().wait_for("auto: joined room=pause actor=1 master=1", 30s)) << master.process().output();
    std::string data = std::string(QUELLMIR_SHOT_DIR) + "/window_pause_other.data";
    std::filesystem::remove_all(data);
    quellmir::test::ChildProcess other(QUELLMIR_HEADLESS_BIN,
                                       {"--server", addr, "--room", "pause", "--name", "other", "--data-dir", data});
    ASSERT_TRUE(other.wait_for("auto: joined room=pause actor=2 master=1", 30s)) << other.output();
    ASSERT_TRUE(master.process().wait_for("auto: entered actor=2", 10s));
    EXPECT_EQ(other.count("auto: master actor="), 0u) << "nobody hands the master on unasked";

    ASSERT_TRUE(master.x("windowminimize"));
    EXPECT_TRUE(master.process().wait_for("client: window minimised", 20s)) << master.process().output();
    EXPECT_TRUE(other.wait_for("auto: master actor=2 (me)", 20s)) << other.output();
    EXPECT_TRUE(master.process().wait_for("auto: master actor=2", 10s));

    ASSERT_TRUE(master.x("windowmap"));
    EXPECT_TRUE(master.process().wait_for("client: window restored", 20s)) << master.process().output();
    EXPECT_EQ(master.process().count("auto: disconnected"), 0u) << master.process().output();
    other.close_stdin();
    EXPECT_EQ(other.wait_exit(10s), 0);
}
#endif

TEST_F(Window, BadCommandLinesExitWithTwo) {
    std::string log = std::string(QUELLMIR_SHOT_DIR) + "/bad_flags.log";
    std::filesystem::create_directories(QUELLMIR_SHOT_DIR);
    EXPECT_EQ(run_client("--after nope --screenshot x.png", log), 2);
    EXPECT_EQ(run_client("--scene no_such_scene", log), 2);
}
