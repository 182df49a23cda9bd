#include "app/desktop/options.h"

#include <charconv>
#include <vector>

#include "platform/cli/flags.h"

namespace quellmir::app {
namespace {

namespace cli = platform::cli;

constexpr size_t kMaxText = 256;
constexpr int kMinSide = 64;
constexpr int kMaxSide = 16384;

// Command lines come from scripts and users: a value with control bytes would end up in log
// lines and file names, so it is refused rather than passed on.
bool printable(std::string_view s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

std::optional<int> parse_int(std::string_view s) {
    int v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (s.empty() || ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
    return v;
}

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

std::string shown(std::string_view v) { return "'" + std::string(v.substr(0, 64)) + "'"; }

// A text value: not empty, printable, and of a sane length.
std::string check_text(std::string_view flag, std::string_view v) {
    if (v.empty()) return "--" + std::string(flag) + " needs a non-empty value";
    if (v.size() > kMaxText) return "--" + std::string(flag) + " value is longer than 256 bytes";
    if (!printable(v)) return "--" + std::string(flag) + " value holds control characters";
    return {};
}

// HOST:PORT with a port in 1..65535, optionally behind ws:// or wss:// and before a path.
std::string check_address(std::string_view v) {
    if (auto e = check_text("server", v); !e.empty()) return e;
    std::string_view rest = v;
    for (std::string_view scheme : {"ws://", "wss://"})
        if (rest.substr(0, scheme.size()) == scheme) rest.remove_prefix(scheme.size());
    if (auto slash = rest.find('/'); slash != std::string_view::npos) rest = rest.substr(0, slash);
    auto colon = rest.rfind(':');
    if (colon == std::string_view::npos || colon == 0) return "--server wants HOST:PORT, got " + shown(v);
    if (rest.substr(0, colon).find(' ') != std::string_view::npos) return "--server host holds a space";
    auto port = parse_int(rest.substr(colon + 1));
    if (!port || *port < 1 || *port > 65535)
        return "--server port must be 1 to 65535, got " + shown(rest.substr(colon + 1));
    return {};
}

cli::Flags make_flags() {
    cli::Flags f("quellmir", "Quellmir, the desktop game.");
    f.add_string("server", "ADDR", "room server to connect to (HOST:PORT)");
    f.add_string("room", "NAME", "room to join on that server");
    f.add_string("data-dir", "DIR", "folder for preferences (default: $XDG_DATA_HOME/quellmir)");
    f.add_switch("touch", "play with the touch controls; the mouse is one finger");
    f.add_string("scene", "NAME", "first scene to load (default: the game's first scene)");
    f.add_string("size", "WxH", "window size (default 1280x720)");
    f.add_switch("fullscreen", "start fullscreen (F11 toggles)");
    f.add_switch("no-vsync", "do not wait for the display between frames");
    f.add_switch("gles", "draw through OpenGL ES 3.0 with the browser's shaders (for testing)");
    f.add_switch("stats", "print frame figures once a second");
    f.add_string("screenshot", "FILE", "write a PNG of the window and exit");
    f.add_float("after", "SECONDS", "with --screenshot: how long to run first (default 2)", 0, 86400);
    return f;
}

}  // namespace

ParseResult parse_options(std::span<const std::string_view> args, const EnvLookup& env) {
    ParseResult r;
    DesktopOptions& o = r.options;
    cli::Flags flags = make_flags();
    std::vector<std::string> list(args.begin(), args.end());
    if (auto err = flags.parse(list, [&](const std::string& name) { return env ? env(name) : std::nullopt; })) {
        r.error = *err;
        return r;
    }
    o.help = flags.help();
    o.stats = flags.get_switch("stats");
    o.touch = flags.get_switch("touch");
    o.fullscreen = flags.get_switch("fullscreen");
    o.vsync = !flags.get_switch("no-vsync");
    o.gles = flags.get_switch("gles");
    o.after_s = flags.get_float("after", o.after_s);

    for (const char* name : {"screenshot", "data-dir", "room", "scene", "server"}) {
        if (!flags.has(name)) continue;
        std::string v = flags.get_string(name, "");
        std::string e = std::string(name) == "server" ? check_address(v) : check_text(name, v);
        if (!e.empty()) {
            r.error = e;
            return r;
        }
        std::string_view n = name;
        (n == "screenshot" ? o.screenshot : n == "data-dir" ? o.data_dir : n == "room" ? o.room
                                           : n == "scene"    ? o.scene
                                                             : o.server) = v;
    }
    if (flags.has("size") && !parse_size(flags.get_string("size", ""), o.width, o.height)) {
        r.error = "--size wants WIDTHxHEIGHT, each 64 to 16384, got " + shown(flags.get_string("size", ""));
        return r;
    }
    if (flags.has("after") && !o.screenshot) r.error = "--after needs --screenshot FILE";
    return r;
}

ParseResult parse_options(int argc, char** argv) {
    std::vector<std::string_view> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return parse_options(std::span<const std::string_view>(args), cli::process_env);
}

std::string usage_text() { return make_flags().usage(); }

}  // namespace quellmir::app
