#pragma once
// An ordered set with positions: insert, erase, the position of a key and the key at a
// position, each in logarithmic time. Kept as a row of sorted blocks of at most kMaxBlock keys
// with the blocks' last keys side by side and a Fenwick tree of the blocks' sizes, so a change
// touches one contiguous block and two small arrays: on a board of a million, a binary tree's
// walk through twenty scattered nodes (a cache miss each) is what every post used to pay, four
// times over. Keys must be distinct under `Less`. Not thread-safe: BoardIndex locks around it.
#include <algorithm>
#include <cassert>
#include <cstddef>
#include <vector>

namespace quellmir::leaderboard_server {

template <class Key, class Less>
class RankedSet {
public:
    // A change moves up to a block's keys, most of them not in the cache (a post changes up to
    // four sets at random places): 128 keys (3 KB) cost posts a fifth less CPU than 512 did,
    // on boards of ten thousand and of a million, for a row of blocks four times as long.
    static constexpr size_t kMaxBlock = 128;

    explicit RankedSet(Less less = Less()) : less_(less) {}

    size_t size() const { return size_; }
    bool empty() const { return size_ == 0; }

    void clear() {
        blocks_.clear();
        lasts_.clear();
        sizes_.clear();
        size_ = 0;
    }

    // Replaces the contents with `sorted`, which must be in order and distinct.
    void assign_sorted(const std::vector<Key>& sorted) {
        clear();
        // Three quarters full: room to grow before the first splits.
        const size_t per = kMaxBlock * 3 / 4;
        for (size_t at = 0; at < sorted.size(); at += per) {
            size_t end = std::min(sorted.size(), at + per);
            blocks_.emplace_back(sorted.begin() + static_cast<ptrdiff_t>(at),
                                 sorted.begin() + static_cast<ptrdiff_t>(end));
        }
        size_ = sorted.size();
        reindex();
    }

    // False when an equal key is there already (nothing changes).
    bool insert(const Key& k) {
        if (blocks_.empty()) {
            blocks_.push_back({k});
            size_ = 1;
            reindex();
            return true;
        }
        size_t b = std::min(block_for(k), blocks_.size() - 1);
        std::vector<Key>& block = blocks_[b];
        auto at = std::lower_bound(block.begin(), block.end(), k, less_);
        if (at != block.end() && !less_(k, *at)) return false;
        block.insert(at, k);
        ++size_;
        if (block.size() > kMaxBlock) {
            std::vector<Key> upper(block.begin() + static_cast<ptrdiff_t>(block.size() / 2), block.end());
            block.resize(block.size() / 2);
            lasts_[b] = block.back();
            lasts_.insert(lasts_.begin() + static_cast<ptrdiff_t>(b) + 1, upper.back());
            blocks_.insert(blocks_.begin() + static_cast<ptrdiff_t>(b) + 1, std::move(upper));
            resum();
        } else {
            lasts_[b] = block.back();
            add(b, 1);
        }
        return true;
    }

    // False when no equal key is there.
    bool erase(const Key& k) {
        size_t b = block_for(k);
        if (b == blocks_.size()) return false;
        std::vector<Key>& block = blocks_[b];
        auto at = std::lower_bound(block.begin(), block.end(), k, less_);
        if (at == block.end() || less_(k, *at)) return false;
        block.erase(at);
        --size_;
        // Small blocks join a neighbour, so that the row stays short after many erases (a day
        // leaving a window takes every key of it).
        if (block.size() < kMaxBlock / 4 && blocks_.size() > 1) {
            size_t keep = b + 1 < blocks_.size() ? b : b - 1;
            std::vector<Key>& left = blocks_[keep];
            std::vector<Key>& right = blocks_[keep + 1];
            if (left.size() + right.size() <= kMaxBlock) {
                left.insert(left.end(), right.begin(), right.end());
                blocks_.erase(blocks_.begin() + static_cast<ptrdiff_t>(keep) + 1);
                lasts_.erase(lasts_.begin() + static_cast<ptrdiff_t>(keep));
                lasts_[keep] = left.back();
                resum();
                return true;
            }
        }
        if (block.empty()) {
            blocks_.erase(blocks_.begin() + static_cast<ptrdiff_t>(b));
            lasts_.erase(lasts_.begin() + static_cast<ptrdiff_t>(b));
            resum();
        } else {
            lasts_[b] = block.back();
            add(b, -1);
        }
        return true;
    }

