/*
 * Works on an in-memory map that is filled from the backend once, at construction, and handed back
 * whole on save. Changes touch only the map and raise dirty_; a successful save lowers it, and the
 * destructor saves if it is still raised. A failed save leaves the flag up and records one message
 * for the player.
 */
#include "platform/prefs/prefs.h"

#include "platform/log/log.h"

namespace quellmir::platform::prefs {

Prefs::Prefs() : Prefs(std::make_unique<MemoryBackend>()) {}

Prefs::Prefs(std::unique_ptr<PrefsBackend> backend) : backend_(std::move(backend)) {
    // A null backend is replaced, so the other methods can use backend_ unchecked.
    if (!backend_) backend_ = std::make_unique<MemoryBackend>();
    entries_ = backend_->load();
}

Prefs::~Prefs() {
    if (dirty_) save();
}

bool Prefs::has(std::string_view key) const { return entries_.find(key) != entries_.end(); }

int32_t Prefs::get_int(std::string_view key, int32_t fallback) const {
    auto it = entries_.find(key);
    if (it == entries_.end()) return fallback;
    // get_if yields null when the entry holds another type; nothing is converted, so a stored
    // float 2.0 reads as the fallback here.
    const int32_t* v = std::get_if<int32_t>(&it->second);
    return v ? *v : fallback;
}

float Prefs::get_float(std::string_view key, float fallback) const {
    auto it = entries_.find(key);
    if (it == entries_.end()) return fallback;
    const float* v = std::get_if<float>(&it->second);
    return v ? *v : fallback;
}

std::string Prefs::get_string(std::string_view key, std::string_view fallback) const {
    auto it = entries_.find(key);
    if (it == entries_.end()) return std::string(fallback);
    const std::string* v = std::get_if<std::string>(&it->second);
    return v ? *v : std::string(fallback);
}

void Prefs::set(std::string_view key, Value v) {
    auto it = entries_.find(key);
    if (it == entries_.end()) {
        entries_.emplace(std::string(key), std::move(v));
    } else {
        it->second = std::move(v);
    }
    // Raised even when the new value equals the old one.
    dirty_ = true;
}

void Prefs::set_int(std::string_view key, int32_t value) { set(key, value); }
void Prefs::set_float(std::string_view key, float value) { set(key, value); }
void Prefs::set_string(std::string_view key, std::string_view value) { set(key, std::string(value)); }

void Prefs::delete_key(std::string_view key) {
    auto it = entries_.find(key);
    if (it == entries_.end()) return;
    entries_.erase(it);
    dirty_ = true;
}

void Prefs::delete_all() {
    if (entries_.empty()) return;
    entries_.clear();
    dirty_ = true;
}

bool Prefs::save() {
    if (!backend_->save(entries_)) {
        // Only the first failure is kept: later ones neither overwrite a message still waiting nor
        // raise a new one after mark_save_failure_told(), even if a save succeeded in between.
        if (!failure_told_ && untold_failure_.empty()) {
            std::string why = backend_->last_error();
            untold_failure_ = "Saving failed: " + (why.empty() ? std::string("the storage refused it") : why);
        }
        return false;
    }
    dirty_ = false;
    return true;
}

void Prefs::mark_save_failure_told() {
    failure_told_ = true;
    untold_failure_.clear();
}

}  // namespace quellmir::platform::prefs
