#pragma once
// Encoded answers of the pages at the top of the boards (the game's board screen asks for the
// top ten far more often than anything changes there), each kept with the store's top version
// it was read under and served until that version moves. Shared by the serving threads.
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

namespace quellmir::leaderboard_server {

class PageCache {
public:
    struct Page {
        std::string_view game;
        int64_t first_day = 0, offset = 0, count = 0;
    };

    // The body kept for `page` under `version`, or nullptr.
    std::shared_ptr<const std::string> find(const Page& page, uint64_t version) const {
        std::lock_guard lock(mutex_);
        for (const Item& i : items_)
            if (same(i, page)) return i.version == version ? i.body : nullptr;
        return nullptr;
    }

    void put(const Page& page, uint64_t version, std::string body) {
        auto kept = std::make_shared<const std::string>(std::move(body));
        std::lock_guard lock(mutex_);
        for (Item& i : items_) {
            if (!same(i, page)) continue;
            // A slower reader may come back with an older page than the one kept.
            if (version >= i.version) {
                i.version = version;
                i.body = std::move(kept);
            }
            return;
        }
        // Windows start on a new day every day, and games and counts come from requests: the
        // pages kept stay few, whatever is asked.
        if (items_.size() >= kMaxPages) items_.erase(items_.begin());
        items_.push_back(Item{std::string(page.game), page.first_day, page.offset, page.count, version,
                              std::move(kept)});
    }

private:
    static constexpr size_t kMaxPages = 64;
    struct Item {
        std::string game;
        int64_t first_day, offset, count;
        uint64_t version;
        std::shared_ptr<const std::string> body;
    };
    static bool same(const Item& i, const Page& p) {
        return i.first_day == p.first_day && i.offset == p.offset && i.count == p.count && i.game == p.game;
    }

    mutable std::mutex mutex_;
    std::vector<Item> items_;
};

}  // namespace quellmir::leaderboard_server