    // The number of keys before `k`.
    size_t order_of_key(const Key& k) const {
        size_t b = block_for(k);
        if (b == blocks_.size()) return size_;
        const std::vector<Key>& block = blocks_[b];
        return before(b) + static_cast<size_t>(std::lower_bound(block.begin(), block.end(), k, less_) -
                                               block.begin());
    }

    // The key at position `n` (from 0), which must be below size().
    const Key& at(size_t n) const {
        assert(n < size_ && "position past the end");
        auto [b, i] = locate(n);
        return blocks_[b][i];
    }

    // Calls `f(key)` for at most `count` keys from position `first` on, in order.
    template <class F>
    void for_each_from(size_t first, size_t count, F&& f) const {
        if (first >= size_) return;
        auto [b, i] = locate(first);
        for (; b < blocks_.size() && count > 0; ++b, i = 0)
            for (; i < blocks_[b].size() && count > 0; ++i, --count) f(blocks_[b][i]);
    }

private:
    // The first block whose last key is not before `k` (blocks_.size() when k is after all).
    size_t block_for(const Key& k) const {
        return static_cast<size_t>(std::lower_bound(lasts_.begin(), lasts_.end(), k, less_) - lasts_.begin());
    }

    // Fenwick tree over the block sizes: sizes_[i] holds the sum of a range ending at block i.
    void add(size_t b, long delta) {
        for (size_t i = b + 1; i <= sizes_.size(); i += i & (~i + 1))
            sizes_[i - 1] = static_cast<size_t>(static_cast<long>(sizes_[i - 1]) + delta);
    }
    // Keys in the blocks before block b.
    size_t before(size_t b) const {
        size_t sum = 0;
        for (size_t i = b; i > 0; i -= i & (~i + 1)) sum += sizes_[i - 1];
        return sum;
    }
    // Block and index within it of position n < size_.
    std::pair<size_t, size_t> locate(size_t n) const {
        size_t pos = 0, step = 1;
        while (step * 2 <= sizes_.size()) step *= 2;
        for (; step > 0; step /= 2) {
            if (pos + step <= sizes_.size() && sizes_[pos + step - 1] <= n) {
                pos += step;
                n -= sizes_[pos - 1];
            }
        }
        return {pos, n};
    }
    // The last keys and the size sums from scratch.
    void reindex() {
        lasts_.clear();
        lasts_.reserve(blocks_.size());
        for (const std::vector<Key>& block : blocks_) lasts_.push_back(block.back());
        resum();
    }
    // After blocks come or go (once every few dozen changes at most): the size sums again, in
    // time linear in the number of blocks (about a hundredth of the keys) but without reading
    // any block's keys, each in an allocation of its own and mostly not in the cache.
    void resum() {
        sizes_.assign(blocks_.size(), 0);
        for (size_t b = 0; b < blocks_.size(); ++b) {
            sizes_[b] += blocks_[b].size();
            size_t parent = b + ((b + 1) & (~(b + 1) + 1));
            if (parent < sizes_.size()) sizes_[parent] += sizes_[b];
        }
    }

    Less less_;
    std::vector<std::vector<Key>> blocks_;  // none empty
    std::vector<Key> lasts_;                // the last key of each block
    std::vector<size_t> sizes_;             // Fenwick sums of the block sizes
    size_t size_ = 0;
};

}  // namespace quellmir::leaderboard_server
