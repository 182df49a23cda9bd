#pragma once
// The protocol names the loop's own source files use unqualified. Included only by loop*.cpp,
// never by a header others include.
#include <algorithm>

#include "platform/room/loop.h"
#include "platform/room/quote.h"
#include "platform/room/seat_token.h"
#include "platform/text/shown_text.h"

namespace quellmir::platform::room {

using namespace net::msg;
using net::DisconnectCause;
using net::ErrorCode;
using net::kMaxSceneViewId;
using net::kRoomActor;
using net::kViewsPerActor;
using wire::Kind;
using wire::Refusal;

}  // namespace quellmir::platform::room
