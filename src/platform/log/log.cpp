/*
 * Sends each log line to stderr, an optional file and the live captures, all from write, which
 * holds one mutex so that lines from different threads do not mix. debug and error only choose the
 * level. Captures add and remove themselves in the shared list under the same mutex.
 */
#include "platform/log/log.h"

#include <algorithm>
#include <cstdio>
#include <fstream>
#include <memory>
#include <mutex>

namespace quellmir::platform::log {
namespace {

struct State {
    std::mutex mutex;  // servers and HTTP worker threads log too
    bool quiet = false;
    std::unique_ptr<std::ofstream> file;
    std::vector<Capture*> captures;
};

// Built on first use, so logging also works from the constructors of other static objects.
State& state() {
    static State s;
    return s;
}

}  // namespace

void write(Level level, std::string_view text) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    const char* prefix = level == Level::Error ? "error: " : "";
    if (!s.quiet) {
        // The explicit length is needed because a string_view need not end in a null byte.
        std::fprintf(stderr, "%s%.*s\n", prefix, static_cast<int>(text.size()), text.data());
    }
    if (s.file) {
        *s.file << prefix << text << '\n';
        // Flushed per line, so the file is up to date even if the process then crashes.
        s.file->flush();
    }
    for (Capture* c : s.captures) c->lines_.push_back({level, std::string(text)});
}

void debug(std::string_view text) { write(Level::Debug, text); }
void error(std::string_view text) { write(Level::Error, text); }

bool set_file(const std::string& path) {
    State& s = state();
    std::lock_guard lock(s.mutex);
    // The old file is closed before the new one is tried, so a failed open leaves no log file at
    // all.
    s.file.reset();
    if (path.empty()) return true;
    auto f = std::make_unique<std::ofstream>(path, std::ios::app);
    if (!*f) {
        // Printed directly, because calling error here would lock the mutex this function already
        // holds.
        std::fprintf(stderr, "error: log: cannot open log file %s; logging to stderr only\n", path.c_str());
        return false;
    }
    s.file = std::move(f);
    return true;
}

void set_quiet(bool quiet) { state().quiet = quiet; }

std::string sample(std::string_view data, size_t max) {
    std::string out;
    size_t n = std::min(data.size(), max);
    for (size_t i = 0; i < n; ++i) {
        unsigned char c = static_cast<unsigned char>(data[i]);
        // The backslash is escaped too, so an escape in the output cannot be confused with the
        // same characters in the data. A newline becomes \x0a.
        if (c >= 0x20 && c < 0x7f && c != '\\') {
            out.push_back(static_cast<char>(c));
        } else {
            // Backslash, x, two hex digits and the closing null make five bytes.
            char buf[5];
            std::snprintf(buf, sizeof buf, "\\x%02x", c);
            out += buf;
        }
    }
    // The count is the full input size: 100 bytes with max 64 give 64 sampled bytes, then "...(100
    // bytes)".
    if (data.size() > max) out += "...(" + std::to_string(data.size()) + " bytes)";
    return out;
}

Capture::Capture() {
    std::lock_guard lock(state().mutex);
    // The list holds this object's address, so the destructor must remove it before the memory
    // goes away.
    state().captures.push_back(this);
}
Capture::~Capture() {
    std::lock_guard lock(state().mutex);
    auto& v = state().captures;
    v.erase(std::remove(v.begin(), v.end(), this), v.end());
}

bool Capture::contains(std::string_view text) const { return count(text) > 0; }

size_t Capture::count(std::string_view text) const {
    return static_cast<size_t>(
        std::count_if(lines_.begin(), lines_.end(), [&](const Line& l) { return l.text == text; }));
}

}  // namespace quellmir::platform::log
