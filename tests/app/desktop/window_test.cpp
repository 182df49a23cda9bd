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

Image shoot(const std::string& scene, const std::string& extra = "", const std::string& name = "") {
    std::filesystem::create_directories(QUELLMIR_SHOT_DIR);
    std::string base = std::string(QUELLMIR_SHOT_DIR) + "/" + (name.empty() ? scene : name);
    std::string png = base + ".png";
    std::filesystem::remove(png);
    std::string log = base + ".log";
    int rc = run_client("--scene " + scene + " --size 960x540 --screenshot '" + png + "' --after 1 " + extra, log);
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
// through the input backend and the input service to a component. The shot waits long enough
// for the key to be held a while even when a busy machine makes the window slow to appear.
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
                     "'%s' --scene world_demo --size 960x540 --screenshot '%s' --after 9 >'%s/walk.log' 2>&1 &\n"
                     "pid=$!\n"
                     "wid=$(timeout 30 xdotool search --sync --name Quellmir | head -1)\n"
                     "xdotool windowfocus --sync \"$wid\"; sleep 0.5\n"
                     "xdotool keydown w; sleep 3; xdotool keyup w\n"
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

TEST_F(Window, BadCommandLinesExitWithTwo) {
    std::string log = std::string(QUELLMIR_SHOT_DIR) + "/bad_flags.log";
    std::filesystem::create_directories(QUELLMIR_SHOT_DIR);
    EXPECT_EQ(run_client("--after nope --screenshot x.png", log), 2);
    EXPECT_EQ(run_client("--scene no_such_scene", log), 2);
}
