#pragma once
// The SQLite store's log of posts: a post is durable once its record is appended here (one
// write for a whole batch, a few dozen bytes a post), and the database file receives the posts
// later, merged per row, in large transactions. Writing each batch into the database itself
// cost a post its share of a commit and of every page the batch dirtied (4 KB each, logged
// and later checkpointed): on a board of ten thousand about half a post's CPU.
//
// Files sit beside the database, `<db>-posts-<generation>`, each starting with a header that
// names its generation; records carry their length and a checksum, so a record cut short by a
// crash in the middle of its write (whose posts were never answered) ends the file's replay.
// The active file is replaced by a fresh one at each rotation; the retired ones are removed
// once their posts are in the database. At start every file left is replayed, oldest first:
// a post stored twice changes nothing (scores only grow, the name is the latest, the time is
// when the kept best was first reached), so a file removed late is harmless.
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace quellmir::leaderboard_server {

struct JournalPost {
    std::string game, uuid, name;
    double score = 0;
    int64_t day = 0, at_ms = 0;
};

class PostJournal {
public:
    PostJournal() = default;
    ~PostJournal();
    PostJournal(const PostJournal&) = delete;
    PostJournal& operator=(const PostJournal&) = delete;

    // Replays every file left beside `db_path` (oldest first; `post` receives each record)
    // and opens a fresh active file. The replayed files become retired files (see
    // remove_retired). False with `error` set when a file cannot be read or is not a log of
    // posts (nothing is removed then), or when another server holds the database.
    bool open(const std::string& db_path, const std::function<void(JournalPost&&)>& post, std::string& error);

    // The record of one post, added to `out`: records of a batch go out in one append.
    static void encode(std::string& out, std::string_view game, std::string_view uuid, std::string_view name,
                       double score, int64_t day, int64_t at_ms);
    // Appends `records` in one write; false (the file cut back to where it was) when the
    // write fails.
    bool append(const std::string& records, std::string& error);

    // A fresh active file; the previous one joins the retired files. False when the new file
    // cannot be made (the active one stays).
    bool rotate(std::string& error);
    // Removes the retired files: call once every post they hold is in the database.
    void remove_retired();
    // Closes the active file and removes every file: call once every post is in the database
    // and no more will be appended.
    void remove_all();

    // Files on disk, for tests: retired ones first, then the active one.
    std::vector<std::string> files() const;

private:
    bool create_active(std::string& error);
    bool write_all(const std::string& bytes, std::string& error);

    std::string base_;  // "<db>-posts-"
    int lock_fd_ = -1;
    int active_fd_ = -1;
    uint64_t generation_ = 0, active_size_ = 0;
    std::string active_path_;
    std::vector<std::string> retired_;
};

}  // namespace quellmir::leaderboard_server
