#pragma once
// How this client reaches the room servers and which lobby controller the lobby scene carries.
// One per runtime (rt.service<online::OnlineSettings>()); the apps fill it from their flags
// before the first scene starts, and the content reads it when it builds the lobby scene.
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quellmir::online {

// The room server every region reaches unless told otherwise: the one ./run starts on loopback.
inline constexpr const char* kLocalRoomServer = "ws://127.0.0.1:7350";

struct OnlineSettings {
    // The lobby scene joins a random room on its own (Rm_LobbyAuto) instead of showing the
    // room browser (Rm_Lobby).
    bool auto_join = false;
    // The codes the room browser offers as region buttons, in button order.
    std::vector<std::string> regions{"eu", "us", "asia"};
    // Room server address per region code; a code missing here goes to default_server.
    std::map<std::string, std::string, std::less<>> region_servers;
    std::string default_server = kLocalRoomServer;

    // The address a connection to this region goes to; with no region (the service chooses)
    // the default server, which then picks its own first region.
    const std::string& server_for(std::string_view region) const;
};

// Reads "eu=ws://host:port,us=ws://other:port" into `out` (replacing entries of the same code).
// Returns the error text for malformed input and leaves `out` unchanged then.
std::optional<std::string> parse_region_servers(std::string_view text, OnlineSettings& out);

}  // namespace quellmir::online
