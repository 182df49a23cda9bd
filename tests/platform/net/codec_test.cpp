// The byte form of value lists and the state stream on top of it.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "platform/log/log.h"
#include "platform/protocol/codec.h"
#include "platform/net/stream.h"

using namespace quellmir;
using namespace quellmir::platform::net;

namespace {

// The index check comes first, so an int32 0 never equals a float 0, and std::get<float>(b) below
// cannot throw once a is known to hold a float. With plain == a NaN would differ from itself, and
// a codec that turned -0.0f into 0.0f would still pass.
bool same_bits(const Value& a, const Value& b) {
    // Floats compare by bits, so NaN payloads and -0 count as travelling unchanged.
    if (a.index() != b.index()) return false;
    if (auto* fa = std::get_if<float>(&a)) {
        uint32_t ba, bb;
        std::memcpy(&ba, fa, 4);
        std::memcpy(&bb, &std::get<float>(b), 4);
        return ba == bb;
    }
    // Vectors and quaternions also end up here, so their components compare by float ==: a NaN
    // inside a Vec3 would count as changed even if its bits had survived.
    return a == b;
}

std::string bot_text() {
    // Every code of the bot position text: control characters and NUL included.
    std::string s;
    // Characters are pushed one at a time because code 0 comes first, and building the string from
    // a C literal without a length would stop there. The result has 0x71 = 113 characters.
    for (int c = 0; c <= 0x70; ++c) s.push_back(static_cast<char>(c));
    return s;
}

}  // namespace

TEST(Codec, EveryTypeRoundTrips) {
    float nan_with_payload;
    // The bits are copied in rather than computed, because arithmetic need not keep a NaN's low
    // bits, and those are what the comparison looks at.
    uint32_t bits = 0x7fc01234;
    std::memcpy(&nan_with_payload, &bits, 4);
    // The string holding a NUL is given its length, 9, since the pointer constructor would end it
    // after "a". The list also holds both int32 limits, the empty string and bytes that are not
    // UTF-8, so the codec may neither validate nor trim text.
    Values in = {std::monostate{},
                 true,
                 false,
                 int32_t{0},
                 std::numeric_limits<int32_t>::min(),
                 std::numeric_limits<int32_t>::max(),
                 -0.0f,
                 3.5f,
                 std::numeric_limits<float>::infinity(),
                 nan_with_payload,
                 std::string(),
                 std::string("plain"),
                 std::string("a\0b\r\n\x1b[2J", 9),
                 bot_text(),
                 std::string("\xff\xfe not utf-8"),
                 Vec3(1.5f, -2.25f, 1e30f),
                 Quat(0.5f, -0.5f, 0.5f, -0.5f)};
    Bytes b = encode_values(in);
    auto out = decode_values(b);
    ASSERT_TRUE(out) << out.error;
    ASSERT_EQ(out.value->size(), in.size());
    for (size_t i = 0; i < in.size(); ++i) EXPECT_TRUE(same_bits(in[i], (*out.value)[i])) << "value " << i;
}

TEST(Codec, ByteLayoutIsTheDocumentedOne) {
    // The room server and other clients are written against this layout.
    Bytes b = encode_values({true, int32_t{-2}, 1.0f, std::string("hi"), Quat(1, 0, 0, 0)});
    // Numbers are little-endian: -2 is 0xfffffffe and goes out as fe ff ff ff, and 1.0f is
    // 0x3f800000 and goes out as 00 00 80 3f. A quaternion is written w first. In total 1 + 2 + 5
    // + 5 + 4 + 17 = 34 bytes.
    const unsigned char want[] = {5,                          // count
                                  1, 1,                       // bool true
                                  2, 0xfe, 0xff, 0xff, 0xff,  // int32 -2
                                  3, 0x00, 0x00, 0x80, 0x3f,  // float 1.0
                                  4, 2,    'h',  'i',         // string
                                  6, 0x00, 0x00, 0x80, 0x3f,  // quat w = 1
                                  0, 0,    0,    0,    0,    0, 0, 0, 0, 0, 0, 0};
    // The size has to be asserted before the memcmp, which would otherwise read past the end of a
    // shorter result.
    ASSERT_EQ(b.size(), sizeof(want));
    EXPECT_EQ(0, std::memcmp(b.data(), want, sizeof(want)));
}

