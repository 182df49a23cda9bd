#pragma once
// How another peer's player looks while its owner's connection is down and its seat is held:
// it stands where it was last seen, still (no walking or striking in place), its name plate
// greyed; back to itself when the owner returns. The owner's own copy never changes. One on
// every player object; each peer decides for its own copies from its list of the room's players.
#include "platform/math.h"
#include "platform/scene/component.h"

namespace quellmir {

class AwayLook : public platform::scene::Component {
public:
    static constexpr Vec4 kAwayName{0.62f, 0.62f, 0.62f, 0.75f};

    bool away() const { return away_; }

    void on_late_frame() override;

private:
    void set_away(bool away);

    bool away_ = false;
    Vec4 name_colour_{1, 1, 1, 1};  // the plate's own colour, given back on return
};

}  // namespace quellmir
