#pragma once
// The on-screen table of the best players in the room, rebuilt every frame from the player
// copies on this peer. It sends nothing: other players' scores are what their streams said.
#include <cstdint>
#include <span>
#include <vector>

#include "online/Table_score.h"
#include "platform/scene/component.h"
#include "platform/scene/handles.h"

namespace quellmir {

class Table : public platform::scene::Component {
public:
    int32_t top = 5;  // at most this many rows are filled
    // Rows in display order; child 0 of each is the name text, child 1 the score text.
    std::vector<platform::scene::ObjectRef> info_player;

    // A float score as the table shows it: truncated toward zero, held inside the int32 range
    // (a streamed score is another peer's number and may be anything).
    static int32_t truncate_score(float score);
    // Highest score first; equal scores keep their order.
    static void sort_entries(std::vector<Table_score>& entries);
    // Writes the entries into the rows, blanking the rest.
    void fill_rows(std::span<const Table_score> entries);

    void on_frame() override;
};

}  // namespace quellmir
