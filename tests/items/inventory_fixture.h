#pragma once
// A small game-scene stand-in for inventory tests: the real item catalogue, a notice list with
// its hidden notice, a bag container, and the inventory itself, created as the scene would.
#include <gtest/gtest.h>

#include <memory>
#include <string>

#include "content/item_catalogue.h"
#include "items/Inventory.h"
#include "items/Scr_GameData.h"
#include "platform/log/log.h"
#include "platform/prefs/prefs.h"
#include "platform/scene/runtime.h"
#include "platform/ui/graphics.h"

namespace quellmir::testing {

class InventoryFixture : public ::testing::Test {
public:
    using ID = TypeGame::ItemID;

    void SetUp() override {
        platform::log::set_quiet(true);
        content::define_item_templates();
    }
    void TearDown() override { platform::log::set_quiet(false); }

    // Builds the scene part the inventory needs; the inventory's creation runs at the end.
    Inventory& make_inventory() {
        platform::scene::Runtime::Batch batch(rt);
        auto& list = rt.create("LogList");
        auto& notice = rt.create("Panel_LogItem", &list);
        rt.create("Icon", &notice).add<platform::ui::Image>();
        rt.create("Count", &notice).add<platform::ui::Text>();
        notice.set_active(false);
        auto& bag = rt.create("contac_btnSlotBag");
        auto& obj = rt.create("Inventory");
        auto& inv = obj.add<Inventory>();
        inv.Panel_LogItem = &notice;
        inv.contac_btnSlotBag = &bag;
        notice_list = &list;
        inventory = &inv;
        return inv;
    }

    // Notices on show: the list's active children (the hidden original is not one).
    size_t notices() const {
        size_t n = 0;
        for (auto* c : notice_list->children())
            if (c->active_self()) ++n;
        return n;
    }

    // The store of this runtime (a memory backend unless a test installs another).
    platform::prefs::Prefs& prefs() { return rt.service<platform::prefs::Prefs>(); }
    void fresh_prefs() { rt.install(std::make_unique<platform::prefs::Prefs>()); }

    void run_for(double seconds, double dt = 0.02) {
        for (double t = 0; t < seconds - 1e-9; t += dt) rt.tick(dt);
    }

    platform::scene::Runtime rt;
    platform::scene::Runtime::Scope scope{rt};
    platform::scene::Object* notice_list = nullptr;
    Inventory* inventory = nullptr;
};

}  // namespace quellmir::testing
