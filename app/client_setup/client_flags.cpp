/*
 * Declares the command-line options that game clients share and turns the parsed values into a
 * ClientSetup, from which the first scene and the preference store are then chosen.
 * add_client_flags has to run before the flags are parsed and read_client_flags after. A client
 * that wants --room to decide where it starts calls straight_into_room before first_scene. The
 * checks return an error text; an empty optional means success.
 */
#include "app/client_setup/client_flags.h"

#include <limits>

#include "leaderboard/leaderboard_settings.h"
#include "online/game_lobby.h"
#include "platform/log/log.h"
#include "platform/net_ws/backend_ws.h"
#include "platform/prefs/file_backend.h"

namespace quellmir::app {
namespace {

namespace cli = platform::cli;

// Counted in bytes, not characters; a value of exactly 256 still passes.
constexpr size_t kMaxText = 256;

// Command lines come from scripts and users: a value with control bytes would end up in log
// lines, file names and the room server's room list, so it is refused rather than passed on.
std::optional<std::string> check_text(const cli::Flags& flags, const char* name) {
    if (!flags.has(name)) return std::nullopt;
    std::string v = flags.get_string(name, "");
    std::string flag = std::string("--") + name;
    if (v.empty()) return flag + (flag == "--data-dir" ? " needs a folder" : " needs a non-empty value");
    if (v.size() > kMaxText) return flag + " value is longer than 256 bytes";
    // Read as unsigned char so that UTF-8 text passes: the bytes of "é", 0xC3 0xA9, would be
    // negative as signed char and count as below 0x20.
    for (unsigned char c : v)
        if (c < 0x20 || c == 0x7f) return flag + " value holds control characters";
    return std::nullopt;
}

}  // namespace

void add_client_flags(cli::Flags& flags, const std::string& seed_default) {
    flags.add_string("scene", "NAME", "scene to start (default: the game's first scene)");
    flags.add_string("data-dir", "DIR",
                     "folder for preferences (default: $XDG_DATA_HOME/quellmir or ~/.local/share/quellmir)");
    // The bounds leave out negative numbers, so the cast to uint64_t in read_client_flags keeps
    // the value as typed.
    flags.add_int("seed", "N", "seed of the random generator (default: " + seed_default + ")", 0,
                  std::numeric_limits<int64_t>::max());
    flags.add_switch("touch", "pose as a phone: the touch controls, played with the mouse as one finger");
    flags.add_switch("auto-join", "the lobby joins a random room by itself instead of showing the room list");
    flags.add_string("region-servers", "LIST",
                     "room server per region code, as eu=ws://host:port,us=... (default: every region "
                     "on the room server of --server)");
    flags.add_string("server", "ADDR",
                     "room server (host:port or ws://host:port/path; default 127.0.0.1:7350, the one "
                     "./run starts)");
    flags.add_int("server-timeout-ms", "N",
                  "how long the room server may stay silent before the connection counts as lost; a ping "
                  "goes out after half of it (default 10000)",
                  200, 3600000);
    flags.add_string("room", "NAME", "play in this room, opening it when it does not exist");
    flags.add_switch("loopback", "play against a room server inside this process (no network)");
    leaderboard::add_flags(flags);
}

// Stops at the first problem and returns its text. `out` may be partly filled by then, so use it
// only when no error comes back.
std::optional<std::string> read_client_flags(const cli::Flags& flags, ClientSetup& out) {
    for (const char* name : {"scene", "data-dir", "room"})
        if (auto err = check_text(flags, name)) return err;
    if (flags.has("data-dir")) out.data_dir = flags.get_string("data-dir", "");
    if (flags.has("scene")) out.scene = flags.get_string("scene", "");
    if (flags.has("seed")) out.seed = static_cast<uint64_t>(flags.get_int("seed", 0));
    out.touch = flags.get_switch("touch");
    out.loopback = flags.get_switch("loopback");
    out.online.auto_join = flags.get_switch("auto-join");
    if (flags.has("region-servers"))
        if (auto err = online::parse_region_servers(flags.get_string("region-servers", ""), out.online))
            return "--region-servers: " + *err;
    if (flags.has("server")) {
        std::string addr = flags.get_string("server", "");
        // ClientNetwork::install dereferences the parse of this address without a test, so a
        // malformed one has to stop here. The length is tested here too because check_text is not
        // run on --server.
        if (!platform::net::parse_server_address(addr) || addr.size() > kMaxText)
            return "--server: '" + platform::log::sample(addr) + "' is not host:port";
        // Relies on --loopback having been read into `out` further up.
        if (out.loopback) return std::string("--server and --loopback exclude each other");
        out.server = addr;
        out.online.default_server = addr;
    }
    if (flags.has("server-timeout-ms")) out.server_timeout_ms = static_cast<int>(flags.get_int("server-timeout-ms", 0));
    if (flags.has("room")) out.room = flags.get_string("room", "");
    // Comes last, so an error in the flags above leaves the leaderboard's settings untouched.
    leaderboard::apply_flags(flags);
    return std::nullopt;
}

void straight_into_room(ClientSetup& setup) {
    if (setup.room) setup.online.room = *setup.room;
}

std::string first_scene(const ClientSetup& setup, const std::string& game_start) {
    if (setup.scene) return *setup.scene;
    // Looks at the room in the online settings, not at setup.room: without straight_into_room,
    // --room alone does not change the start.
    if (!setup.online.room.empty()) return online::kLobbyScene;
    return game_start;
}

std::unique_ptr<platform::prefs::PrefsBackend> open_preference_store(const ClientSetup& setup,
                                                                     const std::string& program) {
    // A folder given by flag wins, and the default is then not looked up.
    std::optional<std::string> dir = setup.data_dir ? setup.data_dir : platform::prefs::default_data_dir();
    if (dir) return std::make_unique<platform::prefs::FileBackend>(*dir);
    platform::log::error(program +
                         ": no data folder (HOME is not set); preferences last only for this run. "
                         "Give one with --data-dir");
    return std::make_unique<platform::prefs::MemoryBackend>();
}

}  // namespace quellmir::app
