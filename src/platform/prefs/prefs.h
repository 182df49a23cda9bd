#pragma once
// The preference store of one runtime (rt.service<prefs::Prefs>()): typed values (int, float,
// string) under byte-string keys, kept by a backend. Reads never fail: an absent key, or one
// holding another type, reads as the fallback (the type's default unless given). Changes live
// in memory until save(); the store also saves unsaved changes when it is destroyed.
#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <string_view>
#include <variant>

namespace quellmir::platform::prefs {

using Value = std::variant<int32_t, float, std::string>;
using Entries = std::map<std::string, Value, std::less<>>;

// Where entries are kept between runs.
class PrefsBackend {
public:
    virtual ~PrefsBackend() = default;
    // What was stored; empty when nothing was, or when the stored data is unusable (the
    // backend logs why and keeps the damaged data out of the way).
    virtual Entries load() = 0;
    // Stores all entries, replacing what was stored, all or nothing. False (logged) on failure.
    virtual bool save(const Entries& entries) = 0;
    // Why the last save failed, in words for the player, naming where ("cannot write in
    // /home/ann/.local/share/quellmir: Permission denied"); empty when no reason is known.
    virtual std::string last_error() const { return {}; }
};

class Prefs {
public:
    Prefs();  // memory backend: kept only while the process runs
    explicit Prefs(std::unique_ptr<PrefsBackend> backend);
    ~Prefs();
    Prefs(const Prefs&) = delete;
    Prefs& operator=(const Prefs&) = delete;

    bool has(std::string_view key) const;
    int32_t get_int(std::string_view key, int32_t fallback = 0) const;
    float get_float(std::string_view key, float fallback = 0) const;
    std::string get_string(std::string_view key, std::string_view fallback = {}) const;

    // A set replaces the value and its type.
    void set_int(std::string_view key, int32_t value);
    void set_float(std::string_view key, float value);
    void set_string(std::string_view key, std::string_view value);
    void delete_key(std::string_view key);
    void delete_all();

    // Writes every entry through the backend. False when it could not (logged); the
    // entries stay in memory and a later save tries again.
    bool save();
    bool dirty() const { return dirty_; }
    // The first failed save of this run, for the game to tell the player once ("Saving failed:
    // cannot write in ..."); empty while every save worked or once the player has been told.
    const std::string& untold_save_failure() const { return untold_failure_; }
    void mark_save_failure_told();
    const Entries& entries() const { return entries_; }
    PrefsBackend& backend() { return *backend_; }

private:
    void set(std::string_view key, Value v);

    std::unique_ptr<PrefsBackend> backend_;
    Entries entries_;
    bool dirty_ = false;
    std::string untold_failure_;
    bool failure_told_ = false;
};

// Keeps entries in memory (tests; builds without storage). Counts saves so tests can see them.
class MemoryBackend : public PrefsBackend {
public:
    MemoryBackend() = default;
    explicit MemoryBackend(Entries initial) : stored_(std::move(initial)) {}
    Entries load() override { return stored_; }
    bool save(const Entries& entries) override {
        stored_ = entries;
        ++saves_;
        return true;
    }
    const Entries& stored() const { return stored_; }
    int saves() const { return saves_; }

private:
    Entries stored_;
    int saves_ = 0;
};

}  // namespace quellmir::platform::prefs
