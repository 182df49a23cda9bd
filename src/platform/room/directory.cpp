#include "platform/room/directory.h"

namespace quellmir::platform::room {

std::string room_key(const std::string& region, const std::string& version, const std::string& name) {
    return region + '\n' + version + '\n' + name;
}

std::string lobby_key(const std::string& region, const std::string& version, const net::TypedLobby& l) {
    return region + '\n' + version + '\n' + std::to_string(static_cast<int>(l.type)) + '\n' + l.name;
}

Directory::Reserve Directory::reserve(RoomEntry& e) {
    std::lock_guard lock(mu_);
    if (rooms_.count(e.key)) return Reserve::NameTaken;
    if (rooms_.size() >= max_rooms_) return Reserve::ServerFull;
    e.seq = ++seq_;
    auto [it, _] = rooms_.emplace(e.key, e);
    by_lobby_[e.lobby_key][e.seq] = &it->second;
    players_ += static_cast<uint64_t>(e.info.player_count);
    if (e.info.is_visible) bump(e.lobby_key);
    return Reserve::Ok;
}

std::string Directory::fresh_name(const std::string& region, const std::string& version) {
    std::lock_guard lock(mu_);
    std::string name;
    do name = "room-" + std::to_string(++unnamed_);
    while (rooms_.count(room_key(region, version, name)));
    return name;
}

std::optional<RoomEntry> Directory::find(const std::string& key) const {
    std::lock_guard lock(mu_);
    auto it = rooms_.find(key);
    if (it == rooms_.end()) return std::nullopt;
    return it->second;
}

std::optional<RoomEntry> Directory::oldest_joinable(const std::string& lk) const {
    std::lock_guard lock(mu_);
    auto it = by_lobby_.find(lk);
    if (it == by_lobby_.end()) return std::nullopt;
    for (auto& [seq, e] : it->second)
        if (e->info.is_visible && e->info.is_open && e->info.player_count < e->info.max_players) return *e;
    return std::nullopt;
}

void Directory::update(const std::string& key, const net::RoomInfo& info) {
    std::lock_guard lock(mu_);
    auto it = rooms_.find(key);
    if (it == rooms_.end()) return;
    if (it->second.info == info) return;
    players_ += static_cast<uint64_t>(info.player_count);
    players_ -= static_cast<uint64_t>(it->second.info.player_count);
    bool listed = info.is_visible || it->second.info.is_visible;
    it->second.info = info;
    if (listed) bump(it->second.lobby_key);
}

void Directory::remove(const std::string& key) {
    std::lock_guard lock(mu_);
    auto it = rooms_.find(key);
    if (it == rooms_.end()) return;
    players_ -= static_cast<uint64_t>(it->second.info.player_count);
    auto lit = by_lobby_.find(it->second.lobby_key);
    if (lit != by_lobby_.end()) {
        lit->second.erase(it->second.seq);
        if (lit->second.empty()) by_lobby_.erase(lit);
    }
    if (it->second.info.is_visible) bump(it->second.lobby_key);
    rooms_.erase(it);
}

void Directory::bump(const std::string& lk) { ++lobby_versions_[lk]; }

uint64_t Directory::lobby_version(const std::string& lk) const {
    std::lock_guard lock(mu_);
    auto it = lobby_versions_.find(lk);
    return it == lobby_versions_.end() ? 0 : it->second;
}

std::vector<net::RoomInfo> Directory::list(const std::string& lk, uint64_t& version) const {
    std::lock_guard lock(mu_);
    auto vit = lobby_versions_.find(lk);
    version = vit == lobby_versions_.end() ? 0 : vit->second;
    std::vector<net::RoomInfo> out;
    auto it = by_lobby_.find(lk);
    if (it == by_lobby_.end()) return out;
    for (auto& [seq, e] : it->second)
        if (e->info.is_visible) out.push_back(e->info);
    return out;
}

size_t Directory::room_count() const {
    std::lock_guard lock(mu_);
    return rooms_.size();
}

size_t Directory::player_count() const {
    std::lock_guard lock(mu_);
    return players_;
}

}  // namespace quellmir::platform::room
