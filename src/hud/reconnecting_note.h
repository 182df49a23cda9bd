#pragma once
// Tells the player, over the game, that the connection dropped and the service is getting them
// back into their seat: "Reconnecting... 17 s", the seconds the seat is still held. The game
// under it plays on (the band lets the pointer through); it goes when the seat is back or lost.
// One in the game room's HUD; local to this peer.
#include <string>

#include "platform/math.h"
#include "platform/net/callbacks.h"
#include "platform/scene/component.h"
#include "platform/scene/handles.h"

namespace quellmir::platform::ui {
class Text;
}

namespace quellmir::hud {

class ReconnectingNote : public platform::scene::Component, public platform::net::Callbacks {
public:
    platform::scene::ObjectRef band;  // hidden while the connection is well
    platform::scene::Ref<platform::ui::Text> text;

    // The words for a seat held `seconds_left` more (whole seconds, rounded up, never below 0).
    static std::string words(double seconds_left);
    bool shown() const;

    void on_create() override;
    void on_frame() override;

    void on_reconnecting(double seconds_left) override;
    void on_rejoined() override;
    void on_disconnected(platform::net::DisconnectCause cause) override;

private:
    void hide();
    // When the seat runs out, on the unscaled clock: the grace time is the server's, in real
    // seconds, whatever the game's time scale.
    double deadline_ = 0;
};

// The band and its note under a screen canvas, in the given panel colour.
ReconnectingNote& make_reconnecting_note(platform::scene::Object& canvas, Vec4 panel);

}  // namespace quellmir::hud
