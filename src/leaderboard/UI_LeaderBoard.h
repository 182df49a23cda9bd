#pragma once
// The board screen: a scrolling list of rows (position, name, score) with previous and next
// buttons, ten entries a page. One per scene that shows the board; the buttons are bound to
// BtnNext and BtnPev where the screen is laid out.
#include <string>

#include "leaderboard/board_page_view.h"
#include "platform/scene/runtime.h"

namespace quellmir::platform::ui {
class ScrollView;
}

namespace quellmir {

class UI_LeaderBoard : public leaderboard::BoardPageView {
public:
    static UI_LeaderBoard* In() { return platform::instance<UI_LeaderBoard>(); }

    platform::Ref<platform::ui::ScrollView> scroll;  // its content holds the rows
    // The row template, kept inactive inside the content: child 0 shows the position, child 1
    // the name, child 2 the score (each with a text).
    platform::ObjectRef perfab_leaderboard;
    platform::ObjectRef btnNext;
    platform::ObjectRef btnPev;

    void del_chil() override;
    void add_row(const std::string& position, const std::string& name, const std::string& score) override;
    void OFFBtn() override;
    void OnBtnNext() override;
    void OnBtnPev() override;

    void on_create() override;
    void on_start() override;
};

}  // namespace quellmir
