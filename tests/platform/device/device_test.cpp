/*
 * Checks that generated GUIDs are well formed and do not repeat, that the shape check refuses near
 * misses, and that separate Device objects report the same identifier.
 */
#include <gtest/gtest.h>

#include <set>

#include "platform/device/device.h"

using namespace quellmir::platform::device;

TEST(Device, GuidsAreStandardFormAndFresh) {
    Device d;
    std::set<std::string> seen;
    for (int i = 0; i < 200; ++i) {
        std::string g = d.new_guid();
        EXPECT_TRUE(is_guid(g)) << g;
        // Character 14 opens the third group (8 + 1 + 4 + 1) and holds the version. Character 19
        // opens the fourth, where the variant bits 10 leave only 8, 9, a or b.
        EXPECT_EQ(g[14], '4') << "version nibble: " << g;
        EXPECT_TRUE(g[19] == '8' || g[19] == '9' || g[19] == 'a' || g[19] == 'b') << g;
        seen.insert(g);
    }
    EXPECT_EQ(seen.size(), 200u);
}

TEST(Device, GuidShapeCheck) {
    EXPECT_TRUE(is_guid("0123abcd-4567-89ab-cdef-0123456789ab"));
    EXPECT_FALSE(is_guid("0123ABCD-4567-89ab-cdef-0123456789ab"));  // upper case
    EXPECT_FALSE(is_guid("0123abcd-4567-89ab-cdef-0123456789a"));   // short
    EXPECT_FALSE(is_guid("0123abcd_4567-89ab-cdef-0123456789ab"));  // separator
    EXPECT_FALSE(is_guid(""));
}

TEST(Device, IdentifierIsStableAndNotEmpty) {
    Device a, b;
    EXPECT_FALSE(a.unique_device_identifier.empty());
    EXPECT_EQ(a.unique_device_identifier, b.unique_device_identifier);
}
