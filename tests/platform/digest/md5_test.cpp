#include <gtest/gtest.h>

#include "platform/digest/md5.h"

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
    EXPECT_FALSE(equal_constant_time("abc", "abcd"));
    EXPECT_FALSE(equal_constant_time("", "a"));
}
