/*
 * Stamps each line with the UTC time to the millisecond and prints it to stdout, flushed at once.
 * The quiet switch holds back info() alone; notice() and error() go straight to write().
 */
#include "server_log.h"

#include <chrono>
#include <cstdio>
#include <ctime>
#include <mutex>

namespace quellmir::server::log {

namespace {
std::mutex mu;
bool quiet_ = false;

void write(const char* level, std::string_view line) {
    using namespace std::chrono;
    auto now = system_clock::now();
    std::time_t t = system_clock::to_time_t(now);
    auto ms = duration_cast<milliseconds>(now.time_since_epoch()).count() % 1000;
    std::tm tm{};
    gmtime_r(&t, &tm);
    char stamp[64];
    std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02dT%02d:%02d:%02d.%03dZ", tm.tm_year + 1900, tm.tm_mon + 1,
                  tm.tm_mday, tm.tm_hour, tm.tm_min, tm.tm_sec, static_cast<int>(ms));
    std::lock_guard lock(mu);
    // A string_view need not end in a zero byte, so its length is passed as the precision.
    std::fprintf(stdout, "%s %s %.*s\n", stamp, level, static_cast<int>(line.size()), line.data());
    std::fflush(stdout);
}
}  // namespace

void set_quiet(bool q) { quiet_ = q; }

void info(std::string_view line) {
    if (!quiet_) write("INFO", line);
}

void notice(std::string_view line) { write("INFO", line); }

void error(std::string_view line) { write("ERROR", line); }

}  // namespace quellmir::server::log
