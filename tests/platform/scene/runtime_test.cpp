#include <gtest/gtest.h>

#include "platform/scene/runtime.h"

using namespace quellmir::platform;

TEST(Smoke, Builds) {
    Runtime rt;
    auto& o = rt.create("a");
    EXPECT_EQ(rt.find("a"), &o);
}
