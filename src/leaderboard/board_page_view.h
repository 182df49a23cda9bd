#pragma once
// The board screen's logic without its widgets: which page is shown (num, the entries before
// it), the page buttons' entries, and the few widget operations that filling a page needs.
// The screen with widgets derives from this and supplies those operations, so the fetch and
// paging rules are the same whatever draws them.
#include <string>

#include "platform/scene/runtime.h"

namespace quellmir::leaderboard {

class BoardPageView : public platform::Component {
public:
    static constexpr int kPageSize = 10;

    int num = 0;  // entries before the shown page; 0 when the screen is created

    void BtnNext();  // num += 10, then show the page at num
    void BtnPev();   // num = max(0, num - 10), then show the page at num
    void ini();      // show the page at num

    // Widget operations: remove every shown row (the row template stays), add one row,
    // hide both page buttons, show one of them.
    virtual void del_chil() = 0;
    virtual void add_row(const std::string& position, const std::string& name, const std::string& score) = 0;
    virtual void OFFBtn() = 0;
    virtual void OnBtnNext() = 0;
    virtual void OnBtnPev() = 0;
};

}  // namespace quellmir::leaderboard
