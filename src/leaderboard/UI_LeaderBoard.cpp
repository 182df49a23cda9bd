/*
 * Draws board pages with widgets: rows are clones of a template, and the page buttons are objects
 * switched on and off. ini requests a page, and its answer comes back as del_chil, one add_row for
 * each record, then the button calls.
 */
#include "leaderboard/UI_LeaderBoard.h"

#include <vector>

#include "platform/log/log.h"
#include "platform/ui/graphics.h"
#include "platform/ui/scroll_view.h"

namespace quellmir {
namespace {

// A row laid out without this child, or without a text in it, is left as it is.
void set_child_text(platform::Object& row, size_t i, const std::string& text) {
    platform::Object* child = row.child(i);
    if (!child) return;
    if (auto* t = child->get_in_children<platform::ui::Text>(true)) t->text = text;
}

}  // namespace

void UI_LeaderBoard::on_create() { runtime().set_instance(this); }

void UI_LeaderBoard::on_start() {
    // The first page a second after the screen appears; num starts at 0 with every screen.
    after("ini", 1, [this] { ini(); });
}

void UI_LeaderBoard::del_chil() {
    auto* view = scroll.get();
    platform::Object* content = view ? view->content.get() : nullptr;
    if (!content) return;
    // The loop runs over its own list, so destroying a row cannot disturb it.
    std::vector<platform::Object*> children = content->children();
    for (platform::Object* child : children) {
        // The inactive row template stays; rows being destroyed already are left alone.
        if (child->active_self() && !child->is_destroying()) runtime().destroy(child);
    }
}

void UI_LeaderBoard::add_row(const std::string& position, const std::string& name, const std::string& score) {
    platform::Object* row_template = perfab_leaderboard.get();
    if (!row_template) {
        platform::log::error("UI_LeaderBoard: no row template (perfab_leaderboard); the page is not shown");
        return;
    }
    // The clone is placed beside the template and must be activated, both to be seen and because
    // del_chil removes only active children.
    platform::Object& row = runtime().clone(*row_template, row_template->parent());
    row.set_active(true);
    set_child_text(row, 0, position);
    set_child_text(row, 1, name);
    set_child_text(row, 2, score);
}

void UI_LeaderBoard::OFFBtn() {
    btnNext.set_active(false);
    btnPev.set_active(false);
}

void UI_LeaderBoard::OnBtnNext() { btnNext.set_active(true); }
void UI_LeaderBoard::OnBtnPev() { btnPev.set_active(true); }

}  // namespace quellmir
