#include "platform/scene/animator.h"

#include <mutex>
#include <set>

#include "platform/log/log.h"
#include "platform/scene/object.h"

namespace quellmir::platform::scene {

void Animator::set(const std::string& name, Value v) {
    auto it = params_.find(name);
    if (it != params_.end() && it->second == v) return;
    params_[name] = v;
    ++version_;
}

void Animator::report_misread(std::string_view name_view, bool other_type, const char* wanted) const {
    // Once per name for the whole process: a component that reads a wrong name every frame, on
    // every bot, would otherwise bury the log. Runtimes of several peers share the process.
    static std::mutex mutex;
    static std::set<std::string, std::less<>> reported;
    {
        std::lock_guard lock(mutex);
        if (reported.find(name_view) != reported.end()) return;
        reported.emplace(name_view);
    }
    std::string name(name_view);
    const std::string& where = object().name;
    if (other_type)
        log::error("animator: parameter '" + name + "' on '" + where + "' is not " + wanted +
                   "; it reads as the default (read it with the type the template gave it)");
    else
        log::error("animator: no parameter '" + name + "' on '" + where +
                   "'; it reads as the default (set it on the template, or check the name)");
}

}  // namespace quellmir::platform::scene
