#pragma once
// The item catalogue asset, loaded once per runtime from the resource "Scr_GameData". Its map
// is filled at run time from the item templates; the templates stay loaded for the whole run,
// so an entry never outlives what it refers to.
#include <map>
#include <string>
#include <vector>

#include "items/Item_Data.h"
#include "items/TypeGame.h"
#include "platform/scene/component.h"

namespace quellmir {

class Scr_GameData : public platform::scene::Component {
public:
    std::string version;
    std::vector<std::string> KeyHero;
    std::map<TypeGame::ItemID, platform::scene::Ref<Item_Data>> itemData;
    std::vector<platform::scene::ObjectRef> Eff_Game;
    std::vector<platform::scene::ObjectRef> Sound_Game;

    Scr_GameData() = default;
    // The catalogue is never part of the asset: a copy starts empty and is filled by load_ini.
    Scr_GameData(const Scr_GameData& o)
        : Component(o),
          version(o.version),
          KeyHero(o.KeyHero),
          Eff_Game(o.Eff_Game),
          Sound_Game(o.Sound_Game) {}

    // The asset of the current runtime. Loads "Scr_GameData" on first use; while the resource is
    // missing or holds no catalogue this is nullptr, and the next call tries again.
    static Scr_GameData* In();

    // Clears the catalogue and refills it from every template in the "Item" folder, in the order
    // the resource system returns them. A second template with an identifier already present is
    // refused with an error naming both, so the first one stays the entry.
    void load_ini();

    bool has(TypeGame::ItemID id) const;
    // The entry, or nullptr when the identifier has none.
    Item_Data* find(TypeGame::ItemID id) const;
    // Every identifier present, in value order.
    std::vector<TypeGame::ItemID> ids() const;
};

}  // namespace quellmir
