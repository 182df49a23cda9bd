/*
 * Stores integers and strings by key behind an abstract interface, with an in-memory version that
 * keeps both kinds in one map. A write replaces whatever the key held, whichever type it was, and
 * a read falls back when the key is absent or holds the other type.
 */
#pragma once
// The few preference-store calls the inventory's persistence makes, until the platform's store
// is available to this module.
#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <variant>

namespace quellmir {

class InventoryPrefs {
public:
    virtual ~InventoryPrefs() = default;
    virtual bool has(std::string_view key) const = 0;
    virtual int32_t get_int(std::string_view key, int32_t fallback = 0) const = 0;
    virtual std::string get_string(std::string_view key, std::string_view fallback = {}) const = 0;
    virtual void set_int(std::string_view key, int32_t value) = 0;
    virtual void set_string(std::string_view key, std::string_view value) = 0;
    virtual bool save() = 0;
};

class MemoryInventoryPrefs : public InventoryPrefs {
public:
    using Value = std::variant<int32_t, std::string>;
    // The transparent comparator lets the readers search with a string_view directly; the setters
    // build a std::string because the map has to own its key.
    std::map<std::string, Value, std::less<>> entries;

    bool has(std::string_view key) const override { return entries.find(key) != entries.end(); }
    int32_t get_int(std::string_view key, int32_t fallback = 0) const override {
        auto it = entries.find(key);
        if (it == entries.end()) return fallback;
        // A key can be present and still yield the fallback: after set_string("n", "5"), has("n")
        // is true but get_int("n", 1) returns 1, as text is not converted.
        auto* v = std::get_if<int32_t>(&it->second);
        return v ? *v : fallback;
    }
    std::string get_string(std::string_view key, std::string_view fallback = {}) const override {
        auto it = entries.find(key);
        if (it == entries.end()) return std::string(fallback);
        auto* v = std::get_if<std::string>(&it->second);
        return v ? *v : std::string(fallback);
    }
    void set_int(std::string_view key, int32_t value) override { entries[std::string(key)] = value; }
    void set_string(std::string_view key, std::string_view value) override {
        entries[std::string(key)] = std::string(value);
    }
    bool save() override { return true; }
};

}  // namespace quellmir
