#pragma once
// The debug log and the error log. The game writes plain lines ("Save", "CrafItem:Pass");
// the platform writes its own lines with a subsystem prefix. Both go to stderr and,
// when configured, to a file; tests capture lines to assert on them.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quellmir::platform::log {

enum class Level { Debug, Error };

struct Line {
    Level level;
    std::string text;
};

// Writes one line to the debug log.
void debug(std::string_view text);
// Writes one line to the error log.
void error(std::string_view text);

// Sends every line to this file as well (appending); an empty path stops it.
// Returns false, and keeps logging to stderr, when the file cannot be opened.
bool set_file(const std::string& path);
// Silences stderr (tests keep their output readable); captured and file lines still flow.
void set_quiet(bool quiet);

// Keeps a trimmed sample of outside data for a log line: at most `max` bytes,
// with bytes outside printable ASCII written as \xNN, so a hostile payload cannot
// forge log lines or flood the log.
std::string sample(std::string_view data, size_t max = 64);

// Collects every line written while it lives (nested captures each see every line).
class Capture {
public:
    Capture();
    ~Capture();
    Capture(const Capture&) = delete;
    Capture& operator=(const Capture&) = delete;

    const std::vector<Line>& lines() const { return lines_; }
    bool contains(std::string_view text) const;  // any line equal to text
    size_t count(std::string_view text) const;   // lines equal to text
    void clear() { lines_.clear(); }

private:
    friend void write(Level, std::string_view);
    std::vector<Line> lines_;
};

void write(Level level, std::string_view text);

}  // namespace quellmir::platform::log
