#pragma once
// Preferences of the browser build: the whole store is one value of the page's localStorage,
// in the same text format as the native file, written whole on every save.
#include <string>

#include "platform/prefs/prefs.h"

namespace quellmir::platform::prefs {

class LocalStorageBackend : public PrefsBackend {
public:
    explicit LocalStorageBackend(std::string key = "quellmir.prefs") : key_(std::move(key)) {}
    Entries load() override;
    bool save(const Entries& entries) override;
    std::string last_error() const override { return last_error_; }

private:
    std::string key_;
    std::string last_error_;
};

}  // namespace quellmir::platform::prefs