TEST(Codec, SegmentsRoundTripIncludingEmptyOnes) {
    // One empty segment stands between two full ones and one stands last, so an encoder that
    // skipped empty segments or dropped trailing ones would shift or shorten the list.
    std::vector<Values> segs = {{Vec3(1, 2, 3), Quat(1, 0, 0, 0)}, {}, {std::string("x"), 2.0f}, {}};
    auto out = decode_segments(encode_segments(segs));
    ASSERT_TRUE(out) << out.error;
    EXPECT_EQ(*out.value, segs);
}

TEST(Codec, EveryTruncationIsAnErrorNotACrash) {
    Bytes full = encode_values({std::string("abc"), Vec3(1, 2, 3), int32_t{7}, true, Quat(1, 0, 0, 0)});
    // The loop stops one short of the full length, which does decode. The count byte at the front
    // still promises five values, so a shorter prefix lacks part of what it announces.
    for (size_t n = 0; n < full.size(); ++n) {
        auto out = decode_values(std::string_view(full).substr(0, n));
        EXPECT_FALSE(out) << "prefix of " << n << " bytes decoded";
        EXPECT_FALSE(out.error.empty());
    }
}

TEST(Codec, MalformedInputIsRefusedWithAReason) {
    struct Case {
        const char* name;
        Bytes bytes;
    };
    // The limits are lowered so that two cases can be short and still well formed apart from the
    // limit: five nulls against a maximum of 4 values, and a string of 9 bytes against a maximum
    // of 8.
    DecodeLimits small;
    small.max_string_bytes = 8;
    small.max_values = 4;
    // Lengths are passed explicitly because several inputs contain NUL bytes. In "padded varint"
    // the bytes 81 00 would mean a count of 1 written in two bytes, followed by one null. It is
    // refused although the number is clear, so a count has a single accepted form.
    const Case cases[] = {
        {"empty input", ""},
        {"unknown tag", Bytes("\x01\x09", 2)},
        {"bool byte 2", Bytes("\x01\x01\x02", 3)},
        {"overlong varint", Bytes("\xff\xff\xff\xff\xff\x01", 6)},
        {"varint over 32 bits", Bytes("\xff\xff\xff\xff\x1f", 5)},
        {"padded varint", Bytes("\x81\x00\x00", 3)},
        {"count beyond the bytes", Bytes("\x7f\x00", 2)},
        {"count over the limit", Bytes("\x05\x00\x00\x00\x00\x00", 6)},
        {"string over the limit", Bytes("\x01\x04\x09"
                                        "123456789",
                                        12)},
        {"string length beyond the bytes", Bytes("\x01\x04\x05"
                                                 "ab",
                                                 5)},
        {"trailing bytes", Bytes("\x01\x00\x00", 3)},
    };
    for (const Case& c : cases) {
        auto out = decode_values(c.bytes, small);
        EXPECT_FALSE(out) << c.name;
        EXPECT_FALSE(out.error.empty()) << c.name;
    }
    EXPECT_FALSE(decode_segments(Bytes("\x02\x00", 2)));      // second segment missing
    EXPECT_FALSE(decode_segments(Bytes("\x01\x00\x00", 3)));  // trailing byte
}

TEST(Codec, MutatedBytesNeverCrashTheDecoder) {
    // Byte flips in a valid update reach every branch of the decoder; whatever decodes must
    // be exactly what the bytes say.
    const Bytes base = encode_segments({{Vec3(1, 2, 3), Quat(1, 0, 0, 0)},
                                        {true, int32_t{5}, std::monostate{}},
                                        {std::string("abc"), 2.5f}});
    // A fixed seed makes each run try the same 20000 inputs, so a failure can be repeated. The
    // seed must not be zero, because shifts and xors would then give zero for ever.
    uint64_t x = 0x9e3779b97f4a7c15ull;
    auto next = [&] {
        x ^= x << 13;
        x ^= x >> 7;
        x ^= x << 17;
        return x;
    };
    int decoded = 0;
    for (int i = 0; i < 20000; ++i) {
        Bytes b = base;
        // Each input gets one to three changed bytes. About two in three of the new bytes lie in 0
        // to 7, the range of the type tags and of small counts, so many inputs stay plausible
        // enough to get past the first check.
        for (int k = 0, flips = 1 + next() % 3; k < flips; ++k)
            b[next() % b.size()] = static_cast<char>(next() % 3 == 0 ? next() : next() % 8);
        auto out = decode_segments(b);
        if (out) {
            ++decoded;
            // Encoding the result must give back the same bytes, which holds only if the decoder
            // accepts one form per value. An accepted padded varint, for example, would come back
            // shorter.
            EXPECT_EQ(encode_segments(*out.value), b);
        }
        (void)decode_values(b);
    }
    // Without this the loop would also pass for a decoder that refused everything, and the
    // comparison above would never have run.
    EXPECT_GT(decoded, 0);
}

