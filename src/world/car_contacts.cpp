#include "world/car_contacts.h"

#include <map>

namespace quellmir {

namespace {
std::map<std::string, CarContactRow, std::less<>>& rows() {
    static std::map<std::string, CarContactRow, std::less<>> r;
    return r;
}
}  // namespace

void define_car_contact(CarContactRow row) {
    std::string tag = row.tag;
    rows()[tag] = std::move(row);
}

const CarContactRow* find_car_contact(std::string_view tag) {
    auto it = rows().find(tag);
    return it == rows().end() ? nullptr : &it->second;
}

void clear_car_contacts() { rows().clear(); }

}  // namespace quellmir
