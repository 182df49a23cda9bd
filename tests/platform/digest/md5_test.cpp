/*
 * Checks the MD5 helpers against known digests, and the portable implementation against the main
 * one over many input lengths. The equality helper is tested for its results, not for its timing.
 */
#include <gtest/gtest.h>

#include <random>

#include "platform/digest/md5.h"
#include "platform/digest/md5_portable.h"

using namespace quellmir::platform::digest;

TEST(Md5, KnownDigests) {
    struct Case {
        const char* in;
        const char* hex;
    };
    const Case cases[] = {
        {"", "d41d8cd98f00b204e9800998ecf8427e"},
        {"abc", "900150983cd24fb0d6963f7d28e17f72"},
        {"The quick brown fox jumps over the lazy dog", "9e107d9d372bb6826bd81d3542a419d6"},
        // Bytes, not characters: the UTF-8 encoding of "ü" is what is digested.
        {"\xc3\xbc", "c03410a5204b21cd8229ff754688d743"},
    };
    for (const Case& c : cases) EXPECT_EQ(md5_hex(c.in), c.hex) << c.in;
}

TEST(Md5, ConstantTimeEquality) {
    EXPECT_TRUE(equal_constant_time("abc", "abc"));
    EXPECT_TRUE(equal_constant_time("", ""));
    EXPECT_FALSE(equal_constant_time("abc", "abd"));
    // A shared prefix is not enough: inputs of different length must compare unequal.
    EXPECT_FALSE(equal_constant_time("abc", "abcd"));
    EXPECT_FALSE(equal_constant_time("", "a"));
}

TEST(Md5, PortableDigestMatchesOpenSsl) {
    // Every length around the block and padding boundaries, then random data.
    std::mt19937 rng(7);
    std::string data;
    // MD5 works on 64-byte blocks and appends one marker byte and an 8-byte length. 55 bytes
    // therefore still fit one block (55 + 1 + 8 = 64), while 56 need a second. Lengths 0 to 299
    // cross that edge several times.
    for (size_t len = 0; len < 300; ++len) {
        data.resize(len);
        for (char& c : data) c = static_cast<char>(rng());
        ASSERT_EQ(md5_hex_portable(data), md5_hex(data)) << "length " << len;
    }
    // A long input that ends in mid-block: 100000 = 1562 * 64 + 32.
    data.assign(100000, 'q');
    EXPECT_EQ(md5_hex_portable(data), md5_hex(data));
}
