#pragma once
// Named animation parameters (int, bool, float) on an object. The owner writes them; the
// networked object's template lists which ones the network keeps in step on other peers.
#include <map>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "platform/scene/component.h"

namespace quellmir::platform::scene {

class Animator : public Component {
public:
    using Value = std::variant<int32_t, bool, float>;

    // Parameters the network synchronises from the owner (authored on the template).
    std::vector<std::string> synced;
    float speed = 1.0f;
    // The rig the renderer poses the character with (a player's look picks one).
    std::string avatar;

    void SetInteger(const std::string& name, int32_t v) { set(name, v); }
    void SetBool(const std::string& name, bool v) { set(name, v); }
    void SetFloat(const std::string& name, float v) { set(name, v); }
    // Absent names, and names of another type, read as the type's default; the first such read
    // of each name in the process is logged, since it is nearly always a misspelt or
    // undeclared parameter that would otherwise fail silently on every peer.
    // By view: the names are mostly literals, read every frame by every posed body.
    int32_t GetInteger(std::string_view name) const { return get<int32_t>(name); }
    bool GetBool(std::string_view name) const { return get<bool>(name); }
    float GetFloat(std::string_view name) const { return get<float>(name); }

    bool has(std::string_view name) const { return params_.find(name) != params_.end(); }
    const std::map<std::string, Value, std::less<>>& params() const { return params_; }
    void set(const std::string& name, Value v);
    // Bumped on every change, so the network and the renderer can tell cheaply what moved.
    uint64_t version() const { return version_; }

private:
    template <class T>
    T get(std::string_view name) const {
        auto it = params_.find(name);
        if (it != params_.end())
            if (auto* p = std::get_if<T>(&it->second)) return *p;
        report_misread(name, it != params_.end(), kTypeNames[Value(T{}).index()]);
        return T{};
    }
    static constexpr const char* kTypeNames[] = {"an int", "a bool", "a float"};
    void report_misread(std::string_view name, bool other_type, const char* wanted) const;
    std::map<std::string, Value, std::less<>> params_;
    uint64_t version_ = 0;
};

}  // namespace quellmir::platform::scene

namespace quellmir::platform {
using scene::Animator;
}
