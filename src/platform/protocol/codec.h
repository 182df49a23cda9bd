#pragma once
// The byte form of value lists (spawn data, call arguments, one state-stream update).
// The server relays these bytes without reading them; every peer decodes what it receives
// and treats anything malformed as a protocol error of the sender: dropped, never trusted.
//
// Format (little-endian): a list is a varint count followed by its values; a value is one
// tag byte (ValueType) and its payload:
//   Null     nothing            Bool   one byte, 0 or 1
//   Int32    4 bytes            Float32 4 bytes, IEEE 754 bits (any bit pattern travels)
//   String   varint length, then that many bytes
//   Vec3     3 x Float32        Quat   4 x Float32 in the order w, x, y, z
// A varint is LEB128 in its shortest form, at most 5 bytes, value below 2^32. A stream update is a list of
// segments: a varint count followed by that many lists.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/protocol/value.h"

namespace quellmir::platform::net {

using Bytes = std::string;

// Limits a decoder enforces, so a hostile payload cannot make a peer allocate without bound.
struct DecodeLimits {
    size_t max_values = 4096;         // per list
    size_t max_segments = 256;        // per stream update
    size_t max_string_bytes = 65536;  // per text
};

template <class T>
struct Decoded {
    std::optional<T> value;
    std::string error;  // why decoding failed; empty on success
    explicit operator bool() const { return value.has_value(); }
};

void encode_value(const Value& v, Bytes& out);
void encode_values(const Values& vs, Bytes& out);
Bytes encode_values(const Values& vs);
Bytes encode_segments(const std::vector<Values>& segments);

// The whole input must be one list (or one list of segments): trailing bytes are an error.
Decoded<Values> decode_values(std::string_view bytes, const DecodeLimits& limits = {});
Decoded<std::vector<Values>> decode_segments(std::string_view bytes, const DecodeLimits& limits = {});

// A reader over bytes for the codec and for wire formats built on it.
class ByteReader {
public:
    explicit ByteReader(std::string_view b) : b_(b) {}
    bool u8(uint8_t& v);
    bool u32(uint32_t& v);
    bool f32(float& v);
    bool varint(uint32_t& v);
    bool bytes(size_t n, std::string_view& out);
    bool value(Value& v, const DecodeLimits& limits, std::string& error);
    bool values(Values& vs, const DecodeLimits& limits, std::string& error);
    size_t remaining() const { return b_.size() - pos_; }
    size_t position() const { return pos_; }

private:
    std::string_view b_;
    size_t pos_ = 0;
};

void put_u8(Bytes& out, uint8_t v);
void put_u32(Bytes& out, uint32_t v);
void put_f32(Bytes& out, float v);
void put_varint(Bytes& out, uint32_t v);

}  // namespace quellmir::platform::net
