#include "online/Table.h"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "platform/net/network.h"
#include "platform/scene/runtime.h"
#include "platform/ui/graphics.h"
#include "player/Player_Status.h"

namespace quellmir {

using platform::scene::Object;

namespace {

void set_text(Object* row, size_t child, const std::string& s) {
    if (!row) return;
    if (Object* c = row->child(child))
        if (auto* t = c->get<platform::ui::Text>()) t->text = s;
}

}  // namespace

int32_t Table::truncate_score(float score) {
    if (std::isnan(score)) return 0;
    // Converting a float beyond the int32 range is undefined; the largest floats below 2^31 are
    // exact, so the clamp keeps every score a real game reaches.
    constexpr float kMax = 2147483520.0f;  // the largest float below 2^31
    if (score >= kMax) return static_cast<int32_t>(kMax);
    if (score <= -2147483648.0f) return std::numeric_limits<int32_t>::min();
    return static_cast<int32_t>(score);  // toward zero
}

void Table::sort_entries(std::vector<Table_score>& entries) {
    std::stable_sort(entries.begin(), entries.end(),
                     [](const Table_score& a, const Table_score& b) { return a.score > b.score; });
}

void Table::fill_rows(std::span<const Table_score> entries) {
    size_t limit = top > 0 ? static_cast<size_t>(top) : 0;
    size_t i = 0;
    for (; i < entries.size() && i < limit && i < info_player.size(); ++i) {
        set_text(info_player[i].get(), 0, entries[i].info_player);
        set_text(info_player[i].get(), 1, std::to_string(entries[i].score));
    }
    for (; i < info_player.size(); ++i) {
        set_text(info_player[i].get(), 0, "");
        set_text(info_player[i].get(), 1, "");
    }
}

void Table::on_frame() {
    auto* net = runtime().find_service<platform::net::Network>();
    if (!net || !net->in_room()) return;  // the rows keep what they show
    std::vector<Table_score> entries;
    // The players tagged "Player", in creation order; found through their Player_Status
    // because a search of every object for the tag, each frame, cost more than the table.
    const Object* last = nullptr;
    for (const Player_Status* ps : runtime().find_components<Player_Status>()) {
        const Object* o = &ps->object();
        if (o == last || o->tag() != "Player") continue;  // an object's first Player_Status only
        last = o;
        entries.push_back(Table_score{ps->player_name, truncate_score(ps->player_score), ps->color_team});
    }
    sort_entries(entries);
    fill_rows(entries);
}

}  // namespace quellmir
