/*
 * Passes game calls to the page's backend if there is one, records them either way, and runs the
 * named entries that the page calls back into.
 */
#include "platform/hostpage/host_page.h"

#include <algorithm>

namespace quellmir::platform::hostpage {

// Drops the oldest call when a 65th arrives.
void HostPage::keep(Call c) {
    record_.push_back(std::move(c));
    while (record_.size() > kRecordSize) record_.pop_front();
}

void HostPage::call_function(const std::string& name, std::vector<std::string> args) {
    if (backend_) backend_->call_function(name, args);
    // Recorded last because the arguments are moved away here, after the backend has read them.
    keep({Call::Kind::Function, name, std::move(args)});
}

void HostPage::eval_script(const std::string& script) {
    if (backend_) backend_->eval_script(script);
    keep({Call::Kind::Script, script, {}});
}

void HostPage::set_entry(const std::string& name, std::function<void()> fn) {
    // Removing the old entry first keeps names unique.
    clear_entry(name);
    entries_.emplace_back(name, std::move(fn));
}

void HostPage::clear_entry(const std::string& name) {
    entries_.erase(std::remove_if(entries_.begin(), entries_.end(), [&](auto& e) { return e.first == name; }),
                   entries_.end());
}

bool HostPage::invoke_entry(const std::string& name) {
    for (auto& [n, fn] : entries_)
        if (n == name) {
            auto copy = fn;  // the entry may replace itself while it runs
            copy();
            // Leaves the loop at once: the call may have changed entries_, which invalidates the
            // iteration.
            return true;
        }
    return false;
}

}  // namespace quellmir::platform::hostpage
