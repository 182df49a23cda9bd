/*
 * Converts value lists to and from a compact binary form. The encoders append to a byte string:
 * encode_segments() builds on encode_values(), which builds on encode_value() and the put_
 * functions. Decoding mirrors this through ByteReader, whose position advances as each read
 * succeeds, so reads must follow the order of the writes. decode_values() and decode_segments()
 * run a reader over the whole input and set a result only when every byte was consumed without
 * error.
 */
#include "platform/protocol/codec.h"

#include <cstring>

namespace quellmir::platform::net {

std::string_view type_name(ValueType t) {
    switch (t) {
        case ValueType::Null: return "null";
        case ValueType::Bool: return "bool";
        case ValueType::Int32: return "int32";
        case ValueType::Float32: return "float32";
        case ValueType::String: return "string";
        case ValueType::Vec3: return "vec3";
        case ValueType::Quat: return "quat";
    }
    return "unknown";
}

void put_u8(Bytes& out, uint8_t v) { out.push_back(static_cast<char>(v)); }

void put_u32(Bytes& out, uint32_t v) {
    // Shifting fixes the byte order whatever the host's: 1 is written as 01 00 00 00.
    for (int i = 0; i < 4; ++i) out.push_back(static_cast<char>((v >> (8 * i)) & 0xff));
}

void put_f32(Bytes& out, float v) {
    uint32_t bits;
    // Copies the bits unchanged, so NaN payloads and negative zero survive the trip.
    std::memcpy(&bits, &v, 4);
    put_u32(out, bits);
}

// Seven bits per byte, lowest first, with the top bit set while more follow. For 300 the low bits
// 0x2c become 0xac, then 300 >> 7 leaves 2, giving ac 02. Zero skips the loop and takes one byte.
void put_varint(Bytes& out, uint32_t v) {
    while (v >= 0x80) {
        out.push_back(static_cast<char>((v & 0x7f) | 0x80));
        v >>= 7;
    }
    out.push_back(static_cast<char>(v));
}

void encode_value(const Value& v, Bytes& out) {
    put_u8(out, static_cast<uint8_t>(type_of(v)));
    // Null matches no branch and writes nothing beyond its tag. The field order in each branch
    // must match the reads in ByteReader::value().
    std::visit(
        [&](const auto& x) {
            using T = std::decay_t<decltype(x)>;
            if constexpr (std::is_same_v<T, bool>)
                put_u8(out, x ? 1 : 0);
            else if constexpr (std::is_same_v<T, int32_t>)
                put_u32(out, static_cast<uint32_t>(x));
            else if constexpr (std::is_same_v<T, float>)
                put_f32(out, x);
            else if constexpr (std::is_same_v<T, std::string>) {
                put_varint(out, static_cast<uint32_t>(x.size()));
                out.append(x);
            } else if constexpr (std::is_same_v<T, Vec3>) {
                put_f32(out, x.x);
                put_f32(out, x.y);
                put_f32(out, x.z);
            } else if constexpr (std::is_same_v<T, Quat>) {
                put_f32(out, x.w);
                put_f32(out, x.x);
                put_f32(out, x.y);
                put_f32(out, x.z);
            }
        },
        v);
}

void encode_values(const Values& vs, Bytes& out) {
    put_varint(out, static_cast<uint32_t>(vs.size()));
    for (const Value& v : vs) encode_value(v, out);
}

Bytes encode_values(const Values& vs) {
    Bytes out;
    encode_values(vs, out);
    return out;
}

Bytes encode_segments(const std::vector<Values>& segments) {
    Bytes out;
    // The count comes first even when there are no segments: an empty update is the single byte 0,
    // and one empty segment is 01 00.
    put_varint(out, static_cast<uint32_t>(segments.size()));
    for (const Values& s : segments) encode_values(s, out);
    return out;
}

bool ByteReader::u8(uint8_t& v) {
    if (remaining() < 1) return false;
    v = static_cast<uint8_t>(b_[pos_++]);
    return true;
}

bool ByteReader::u32(uint32_t& v) {
    if (remaining() < 4) return false;
    v = 0;
    // The inner cast to uint8_t prevents sign extension: where char is signed, a byte of 0xff
    // would otherwise widen to 0xffffffff and overwrite the higher bytes.
    for (int i = 0; i < 4; ++i) v |= static_cast<uint32_t>(static_cast<uint8_t>(b_[pos_ + i])) << (8 * i);
    pos_ += 4;
    return true;
}

bool ByteReader::f32(float& v) {
    uint32_t bits;
    if (!u32(bits)) return false;
    std::memcpy(&v, &bits, 4);
    return true;
}

// Reverses put_varint(): ac 02 gives 0x2c, then 2 << 7 is added, making 300. The largest value, ff
// ff ff ff 0f, fills all five bytes. On failure the bytes already read stay consumed, so the
// caller can't simply retry from the same position.
bool ByteReader::varint(uint32_t& v) {
    v = 0;
    for (int i = 0; i < 5; ++i) {
        uint8_t byte;
        if (!u8(byte)) return false;
        // The fifth byte may carry only the top 4 bits of a 32-bit value.
        if (i == 4 && byte > 0x0f) return false;
        // One encoding per number: a last byte of 0 after the first is padding.
        if (i > 0 && byte == 0) return false;
        v |= static_cast<uint32_t>(byte & 0x7f) << (7 * i);
        if (!(byte & 0x80)) return true;
    }
    return false;
}

bool ByteReader::bytes(size_t n, std::string_view& out) {
    // Comparing against remaining() avoids computing pos_ + n, which could wrap for a huge n.
    if (remaining() < n) return false;
    // A view into the reader's input, not a copy: it is valid only as long as those bytes are.
    out = b_.substr(pos_, n);
    pos_ += n;
    return true;
}

// Reads one tag and its payload. v is assigned only once the payload has been read in full, so a
// failure leaves it as it was and puts the reason in error, with the position of the tag.
bool ByteReader::value(Value& v, const DecodeLimits& limits, std::string& error) {
    size_t at = pos_;
    uint8_t tag;
    if (!u8(tag)) {
        error = "truncated value tag at byte " + std::to_string(at);
        return false;
    }
    auto truncated = [&] {
        error = "truncated " + std::string(type_name(static_cast<ValueType>(tag))) + " at byte " +
                std::to_string(at);
        return false;
    };
    switch (static_cast<ValueType>(tag)) {
        case ValueType::Null: v = std::monostate{}; return true;
        case ValueType::Bool: {
            uint8_t b;
            if (!u8(b)) return truncated();
            if (b > 1) {
                error = "bool byte " + std::to_string(b) + " at byte " + std::to_string(at) +
                        " is neither 0 nor 1";
                return false;
            }
            v = b == 1;
            return true;
        }
        case ValueType::Int32: {
            uint32_t x;
            if (!u32(x)) return truncated();
            v = static_cast<int32_t>(x);
            return true;
        }
        case ValueType::Float32: {
            float f;
            if (!f32(f)) return truncated();
            v = f;
            return true;
        }
        case ValueType::String: {
            uint32_t n;
            if (!varint(n)) return truncated();
            // Checked before the bytes are fetched, so an excessive length is reported as over the
            // limit even when the input is also too short.
            if (n > limits.max_string_bytes) {
                error = "text of " + std::to_string(n) + " bytes at byte " + std::to_string(at) +
                        " is over the limit of " + std::to_string(limits.max_string_bytes);
                return false;
            }
            std::string_view s;
            if (!bytes(n, s)) return truncated();
            v = std::string(s);
            return true;
        }
        case ValueType::Vec3: {
            Vec3 x;
            if (!f32(x.x) || !f32(x.y) || !f32(x.z)) return truncated();
            v = x;
            return true;
        }
        case ValueType::Quat: {
            Quat q;
            if (!f32(q.w) || !f32(q.x) || !f32(q.y) || !f32(q.z)) return truncated();
            v = q;
            return true;
        }
    }
    // Reached only when the tag matches no case, since each case returns.
    error = "unknown value tag " + std::to_string(tag) + " at byte " + std::to_string(at);
    return false;
}

bool ByteReader::values(Values& vs, const DecodeLimits& limits, std::string& error) {
    size_t at = pos_;
    uint32_t n;
    if (!varint(n)) {
        error = "truncated list count at byte " + std::to_string(at);
        return false;
    }
    if (n > limits.max_values) {
        error = "list of " + std::to_string(n) + " values is over the limit of " +
                std::to_string(limits.max_values);
        return false;
    }
    // Every value takes at least its tag byte: a count beyond the remaining bytes is a lie.
    if (n > remaining()) {
        error = "list claims " + std::to_string(n) + " values but only " + std::to_string(remaining()) +
                " bytes follow";
        return false;
    }
    vs.clear();
    // Both checks above have bounded n by now, so the size reserved can't exceed max_values or the
    // bytes left.
    vs.reserve(n);
    for (uint32_t i = 0; i < n; ++i) {
        Value v;
        // A failure here leaves the values decoded so far in vs, so callers must not use the list
        // when the result is false. decode_values() reads into a local list for this reason.
        if (!value(v, limits, error)) return false;
        vs.push_back(std::move(v));
    }
    return true;
}

Decoded<Values> decode_values(std::string_view bytes, const DecodeLimits& limits) {
    Decoded<Values> out;
    ByteReader r(bytes);
    Values vs;
    if (!r.values(vs, limits, out.error)) return out;
    if (r.remaining() != 0) {
        out.error = std::to_string(r.remaining()) + " bytes after the end of the list";
        return out;
    }
    out.value = std::move(vs);
    return out;
}

Decoded<std::vector<Values>> decode_segments(std::string_view bytes, const DecodeLimits& limits) {
    Decoded<std::vector<Values>> out;
    ByteReader r(bytes);
    uint32_t n;
    if (!r.varint(n)) {
        out.error = "truncated segment count";
        return out;
    }
    // Each segment needs at least the byte of its own count, so n can't exceed the bytes left.
    // This has to come before the vector of n lists is allocated.
    if (n > limits.max_segments || n > r.remaining()) {
        out.error = "segment count " + std::to_string(n) + " is over the limit or beyond the payload";
        return out;
    }
    std::vector<Values> segs(n);
    for (auto& s : segs)
        if (!r.values(s, limits, out.error)) return out;
    // By now all n segments have been read; a leftover byte fails the whole update, and out.value
    // stays empty.
    if (r.remaining() != 0) {
        out.error = std::to_string(r.remaining()) + " bytes after the last segment";
        return out;
    }
    out.value = std::move(segs);
    return out;
}

}  // namespace quellmir::platform::net
