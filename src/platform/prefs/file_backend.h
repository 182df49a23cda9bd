#pragma once
// Preferences in one text file (text_format.h), <data dir>/prefs.txt.
//
// Saving writes a temporary file beside it, flushes it to disk, and renames it over the old
// file, so a crash or kill at any moment leaves either the old or the new content, never a
// mix. Loading removes temporary files such an interrupted save left behind. A damaged file
// is renamed to prefs.txt.damaged-<local time> (kept for inspection), the error is logged,
// and the store starts with the entries that still read well (text_format.h); if it cannot be
// moved aside, the store starts empty and saves are refused so that it is never overwritten.
#include <optional>
#include <string>

#include "platform/prefs/prefs.h"

namespace quellmir::platform::prefs {

class FileBackend : public PrefsBackend {
public:
    static constexpr const char* kFileName = "prefs.txt";
    static constexpr size_t kMaxFileBytes = 16u << 20;  // far above any real use; bounds a load

    explicit FileBackend(std::string data_dir);

    Entries load() override;
    bool save(const Entries& entries) override;
    std::string last_error() const override { return last_error_; }

    const std::string& data_dir() const { return dir_; }
    const std::string& path() const { return path_; }
    // Where the last load moved a damaged file; empty when it did not.
    const std::string& moved_aside_to() const { return moved_to_; }

private:
    void remove_unfinished_saves();
    void move_aside(const std::string& why, size_t kept);

    std::string dir_;
    std::string path_;
    std::string moved_to_;
    bool refuse_saves_ = false;
    std::string last_error_;
};

// The per-user data folder: $XDG_DATA_HOME/quellmir when that is an absolute path, otherwise
// ~/.local/share/quellmir. None when neither can be worked out (no HOME, no passwd entry).
std::optional<std::string> default_data_dir();

}  // namespace quellmir::platform::prefs
