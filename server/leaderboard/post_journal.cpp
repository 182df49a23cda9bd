#include "post_journal.h"

#include <fcntl.h>
#include <sys/file.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <iterator>

#include "platform/log/log.h"

namespace quellmir::leaderboard_server {
namespace log = platform::log;
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kMagic = "quellmir posts 1";  // then the generation, 8 bytes
constexpr size_t kHeaderBytes = 16 + 8;
// A post's fields are bounded far below this by the requests' own limits: anything larger is
// not a record of ours.
constexpr uint32_t kMostRecordBytes = 1 << 20;

void put_u32(std::string& out, uint32_t v) {
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
void put_u64(std::string& out, uint64_t v) {
    for (int i = 0; i < 8; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}
uint64_t get_u64(const char* p) {
    uint64_t v = 0;
    for (int i = 7; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
}
uint32_t get_u32(const char* p) {
    uint32_t v = 0;
    for (int i = 3; i >= 0; --i) v = (v << 8) | static_cast<unsigned char>(p[i]);
    return v;
}

void put_text(std::string& out, std::string_view s) {
    put_u32(out, static_cast<uint32_t>(s.size()));
    out.append(s);
}

// FNV-1a: enough to tell a record cut short or overwritten from a whole one.
uint32_t checksum(std::string_view bytes) {
    uint32_t h = 2166136261u;
    for (unsigned char c : bytes) h = (h ^ c) * 16777619u;
    return h;
}

// Reads one record's payload; false when it does not hold a whole post.
bool decode(std::string_view payload, JournalPost& p) {
    auto text = [&](std::string& out) {
        if (payload.size() < 4) return false;
        const uint32_t n = get_u32(payload.data());
        payload.remove_prefix(4);
        if (payload.size() < n) return false;
        out.assign(payload.substr(0, n));
        payload.remove_prefix(n);
        return true;
    };
    if (!text(p.game) || !text(p.uuid) || !text(p.name) || payload.size() != 24) return false;
    const uint64_t score_bits = get_u64(payload.data());
    std::memcpy(&p.score, &score_bits, sizeof p.score);
    p.day = static_cast<int64_t>(get_u64(payload.data() + 8));
    p.at_ms = static_cast<int64_t>(get_u64(payload.data() + 16));
    return true;
}

std::string errno_text() { return std::strerror(errno); }

}  // namespace

void PostJournal::encode(std::string& out, std::string_view game, std::string_view uuid, std::string_view name,
                         double score, int64_t day, int64_t at_ms) {
    const size_t start = out.size();
    out.append(8, '\0');  // length and checksum, once the payload is known
    put_text(out, game);
    put_text(out, uuid);
    put_text(out, name);
    uint64_t score_bits;
    std::memcpy(&score_bits, &score, sizeof score);
    put_u64(out, score_bits);
    put_u64(out, static_cast<uint64_t>(day));
    put_u64(out, static_cast<uint64_t>(at_ms));
    const std::string_view payload(out.data() + start + 8, out.size() - start - 8);
    std::string head;
    put_u32(head, static_cast<uint32_t>(payload.size()));
    put_u32(head, checksum(payload));
    out.replace(start, 8, head);
}

PostJournal::~PostJournal() {
    if (active_fd_ >= 0) ::close(active_fd_);
    if (lock_fd_ >= 0) ::close(lock_fd_);
}

bool PostJournal::open(const std::string& db_path, const std::function<void(JournalPost&&)>& post,
                       std::string& error) {
    base_ = db_path + "-posts-";
    const std::string lock_path = db_path + "-posts-lock";
    lock_fd_ = ::open(lock_path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC, 0644);
    if (lock_fd_ < 0) {
        error = "cannot open " + lock_path + ": " + errno_text();
        return false;
    }
    // Two servers on one file would replay and remove each other's posts.
    if (::flock(lock_fd_, LOCK_EX | LOCK_NB) != 0) {
        error = errno == EWOULDBLOCK ? "another server has it open (" + lock_path + " is locked)"
                                     : "cannot lock " + lock_path + ": " + errno_text();
        return false;
    }

    const fs::path base(base_);
    fs::path dir = base.parent_path();
    if (dir.empty()) dir = ".";
    const std::string prefix = base.filename().string();
    std::vector<std::pair<uint64_t, std::string>> found;
    std::error_code ec;
    for (fs::directory_iterator it(dir, ec), end; !ec && it != end; it.increment(ec)) {
        const std::string name = it->path().filename().string();
        if (name.size() <= prefix.size() || name.compare(0, prefix.size(), prefix) != 0) continue;
        const std::string digits = name.substr(prefix.size());
        if (!std::all_of(digits.begin(), digits.end(), [](char c) { return c >= '0' && c <= '9'; }) ||
            digits.size() > 19)
            continue;
        found.emplace_back(std::stoull(digits), it->path().string());
    }
    if (ec) {
        error = "cannot list " + dir.string() + ": " + ec.message();
        return false;
    }
    std::sort(found.begin(), found.end());

    for (const auto& [generation, path] : found) {
        std::ifstream in(path, std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        if (!in.good() && !in.eof()) {
            error = "cannot read " + path;
            return false;
        }
        generation_ = std::max(generation_, generation);
        retired_.push_back(path);
        // Made just before a crash, its header not yet written: it holds no post.
        if (bytes.size() < kHeaderBytes &&
            std::string_view(bytes).substr(0, kMagic.size()) == kMagic.substr(0, bytes.size()))
            continue;
        if (bytes.size() < kHeaderBytes || std::string_view(bytes).substr(0, kMagic.size()) != kMagic) {
            error = path + " is not a log of posts (move it away if it is not needed)";
            return false;
        }
        size_t at = kHeaderBytes;
        long records = 0;
        while (bytes.size() - at >= 8) {
            const uint32_t n = get_u32(bytes.data() + at);
            if (n > kMostRecordBytes || bytes.size() - at - 8 < n) break;
            const std::string_view payload(bytes.data() + at + 8, n);
            JournalPost p;
            if (get_u32(bytes.data() + at + 4) != checksum(payload) || !decode(payload, p)) break;
            post(std::move(p));
            ++records;
            at += 8 + n;
        }
        if (at != bytes.size())
            log::error("leaderboard: " + path + ": the last " + std::to_string(bytes.size() - at) +
                       " bytes are not a whole post (cut short by a crash before it was answered); " +
                       std::to_string(records) + " posts read before them");
    }
    ++generation_;
    return create_active(error);
}

bool PostJournal::create_active(std::string& error) {
    const std::string path = base_ + std::to_string(generation_);
    const int fd = ::open(path.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_APPEND | O_CLOEXEC, 0644);
    if (fd < 0) {
        error = "cannot create " + path + ": " + errno_text();
        return false;
    }
    const int old_fd = active_fd_;
    active_fd_ = fd;
    active_size_ = 0;
    std::string header(kMagic);
    put_u64(header, generation_);
    if (!write_all(header, error)) {
        ::close(fd);
        ::unlink(path.c_str());
        active_fd_ = old_fd;
        error = "cannot write " + path + ": " + error;
        return false;
    }
    active_size_ = header.size();
    active_path_ = path;
    return true;
}

bool PostJournal::write_all(const std::string& bytes, std::string& error) {
    size_t done = 0;
    while (done < bytes.size()) {
        const ssize_t n = ::write(active_fd_, bytes.data() + done, bytes.size() - done);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) {
            error = n < 0 ? errno_text() : "nothing written";
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

bool PostJournal::append(const std::string& records, std::string& error) {
    // After a write that could not be cut back, a fresh file: the broken one ends its replay
    // at the part written, after every post it held that was answered.
    if (active_fd_ < 0 && (active_path_.empty() || !rotate(error))) {
        if (active_path_.empty()) error = "the log of posts is not open";
        return false;
    }
    if (write_all(records, error)) {
        active_size_ += records.size();
        return true;
    }
    // A part written would stand before every later record and end the replay there.
    if (::ftruncate(active_fd_, static_cast<off_t>(active_size_)) != 0) {
        error += "; cannot cut " + active_path_ + " back: " + errno_text();
        ::close(active_fd_);
        active_fd_ = -1;  // nothing more is appended after a part of a record
    }
    error = "cannot write " + active_path_ + ": " + error;
    return false;
}

bool PostJournal::rotate(std::string& error) {
    const int old_fd = active_fd_;
    const std::string old_path = active_path_;
    const uint64_t old_size = active_size_;
    ++generation_;
    if (!create_active(error)) {
        active_size_ = old_size;
        return false;
    }
    if (old_fd >= 0) ::close(old_fd);
    if (!old_path.empty()) retired_.push_back(old_path);
    return true;
}

void PostJournal::remove_retired() {
    for (const std::string& path : retired_)
        if (::unlink(path.c_str()) != 0 && errno != ENOENT)
            log::error("leaderboard: cannot remove " + path + ": " + errno_text());
    retired_.clear();
}

void PostJournal::remove_all() {
    if (active_fd_ >= 0) {
        ::close(active_fd_);
        active_fd_ = -1;
        retired_.push_back(active_path_);
    }
    remove_retired();
}

std::vector<std::string> PostJournal::files() const {
    std::vector<std::string> all = retired_;
    if (active_fd_ >= 0) all.push_back(active_path_);
    return all;
}

}  // namespace quellmir::leaderboard_server
