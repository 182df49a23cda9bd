/*
 * Keeps this node's rooms and the other nodes' last published ones, and answers lookups, random
 * joins and lobby lists from both, local rooms first. reserve(), update() and remove() keep the
 * room entry, the per-lobby index, the player total and the per-loop loads in step under mu_. They
 * call the cluster only while that lock is released. A lobby's version rises when a room in its
 * list changes, which is how a loop knows to send the list again.
 */
#include "platform/room/directory.h"

namespace quellmir::platform::room {

// The newline keeps the parts apart: region "eu" with version "12" and region "eu1" with version
// "2" would otherwise run together into the same text.
std::string room_key(const std::string& region, const std::string& version, const std::string& name) {
    return region + '\n' + version + '\n' + name;
}

std::string lobby_key(const std::string& region, const std::string& version, const net::TypedLobby& l) {
    return region + '\n' + version + '\n' + std::to_string(static_cast<int>(l.type)) + '\n' + l.name;
}

// The caller holds mu_, and the pointer is good only until set_remote() replaces the vector.
const RoomEntry* Directory::remote(const std::string& key) const {
    auto it = remote_index_.find(key);
    return it == remote_index_.end() ? nullptr : &remote_[it->second];
}

Directory::Reserve Directory::reserve(RoomEntry& e) {
    std::unique_lock lock(mu_);
    if (rooms_.count(e.key) || claiming_.count(e.key) || remote(e.key)) return Reserve::NameTaken;
    // Claims still waiting for the cluster count as rooms: with a limit of 10, nine rooms and one
    // claim under way already refuse the next.
    if (rooms_.size() + claiming_.size() >= max_rooms_) return Reserve::ServerFull;
    if (cluster_) {
        // Another node may be claiming the same name at this moment: the shared store decides,
        // and the loser is told the name is taken, as on one server. Our own loops wait in
        // claiming_ meanwhile, not on the lock.
        claiming_[e.key] = 1;
        lock.unlock();
        auto claim = cluster_->claim(e.key);
        lock.lock();
        // The key leaves claiming_ and enters rooms_ under one hold of the lock, so no other loop
        // can find the name free in between.
        claiming_.erase(e.key);
        if (claim == Cluster::Claim::Taken) return Reserve::NameTaken;
        if (claim == Cluster::Claim::Unavailable) return Reserve::ClusterDown;
    }
    e.seq = ++seq_;
    e.node.clear();
    auto [it, _] = rooms_.emplace(e.key, e);
    // The index points into rooms_. An unordered_map keeps its elements in place when it rehashes,
    // so the pointer holds until remove() erases the entry.
    by_lobby_[e.lobby_key][e.seq] = &it->second;
    players_ += static_cast<uint64_t>(e.info.player_count);
    LoopLoad& load = load_of(e.shard);
    load.players += static_cast<uint64_t>(e.info.player_count);
    ++load.rooms;
    if (e.info.is_visible) bump(e.lobby_key);
    lock.unlock();
    if (cluster_) cluster_->changed();
    return Reserve::Ok;
}

// The counter is shared by all regions and versions, so the numbers seen in one of them can have
// gaps. The name is not held for the caller: reserve() may still answer NameTaken if another loop
// takes it first.
std::string Directory::fresh_name(const std::string& region, const std::string& version) {
    std::lock_guard lock(mu_);
    std::string name;
    std::string key;
    do {
        name = "room-" + std::to_string(++unnamed_);
        key = room_key(region, version, name);
    } while (rooms_.count(key) || claiming_.count(key) || remote(key));
    return name;
}

// Hands out a copy, because the entry may change or go as soon as the lock is released.
std::optional<RoomEntry> Directory::find(const std::string& key) const {
    std::lock_guard lock(mu_);
    auto it = rooms_.find(key);
    if (it != rooms_.end()) return it->second;
    if (const RoomEntry* r = remote(key)) return *r;
    return std::nullopt;
}

std::optional<RoomEntry> Directory::oldest_joinable(const std::string& lk) const {
    std::lock_guard lock(mu_);
    auto joinable = [](const RoomEntry& e) {
        return e.info.is_visible && e.info.is_open && e.info.player_count < e.info.max_players;
    };
    // The inner map is ordered by seq, so the first joinable room met is the oldest.
    if (auto it = by_lobby_.find(lk); it != by_lobby_.end())
        for (auto& [seq, e] : it->second)
            if (joinable(*e)) return *e;
    for (const RoomEntry& e : remote_)
        if (e.lobby_key == lk && joinable(e)) return e;
    return std::nullopt;
}

void Directory::update(const std::string& key, const net::RoomInfo& info) {
    std::unique_lock lock(mu_);
    auto it = rooms_.find(key);
    if (it == rooms_.end()) return;
    // Unchanged info ends here, so neither the lobby's members nor the cluster are told of it.
    if (it->second.info == info) return;
    players_ += static_cast<uint64_t>(info.player_count);
    players_ -= static_cast<uint64_t>(it->second.info.player_count);
    LoopLoad& load = load_of(it->second.shard);
    load.players += static_cast<uint64_t>(info.player_count);
    load.players -= static_cast<uint64_t>(it->second.info.player_count);
    // Worked out before the old info is overwritten: a room that turns from visible to hidden must
    // still raise the version, or lobby members would keep it in their lists.
    bool listed = info.is_visible || it->second.info.is_visible;
    it->second.info = info;
    if (listed) bump(it->second.lobby_key);
    lock.unlock();
    if (cluster_) cluster_->changed();
}

// `key` is read again after the entry is erased, so it must not be a reference to that entry's own
// key.
void Directory::remove(const std::string& key) {
    std::unique_lock lock(mu_);
    auto it = rooms_.find(key);
    if (it == rooms_.end()) return;
    players_ -= static_cast<uint64_t>(it->second.info.player_count);
    LoopLoad& load = load_of(it->second.shard);
    load.players -= static_cast<uint64_t>(it->second.info.player_count);
    --load.rooms;
    auto lit = by_lobby_.find(it->second.lobby_key);
    if (lit != by_lobby_.end()) {
        // The index lets go of its pointer before the entry it points to is erased below.
        lit->second.erase(it->second.seq);
        if (lit->second.empty()) by_lobby_.erase(lit);
    }
    if (it->second.info.is_visible) bump(it->second.lobby_key);
    rooms_.erase(it);
    // Not under our lock: the cluster takes its own, and calls back into us under it.
    lock.unlock();
    if (cluster_) {
        cluster_->release(key);
        cluster_->changed();
    }
}

void Directory::bump(const std::string& lk) { ++lobby_versions_[lk]; }

uint64_t Directory::lobby_version(const std::string& lk) const {
    std::lock_guard lock(mu_);
    auto it = lobby_versions_.find(lk);
    return it == lobby_versions_.end() ? 0 : it->second;
}

// The version is read under the same lock as the rooms. Read separately, a change in between could
// be marked as already sent and never reach the lobby.
std::vector<net::RoomInfo> Directory::list(const std::string& lk, uint64_t& version) const {
    std::lock_guard lock(mu_);
    auto vit = lobby_versions_.find(lk);
    version = vit == lobby_versions_.end() ? 0 : vit->second;
    std::vector<net::RoomInfo> out;
    if (auto it = by_lobby_.find(lk); it != by_lobby_.end())
        for (auto& [seq, e] : it->second)
            if (e->info.is_visible) out.push_back(e->info);
    for (const RoomEntry& e : remote_)
        if (e.lobby_key == lk && e.info.is_visible) out.push_back(e.info);
    return out;
}

std::vector<RoomEntry> Directory::local_rooms() const {
    std::lock_guard lock(mu_);
    std::vector<RoomEntry> out;
    out.reserve(rooms_.size());
    // Walking the index instead of rooms_ gives the rooms of each lobby oldest first.
    for (auto& [lk, rooms] : by_lobby_)
        for (auto& [seq, e] : rooms) out.push_back(*e);
    return out;
}

void Directory::set_remote(std::vector<RoomEntry> rooms) {
    std::lock_guard lock(mu_);
    // Only lobbies whose list changes get a new version: an unchanged cluster sends nothing.
    std::unordered_map<std::string, size_t> index;
    // remote() still answers from the previous set here, as the members are replaced only at the
    // end. Of entries with the same key, the first is the one indexed.
    for (size_t i = 0; i < rooms.size(); ++i) {
        const RoomEntry& e = rooms[i];
        if (!index.emplace(e.key, i).second) continue;
        const RoomEntry* old = remote(e.key);
        if (!old || old->info != e.info || old->lobby_key != e.lobby_key) {
            if (e.info.is_visible || (old && old->info.is_visible)) bump(e.lobby_key);
            // A room that moved to another lobby changes two lists, the one it left and the one it
            // joined.
            if (old && old->lobby_key != e.lobby_key) bump(old->lobby_key);
        }
    }
    for (const RoomEntry& old : remote_)
        if (!index.count(old.key) && old.info.is_visible) bump(old.lobby_key);
    remote_ = std::move(rooms);
    remote_index_ = std::move(index);
}

size_t Directory::remote_room_count() const {
    std::lock_guard lock(mu_);
    return remote_index_.size();
}

size_t Directory::room_count() const {
    std::lock_guard lock(mu_);
    return rooms_.size();
}

size_t Directory::player_count() const {
    std::lock_guard lock(mu_);
    return players_;
}

void Directory::set_loops(int loops) {
    std::lock_guard lock(mu_);
    loads_.resize(static_cast<size_t>(std::max(loops, 1)));
}

// The caller holds mu_. The reference is lost when a later call grows the vector; a negative index
// uses the first loop's counts.
Directory::LoopLoad& Directory::load_of(int shard) {
    // A loop index past the count set (tests that never set it) still gets its own counts.
    if (shard >= static_cast<int>(loads_.size())) loads_.resize(static_cast<size_t>(shard) + 1);
    return loads_[static_cast<size_t>(std::max(shard, 0))];
}

int Directory::book_loop(int here) {
    std::lock_guard lock(mu_);
    if (here < 0 || static_cast<size_t>(here) >= loads_.size()) return here;
    // Pairs compare rooms first, then players, and a booking adds one to both. A loop with 2 rooms
    // and 1 booking ties on rooms with a loop of 3, and the players decide.
    auto key = [&](size_t i) {
        const LoopLoad& l = loads_[i];
        return std::pair{l.rooms + l.booked, l.players + l.booked};
    };
    size_t best = static_cast<size_t>(here);
    for (size_t i = 0; i < loads_.size(); ++i)
        if (key(i) < key(best)) best = i;
    if (best != static_cast<size_t>(here)) ++loads_[best].booked;
    return static_cast<int>(best);
}

void Directory::unbook(int loop) {
    std::lock_guard lock(mu_);
    LoopLoad& l = load_of(loop);
    // The count is unsigned, so an unbook with nothing booked must not take it below zero.
    if (l.booked > 0) --l.booked;
}

}  // namespace quellmir::platform::room
