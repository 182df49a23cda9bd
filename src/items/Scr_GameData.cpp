/*
 * Finds or loads the shared catalogue asset and indexes the item templates by identifier. In()
 * hands out the runtime's instance and registers it on first use, but the map stays empty until
 * load_ini() has run. Lookups go through find(), on which has() rests, so a reference that no
 * longer resolves counts as absent in both.
 */
#include "items/Scr_GameData.h"

#include "platform/log/log.h"
#include "platform/scene/runtime.h"

namespace quellmir {

using platform::scene::Object;
using platform::scene::Runtime;

Scr_GameData* Scr_GameData::In() {
    Runtime* rt = Runtime::current();
    if (!rt) return nullptr;
    if (auto* held = rt->instance<Scr_GameData>()) return held;
    Object* asset = rt->load("Scr_GameData");
    Scr_GameData* data = asset ? asset->get<Scr_GameData>() : nullptr;
    // Only a resource without the component is reported here; a missing resource yields nullptr
    // without a line.
    if (asset && !data)
        platform::log::error("Scr_GameData: the resource 'Scr_GameData' carries no catalogue asset");
    if (data) rt->set_instance(data);
    return data;
}

void Scr_GameData::load_ini() {
    itemData.clear();
    for (Object* tpl : runtime().load_all("Item")) {
        Item_Data* data = tpl->get<Item_Data>();
        if (!data) {
            platform::log::error("Scr_GameData: item template 'Item/" + tpl->name +
                                 "' has no Item_Data; skipped");
            continue;
        }
        // None marks an empty slot. As a catalogue entry it would pass the check in
        // Inventory::addItem, which would then add the count to the first empty slot.
        if (data->item_ID == TypeGame::ItemID::None) {
            platform::log::error("Scr_GameData: item template 'Item/" + tpl->name +
                                 "' carries item_ID None; skipped");
            continue;
        }
        // try_emplace leaves an existing entry untouched and returns its position, which the
        // message below uses to name the template that was kept.
        auto [it, added] = itemData.try_emplace(data->item_ID, data);
        if (!added) {
            Item_Data* first = it->second.get();
            std::string first_name = first ? first->object().name : std::string("?");
            std::string line = "Scr_GameData: item templates 'Item/";
            line += first_name;
            line += "' and 'Item/";
            line += tpl->name;
            line += "' both carry item_ID ";
            line += TypeGame::name_of(data->item_ID);
            line += "; kept 'Item/";
            line += first_name;
            line += "'";
            platform::log::error(line);
        }
    }
}

bool Scr_GameData::has(TypeGame::ItemID id) const { return find(id) != nullptr; }

Item_Data* Scr_GameData::find(TypeGame::ItemID id) const {
    auto it = itemData.find(id);
    return it == itemData.end() ? nullptr : it->second.get();
}

std::vector<TypeGame::ItemID> Scr_GameData::ids() const {
    std::vector<TypeGame::ItemID> out;
    for (auto& [id, ref] : itemData)
        if (ref.get()) out.push_back(id);
    return out;
}

}  // namespace quellmir