TEST(Stream, WritesThenReadsInOrder) {
    Stream w = Stream::writer();
    EXPECT_TRUE(w.is_writing());
    int32_t i = 42;
    float f = 0.25f;
    bool b = true;
    std::string s("t\0x", 3);
    Vec3 v(1, 2, 3);
    Quat q(0, 1, 0, 0);
    w.serialize(i);
    w.serialize(f);
    w.serialize(b);
    w.serialize(s);
    w.serialize(v);
    w.serialize(q);
    Values sent = w.take_written();
    ASSERT_EQ(sent.size(), 6u);

    Stream r = Stream::reader(sent);
    int32_t ri = 0;
    float rf = 0;
    bool rb = false;
    std::string rs;
    Vec3 rv{};
    Quat rq{};
    // The reads go in the order of the writes, as the values carry no names, and && stops at the
    // first one that fails.
    EXPECT_TRUE(r.serialize(ri) && r.serialize(rf) && r.serialize(rb) && r.serialize(rs) && r.serialize(rv) &&
                r.serialize(rq));
    EXPECT_EQ(ri, i);
    EXPECT_EQ(rf, f);
    EXPECT_EQ(rb, b);
    EXPECT_EQ(rs, s);
    EXPECT_EQ(rv, v);
    EXPECT_EQ(rq, q);
    EXPECT_FALSE(r.failed());
    EXPECT_EQ(r.remaining(), 0u);
}

TEST(Stream, AWronglyTypedReadStopsTheUpdateAndKeepsTheRest) {
    platform::log::Capture cap;
    platform::log::set_quiet(true);
    // The third value is a proper float, so its refusal below can only come from the error before
    // it: a failed stream stays failed. Positions count from 0, which makes the string "value 1"
    // in the message.
    Values sent = {1.0f, std::string("text"), 3.0f};
    Stream r = Stream::reader(sent, "view 7 component 0");
    float hp = 10, hpmax = 20, score = 30;
    EXPECT_TRUE(r.serialize(hp));
    EXPECT_FALSE(r.serialize(hpmax));  // a string where a float was expected
    EXPECT_FALSE(r.serialize(score));  // the update stopped at the error
    EXPECT_EQ(hp, 1.0f);
    EXPECT_EQ(hpmax, 20);
    EXPECT_EQ(score, 30);
    EXPECT_TRUE(r.failed());
    EXPECT_NE(r.error().find("expected float32 at value 1 but got string"), std::string::npos) << r.error();
    size_t errors = 0;
    for (auto& l : cap.lines()) errors += l.level == platform::log::Level::Error;
    EXPECT_EQ(errors, 1u) << "one line per failed update";
    platform::log::set_quiet(false);
}

TEST(Stream, ReadingPastTheEndAndIntegerFloatMixupsFail) {
    platform::log::set_quiet(true);
    struct Case {
        const char* name;
        Values sent;
    };
    // Neither int32 1 nor true is converted to 1.0f: the stored type has to match exactly, and
    // null does not stand for a default.
    const Case cases[] = {{"nothing sent", {}},
                          {"int32 for float32", {int32_t{1}}},
                          {"null", {std::monostate{}}},
                          {"bool for float32", {true}}};
    for (const Case& c : cases) {
        Stream r = Stream::reader(c.sent);
        EXPECT_FALSE(r.receive<float>()) << c.name;
        EXPECT_TRUE(r.failed()) << c.name;
    }
    platform::log::set_quiet(false);
}
