/*
 * The command line and the environment are turned into one DesktopOptions. make_flags lists what
 * is accepted, the flag parser matches the input against that list, and parse_options then reads,
 * checks and copies the values. A failure leaves its message in ParseResult::error, and an empty
 * error is what marks success, so the options should be used only after ok() has been asked.
 */
#include "app/desktop/options.h"

#include <charconv>
#include <vector>

#include "app/automation/automation.h"
#include "platform/cli/flags.h"

namespace quellmir::app {
namespace {

namespace cli = platform::cli;

// Both limits are inclusive and are repeated as numbers in the --size error text, which has to
// change with them.
constexpr int kMinSide = 64;
constexpr int kMaxSide = 16384;

// Accepts a number only when it fills the whole text: from_chars stops at the first foreign
// character, so "12a" fails the end check, and a value too large for int fails through ec.
std::optional<int> parse_int(std::string_view s) {
    int v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

// Splits at the first x, so "1280x720" gives 1280 and 720, while "1x2x3" fails because "2x3" is no
// number. w and h are written only when both sides pass, which keeps the defaults on failure.
bool parse_size(std::string_view s, int& w, int& h) {
    auto x = s.find('x');
    if (x == std::string_view::npos) return false;
    auto a = parse_int(s.substr(0, x));
    auto b = parse_int(s.substr(x + 1));
    if (!a || !b || *a < kMinSide || *b < kMinSide || *a > kMaxSide || *b > kMaxSide) return false;
    w = *a;
    h = *b;
    return true;
}

// Cuts the echoed value to 64 bytes so that a huge argument cannot flood the error message.
std::string shown(std::string_view v) { return "'" + std::string(v.substr(0, 64)) + "'"; }

cli::Flags make_flags() {
    cli::Flags f("quellmir", "Quellmir, the desktop game.");
    add_client_flags(f);
    automation::add_automation_flags(f);
    f.add_string("size", "WxH", "window size (default 1280x720)");
    f.add_switch("fullscreen", "start fullscreen (F11 toggles)");
    f.add_switch("no-vsync", "do not wait for the display between frames");
    f.add_switch("gles", "draw through OpenGL ES 3.0 with the browser's shaders (for testing)");
    f.add_switch("stats", "print frame figures once a second");
    f.add_string("screenshot", "FILE", "write a PNG of the window and exit");
    f.add_float("after", "SECONDS", "with --screenshot: how long to run first (default 2)", 0, 86400);
    f.add_string("screenshot-scene", "NAME",
                 "with --screenshot: count --after from when this scene starts (for testing)");
    return f;
}

}  // namespace

ParseResult parse_options(std::span<const std::string_view> args, const EnvLookup& env) {
    ParseResult r;
    DesktopOptions& o = r.options;
    cli::Flags flags = make_flags();
    std::vector<std::string> list(args.begin(), args.end());
    // An empty EnvLookup is allowed and means no variable is set; calling it unchecked would
    // throw.
    if (auto err = flags.parse(list, [&](const std::string& name) { return env ? env(name) : std::nullopt; })) {
        r.error = *err;
        return r;
    }
    o.help = flags.help();
    if (auto err = read_client_flags(flags, o.client)) {
        r.error = *err;
        return r;
    }
    if (flags.has("bot") || flags.has("name") || flags.has("wait-players")) {
        if (auto err = automation::check_automation_flags(flags)) {
            r.error = *err;
            return r;
        }
        o.automation = automation::automation_config(flags);
    } else {
        // Works on the client setup that read_client_flags has just filled, so it has to come
        // after that call.
        straight_into_room(o.client);
    }
    o.stats = flags.get_switch("stats");
    o.fullscreen = flags.get_switch("fullscreen");
    o.vsync = !flags.get_switch("no-vsync");
    o.gles = flags.get_switch("gles");
    // The current value is handed in as the fallback, so the default of 2 seconds is kept in one
    // place, the struct.
    o.after_s = flags.get_float("after", o.after_s);

    if (flags.has("screenshot")) {
        std::string v = flags.get_string("screenshot", "");
        if (v.empty()) {
            r.error = "--screenshot needs a file name";
            return r;
        }
        o.screenshot = v;
    }
    if (flags.has("screenshot-scene")) {
        std::string v = flags.get_string("screenshot-scene", "");
        if (v.empty()) {
            r.error = "--screenshot-scene needs a scene name";
            return r;
        }
        o.screenshot_scene = v;
    }
    if (flags.has("size") && !parse_size(flags.get_string("size", ""), o.width, o.height)) {
        r.error = "--size wants WIDTHxHEIGHT, each 64 to 16384, got " + shown(flags.get_string("size", ""));
        return r;
    }
    if (flags.has("after") && !o.screenshot) r.error = "--after needs --screenshot FILE";
    if (o.screenshot_scene && !o.screenshot) r.error = "--screenshot-scene needs --screenshot FILE";
    return r;
}

ParseResult parse_options(int argc, char** argv) {
    std::vector<std::string_view> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return parse_options(std::span<const std::string_view>(args), cli::process_env);
}

// Built from the same list the parser uses, so the help text and the accepted flags cannot drift
// apart.
std::string usage_text() { return make_flags().usage(); }

}  // namespace quellmir::app
