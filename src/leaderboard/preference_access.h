#pragma once
// The leaderboard's narrow view of the preference store: string keys only ("uuid", "name").
// A runtime service; the game installs an adapter over its preference store, and without one
// a memory store serves (the identifier then lasts for the process only).
#include <map>
#include <string>

namespace quellmir::leaderboard {

class PreferenceAccess {
public:
    virtual ~PreferenceAccess() = default;
    virtual bool has(const std::string& key) const = 0;
    virtual std::string get_string(const std::string& key) const = 0;  // "" when absent
    virtual void set_string(const std::string& key, const std::string& value) = 0;
};

class MemoryPreferences : public PreferenceAccess {
public:
    bool has(const std::string& key) const override { return values.count(key) != 0; }
    std::string get_string(const std::string& key) const override {
        auto it = values.find(key);
        return it == values.end() ? std::string() : it->second;
    }
    void set_string(const std::string& key, const std::string& value) override { values[key] = value; }

    std::map<std::string, std::string> values;
};

}  // namespace quellmir::leaderboard
