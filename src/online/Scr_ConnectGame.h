#pragma once
// A listener of the networking service with nothing to do: kept for scenes that carry one.
#include "platform/net/callbacks.h"
#include "platform/scene/component.h"

namespace quellmir {

class Scr_ConnectGame : public platform::scene::Component, public platform::net::Callbacks {};

}  // namespace quellmir
