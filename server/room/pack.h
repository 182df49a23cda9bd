#pragma once
// Length-prefixed fields for what the cluster keeps in its shared store and in seat tickets:
// a field may hold any byte (room keys hold newlines), and a short or damaged record is read
// as damaged, never past its end.
#include <cstdint>
#include <string>
#include <string_view>

namespace quellmir::server {

class Packer {
public:
    void str(std::string_view v) {
        u32(static_cast<uint32_t>(v.size()));
        out_.append(v);
    }
    void i64(int64_t v) {
        for (int i = 0; i < 8; ++i) out_.push_back(static_cast<char>((static_cast<uint64_t>(v) >> (8 * i)) & 0xff));
    }
    void u32(uint32_t v) {
        for (int i = 0; i < 4; ++i) out_.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
    }
    std::string& bytes() { return out_; }

private:
    std::string out_;
};

class Unpacker {
public:
    explicit Unpacker(std::string_view in) : in_(in) {}
    bool ok() const { return ok_; }
    bool done() const { return ok_ && pos_ == in_.size(); }
    std::string str() {
        uint32_t n = u32();
        if (!ok_ || n > in_.size() - pos_) return fail(), std::string();
        std::string v(in_.substr(pos_, n));
        pos_ += n;
        return v;
    }
    int64_t i64() {
        if (in_.size() - pos_ < 8) return fail(), 0;
        uint64_t v = 0;
        for (int i = 0; i < 8; ++i) v |= static_cast<uint64_t>(static_cast<uint8_t>(in_[pos_ + i])) << (8 * i);
        pos_ += 8;
        return static_cast<int64_t>(v);
    }
    uint32_t u32() {
        if (!ok_ || in_.size() - pos_ < 4) return fail(), 0;
        uint32_t v = 0;
        for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(in_[pos_ + i])) << (8 * i);
        pos_ += 4;
        return v;
    }

private:
    void fail() { ok_ = false; }
    std::string_view in_;
    size_t pos_ = 0;
    bool ok_ = true;
};

}  // namespace quellmir::server
