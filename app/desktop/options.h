#pragma once
// Command line of the desktop client. Parsing is separate from main so that every rule about
// what a flag accepts is tested without a window.
#include <functional>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "app/automation/autopilot.h"
#include "app/client_setup/client_flags.h"

namespace quellmir::app {

struct DesktopOptions {
    // What every client takes: first scene, data folder, touch, room server, room, ...;
    // with touch the mouse acts as one finger.
    ClientSetup client;
    // --bot or --name (with --room): the automation plays, through the name scene and the room
    // browser into the room, and the window shows it.
    std::optional<automation::AutopilotConfig> automation;
    std::optional<std::string> screenshot;  // PNG path; the client writes it and exits
    double after_s = 2.0;                   // seconds of game time before the screenshot
    // When set, the --after seconds count from when this scene starts: a test waits for the
    // scene however long a busy machine takes to get there.
    std::optional<std::string> screenshot_scene;
    bool stats = false;                     // frame figures on stdout once a second
    int width = 1280;
    int height = 720;
    bool fullscreen = false;
    bool vsync = true;
    bool gles = false;  // draw through OpenGL ES 3.0 with the browser's shader dialect
    bool help = false;
};

struct ParseResult {
    DesktopOptions options;
    std::string error;  // empty when the command line was good
    bool ok() const { return error.empty(); }
};

// Looks an environment variable up (QUELLMIR_SERVER for --server, ...); none when unset.
using EnvLookup = std::function<std::optional<std::string>(const std::string& name)>;

// Parses the arguments after the program name ("--flag value" and "--flag=value"); a flag not
// on the command line may come from the environment as QUELLMIR_<NAME>.
ParseResult parse_options(std::span<const std::string_view> args, const EnvLookup& env);
ParseResult parse_options(int argc, char** argv);

// The text of --help.
std::string usage_text();

}  // namespace quellmir::app
