#include "app/client_setup/client_network.h"

#include "hud/hud_services.h"
#include "platform/net/loopback.h"
#include "platform/net/network.h"
#include "platform/net_ws/backend_ws.h"

namespace quellmir::app {

namespace net = platform::net;

ClientNetwork::ClientNetwork() = default;
ClientNetwork::~ClientNetwork() = default;

void ClientNetwork::install(platform::scene::Runtime& rt, const ClientSetup& setup) {
    rt.service<online::OnlineSettings>() = setup.online;
    // --touch: the game takes this for a phone and shows the touch controls.
    if (setup.touch) rt.service<hud::HudServices>().phone = true;
    net::Settings settings;
    settings.app_id = "quellmir";
    if (setup.loopback) {
        loopback_ = std::make_unique<net::LoopbackServer>();
        rt.install(std::make_unique<net::Network>(rt, loopback_->make_transport(), settings));
        return;
    }
    // The address is looked up at each connection, so a region button leads to that region's
    // server; the default server comes from --server.
    net::WebSocketConfig cfg = *net::parse_server_address(setup.online.default_server);
    if (setup.server_timeout_ms) cfg.server_timeout_ms = *setup.server_timeout_ms;
    cfg.address_for_region = [&rt](std::string_view region) {
        return rt.service<online::OnlineSettings>().server_for(region);
    };
    rt.install(std::make_unique<net::Network>(rt, std::make_unique<net::WebSocketTransport>(cfg), settings));
}

void ClientNetwork::step(double dt_s) {
    if (loopback_) loopback_->step(dt_s);
}

}  // namespace quellmir::app
