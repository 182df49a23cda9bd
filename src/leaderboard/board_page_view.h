#pragma once
// Where a fetched board page is shown: the board screen implements this, so the client that
// fetches pages needs no widget of its own.
#include "leaderboard/records.h"
#include "platform/scene/runtime.h"

namespace quellmir::leaderboard {

class BoardPageView : public platform::Component {
public:
    // Replaces the shown rows with `page`, whose first record is at position first + 1.
    virtual void show_page(int first, const NameRecords& page) = 0;
};

}  // namespace quellmir::leaderboard
