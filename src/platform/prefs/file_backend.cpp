/*
 * Reads, replaces and quarantines the preferences file through direct POSIX calls. A load first
 * clears leftovers of interrupted saves, then reads the whole file into memory and decodes it;
 * unreadable, oversized or badly decoded content goes through move_aside. If that rename fails,
 * refuse_saves_ is set and save turns away every call until a later load resets it. A save encodes
 * all entries at once and replaces the file as a whole, so nothing is merged with what is on disk.
 */
#include "platform/prefs/file_backend.h"

#include <dirent.h>
#include <fcntl.h>
#include <pwd.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <vector>

#include "platform/log/log.h"
#include "platform/prefs/text_format.h"

namespace quellmir::platform::prefs {
namespace {

constexpr const char* kTempInfix = ".tmp-";

std::string errno_text(int err) { return std::strerror(err); }

// mkdir -p with owner-only access for the folders it creates.
bool make_dirs(const std::string& dir, std::string& error) {
    // An empty path means the current directory, which needs no creating.
    if (dir.empty()) return true;
    std::string partial;
    size_t pos = 0;
    while (pos != std::string::npos) {
        // Searching from pos + 1 skips a leading slash: "/a/b" makes "/a", then "/a/b" once find
        // returns npos and substr takes the whole string.
        pos = dir.find('/', pos + 1);
        partial = dir.substr(0, pos);
        if (partial.empty()) continue;
        if (::mkdir(partial.c_str(), 0700) != 0 && errno != EEXIST) {
            error = "cannot create " + partial + ": " + errno_text(errno);
            return false;
        }
    }
    // mkdir also reports EEXIST when a plain file has the name, so only this check proves that the
    // final path is a folder.
    struct stat st {};
    if (::stat(dir.c_str(), &st) != 0 || !S_ISDIR(st.st_mode)) {
        error = dir + " is not a folder";
        return false;
    }
    return true;
}

// write may accept only part of the data: if 4 of 10 bytes go out, the next call starts at offset
// 4 with 6 left. On false, errno still holds the cause, which the caller reports.
bool write_all(int fd, const std::string& data) {
    size_t done = 0;
    while (done < data.size()) {
        ssize_t n = ::write(fd, data.data() + done, data.size() - done);
        if (n < 0) {
            if (errno == EINTR) continue;
            return false;
        }
        done += static_cast<size_t>(n);
    }
    return true;
}

enum class ReadStatus { Ok, Missing, TooLarge, Failed };

// err is set only for Missing and Failed. Missing leaves out untouched, while the other results
// may leave partial content in it.
ReadStatus read_file(const std::string& path, std::string& out, int& err) {
    int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
    if (fd < 0) {
        err = errno;
        // No folder yet (or a file where it should be) is no file: the first save reports it.
        return err == ENOENT || err == ENOTDIR ? ReadStatus::Missing : ReadStatus::Failed;
    }
    out.clear();
    char buf[1 << 16];
    for (;;) {
        ssize_t n = ::read(fd, buf, sizeof buf);
        if (n < 0) {
            if (errno == EINTR) continue;
            err = errno;
            ::close(fd);
            return ReadStatus::Failed;
        }
        if (n == 0) break;
        out.append(buf, static_cast<size_t>(n));
        // Checked as data arrives, so memory use stays within one buffer of the limit whatever
        // size the file claims. A file of exactly kMaxFileBytes still loads.
        if (out.size() > FileBackend::kMaxFileBytes) {
            ::close(fd);
            return ReadStatus::TooLarge;
        }
    }
    ::close(fd);
    return ReadStatus::Ok;
}

void sync_dir(const std::string& dir) {
    // Makes the rename itself durable; failure only weakens durability, not atomicity.
    int fd = ::open(dir.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC);
    if (fd < 0) return;
    ::fsync(fd);
    ::close(fd);
}

std::string local_timestamp() {
    std::time_t now = std::time(nullptr);
    std::tm tm{};
    localtime_r(&now, &tm);
    char buf[32];
    std::strftime(buf, sizeof buf, "%Y%m%d-%H%M%S", &tm);
    return buf;
}

// lstat does not follow links, so a dangling symlink also counts as a taken name.
bool exists(const std::string& path) {
    struct stat st {};
    return ::lstat(path.c_str(), &st) == 0;
}

}  // namespace

// Trailing slashes go, but a lone "/" stays: "/data//" becomes "/data". An empty folder stays
// empty in dir_ and gives the path "./prefs.txt".
FileBackend::FileBackend(std::string data_dir) : dir_(std::move(data_dir)) {
    while (dir_.size() > 1 && dir_.back() == '/') dir_.pop_back();
    path_ = (dir_.empty() ? std::string(".") : dir_) + "/" + kFileName;
}

void FileBackend::remove_unfinished_saves() {
    DIR* d = ::opendir(dir_.empty() ? "." : dir_.c_str());
    if (!d) return;
    std::string prefix = std::string(kFileName) + kTempInfix;
    // Names are copied because readdir may reuse its entry, and unlinking waits until the folder
    // is closed so that the listing does not change while it is being read.
    std::vector<std::string> leftovers;
    while (dirent* e = ::readdir(d)) {
        std::string_view name = e->d_name;
        if (name.substr(0, prefix.size()) == prefix) leftovers.emplace_back(name);
    }
    ::closedir(d);
    for (const std::string& name : leftovers) {
        std::string p = (dir_.empty() ? std::string(".") : dir_) + "/" + name;
        if (::unlink(p.c_str()) == 0)
            log::debug("prefs: removed " + p + ", left by a save that did not finish");
    }
}

void FileBackend::move_aside(const std::string& why, size_t kept) {
    std::string base = path_ + ".damaged-" + local_timestamp();
    std::string target = base;
    // Timestamps resolve to one second, so a second damaged file within it gets "-2", then "-3";
    // rename would otherwise replace the earlier copy.
    for (int n = 2; exists(target) && n < 1000; ++n) target = base + "-" + std::to_string(n);
    if (::rename(path_.c_str(), target.c_str()) != 0) {
        // Saved at once, since building the strings and logging below may change errno.
        int err = errno;
        refuse_saves_ = true;
        last_error_ = path_ + " is damaged and in the way";
        log::error("prefs: " + path_ + " is damaged (" + why + ") and could not be moved aside (" +
                   errno_text(err) + "); keeping the " + std::to_string(kept) + " entries that read well for now and not saving over it. " +
                   "Move or delete the file to keep preferences again");
        return;
    }
    moved_to_ = target;
    log::error("prefs: " + path_ + " is damaged (" + why + "); moved it to " + target + ", kept the " +
               std::to_string(kept) + " entries that read well");
}

Entries FileBackend::load() {
    // Both describe the latest load only, so loading again after the damaged file was removed by
    // hand allows saves again.
    moved_to_.clear();
    refuse_saves_ = false;
    remove_unfinished_saves();
    std::string text;
    int err = 0;
    switch (read_file(path_, text, err)) {
        case ReadStatus::Missing: return {};
        case ReadStatus::Failed: move_aside("cannot be read: " + errno_text(err), 0); return {};
        case ReadStatus::TooLarge:
            move_aside("larger than " + std::to_string(kMaxFileBytes) + " bytes", 0);
            return {};
        case ReadStatus::Ok: break;
    }
    DecodeResult r = decode(text);
    if (!r.ok()) {
        // The damaged copy goes aside for a person to look at; the next save writes the rest.
        move_aside(r.error, r.entries.size());
    }
    // Entries that decoded are returned even when others did not.
    return std::move(r.entries);
}

bool FileBackend::save(const Entries& entries) {
    if (refuse_saves_) {
        log::error("prefs: not saving: " + path_ + " is damaged and still in the way");
        return false;
    }
    std::string error;
    if (!make_dirs(dir_, error)) {
        last_error_ = error;
        log::error("prefs: cannot save: " + error);
        return false;
    }
    // The temporary file sits in the same folder because rename is atomic only within one file
    // system. Its name starts with the prefix that remove_unfinished_saves looks for, so the two
    // must change together.
    std::string tmpl = path_ + kTempInfix + "XXXXXX";
    // mkostemp writes the chosen name over the X's, so it needs a writable, null-terminated
    // buffer.
    std::vector<char> tmp_path(tmpl.begin(), tmpl.end());
    tmp_path.push_back('\0');
    int fd = ::mkostemp(tmp_path.data(), O_CLOEXEC);  // owner-only, like the folder
    if (fd < 0) {
        last_error_ = "cannot write in " + (dir_.empty() ? std::string(".") : dir_) + ": " + errno_text(errno);
        log::error("prefs: cannot save: cannot create a temporary file beside " + path_ + ": " +
                   errno_text(errno));
        return false;
    }
    std::string text = encode(entries);
    // Shared exit for failures after the temporary file exists. errno is taken first because close
    // and unlink can overwrite it; the result is always false, so callers can return it directly.
    auto fail = [&](const std::string& step) {
        int e = errno;
        if (fd >= 0) ::close(fd);
        ::unlink(tmp_path.data());
        last_error_ = "cannot write " + path_ + ": " + errno_text(e);
        log::error("prefs: cannot save " + path_ + ": " + step + ": " + errno_text(e) +
                   "; the previous file is unchanged");
        return false;
    };
    if (!write_all(fd, text)) return fail("write");
    // The data must reach the disk before the rename, or a power loss could leave the new name
    // pointing at incomplete content.
    if (::fsync(fd) != 0) return fail("flush to disk");
    int c = ::close(fd);
    // The descriptor is gone even if close reported an error; -1 keeps fail from closing it again.
    fd = -1;
    if (c != 0) return fail("close");
    if (::rename(tmp_path.data(), path_.c_str()) != 0) return fail("rename");
    // The new file is already in place, so a failure here does not fail the save.
    sync_dir(dir_.empty() ? "." : dir_);
    return true;
}

std::optional<std::string> default_data_dir() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    // Relative values are invalid for XDG variables and are ignored.
    if (xdg && xdg[0] == '/') return std::string(xdg) + "/quellmir";
    const char* home = std::getenv("HOME");
    // An unset, empty or relative HOME falls through to the passwd entry, which must be absolute
    // too. HOME=/srv/u gives /srv/u/.local/share/quellmir.
    std::string h = home && home[0] == '/' ? home : "";
    if (h.empty()) {
        if (const passwd* pw = ::getpwuid(::getuid()); pw && pw->pw_dir && pw->pw_dir[0] == '/')
            h = pw->pw_dir;
    }
    if (h.empty()) return std::nullopt;
    return h + "/.local/share/quellmir";
}

}  // namespace quellmir::platform::prefs
