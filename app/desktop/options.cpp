#include "app/desktop/options.h"

#include <charconv>
#include <cmath>
#include <vector>

namespace quellmir::app {
namespace {

constexpr size_t kMaxText = 256;
constexpr double kMaxAfterS = 24 * 3600;
constexpr int kMinSide = 64;
constexpr int kMaxSide = 16384;

// Command lines come from scripts and users: a value with control bytes would end up in log
// lines and file names, so it is refused rather than passed on.
bool printable(std::string_view s) {
    for (unsigned char c : s)
        if (c < 0x20 || c == 0x7f) return false;
    return true;
}

std::optional<double> parse_seconds(std::string_view s) {
    double v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size() || !std::isfinite(v) || v < 0 || v > kMaxAfterS)
        return std::nullopt;
    return v;
}

std::optional<int> parse_int(std::string_view s) {
    int v = 0;
    auto [p, ec] = std::from_chars(s.data(), s.data() + s.size(), v);
    if (ec != std::errc() || p != s.data() + s.size()) return std::nullopt;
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

// A text value: present, not empty, printable, and of a sane length.
std::string check_text(std::string_view flag, std::string_view v) {
    if (v.empty()) return std::string(flag) + " needs a non-empty value";
    if (v.size() > kMaxText) return std::string(flag) + " value is longer than 256 bytes";
    if (!printable(v)) return std::string(flag) + " value holds control characters";
    return {};
}

// host:port with a port in 1..65535, optionally behind ws:// or wss://.
std::string check_address(std::string_view v) {
    if (auto e = check_text("--server", v); !e.empty()) return e;
    std::string_view rest = v;
    for (std::string_view scheme : {"ws://", "wss://"})
        if (rest.substr(0, scheme.size()) == scheme) rest.remove_prefix(scheme.size());
    if (auto slash = rest.find('/'); slash != std::string_view::npos) rest = rest.substr(0, slash);
    auto colon = rest.rfind(':');
    if (colon == std::string_view::npos || colon == 0)
        return "--server wants HOST:PORT, got '" + std::string(v) + "'";
    for (char c : rest.substr(0, colon))
        if (c == ' ') return "--server host holds a space";
    auto port = parse_int(rest.substr(colon + 1));
    if (!port || *port < 1 || *port > 65535)
        return "--server port must be 1 to 65535, got '" + std::string(rest.substr(colon + 1)) + "'";
    return {};
}

}  // namespace

ParseResult parse_options(std::span<const std::string_view> args) {
    ParseResult r;
    DesktopOptions& o = r.options;
    bool after_given = false;
    auto fail = [&](std::string msg) {
        r.error = std::move(msg);
        return r;
    };

    for (size_t i = 0; i < args.size(); ++i) {
        std::string_view a = args[i];
        std::optional<std::string_view> inline_value;
        if (a.substr(0, 2) == "--") {
            if (auto eq = a.find('='); eq != std::string_view::npos) {
                inline_value = a.substr(eq + 1);
                a = a.substr(0, eq);
            }
        } else {
            return fail("unexpected argument '" + std::string(a.substr(0, 64)) + "' (see --help)");
        }
        auto value = [&]() -> std::optional<std::string_view> {
            if (inline_value) return inline_value;
            if (i + 1 < args.size()) return args[++i];
            return std::nullopt;
        };
        auto flag_only = [&]() { return !inline_value; };

        if (a == "--help" || a == "-h") {
            o.help = true;
        } else if (a == "--stats" || a == "--touch" || a == "--fullscreen" || a == "--no-vsync") {
            if (!flag_only()) return fail(std::string(a) + " takes no value");
            if (a == "--stats") o.stats = true;
            if (a == "--touch") o.touch = true;
            if (a == "--fullscreen") o.fullscreen = true;
            if (a == "--no-vsync") o.vsync = false;
        } else if (a == "--screenshot" || a == "--data-dir" || a == "--room" || a == "--scene" ||
                   a == "--server" || a == "--after" || a == "--size") {
            auto v = value();
            if (!v) return fail(std::string(a) + " needs a value");
            if (a == "--after") {
                auto s = parse_seconds(*v);
                if (!s) return fail("--after wants seconds from 0 to 86400, got '" + std::string(v->substr(0, 64)) + "'");
                o.after_s = *s;
                after_given = true;
            } else if (a == "--size") {
                if (!parse_size(*v, o.width, o.height))
                    return fail("--size wants WIDTHxHEIGHT, each 64 to 16384, got '" + std::string(v->substr(0, 64)) + "'");
            } else if (a == "--server") {
                if (auto e = check_address(*v); !e.empty()) return fail(e);
                o.server = std::string(*v);
            } else {
                if (auto e = check_text(a, *v); !e.empty()) return fail(e);
                if (a == "--screenshot") o.screenshot = std::string(*v);
                if (a == "--data-dir") o.data_dir = std::string(*v);
                if (a == "--room") o.room = std::string(*v);
                if (a == "--scene") o.scene = std::string(*v);
            }
        } else {
            return fail("unknown flag '" + std::string(a.substr(0, 64)) + "' (see --help)");
        }
    }
    if (after_given && !o.screenshot) return fail("--after needs --screenshot FILE");
    return r;
}

ParseResult parse_options(int argc, char** argv) {
    std::vector<std::string_view> args;
    for (int i = 1; i < argc; ++i) args.emplace_back(argv[i]);
    return parse_options(std::span<const std::string_view>(args));
}

std::string usage_text() {
    return "usage: quellmir [flags]\n"
           "  --server ADDR       room server (HOST:PORT) to connect to\n"
           "  --room NAME         room to join on that server\n"
           "  --data-dir DIR      where preferences are kept (default: the XDG data folder)\n"
           "  --touch             play with the touch controls; the mouse is one finger\n"
           "  --scene NAME        first scene to load\n"
           "  --size WxH          window size (default 1280x720)\n"
           "  --fullscreen        start fullscreen (F11 toggles)\n"
           "  --no-vsync          do not wait for the display between frames\n"
           "  --stats             print frame figures once a second\n"
           "  --screenshot FILE   write a PNG of the window and exit\n"
           "  --after SECONDS     with --screenshot: how long to run first (default 2)\n"
           "  --help              this text\n";
}

}  // namespace quellmir::app
