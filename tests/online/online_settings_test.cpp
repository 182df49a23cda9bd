// Region servers from a command line or the environment: a table of good and bad input.
#include <gtest/gtest.h>

#include "online/online_settings.h"

using quellmir::online::OnlineSettings;
using quellmir::online::parse_region_servers;

TEST(OnlineSettings, EveryRegionGoesToTheLocalServerUnlessConfigured) {
    OnlineSettings s;
    // The empty code and the made-up "mars" get the same address as the real regions, so an
    // unknown region is no error here.
    for (const char* region : {"", "eu", "us", "asia", "mars"})
        EXPECT_EQ(s.server_for(region), "ws://127.0.0.1:7350");
    // The parser returns its error, so false means success. The list leaves out "eu", which must
    // keep the default address while the two named regions change.
    ASSERT_FALSE(parse_region_servers("us=ws://10.0.0.2:7350,asia=ws://10.0.0.3:9000", s));
    EXPECT_EQ(s.server_for("eu"), "ws://127.0.0.1:7350");
    EXPECT_EQ(s.server_for("us"), "ws://10.0.0.2:7350");
    EXPECT_EQ(s.server_for("asia"), "ws://10.0.0.3:9000");
}

TEST(OnlineSettings, MalformedRegionServersAreRefusedWholeWithAReason) {
    struct Case {
        const char* name;
        const char* text;
    } cases[] = {
        {"empty", ""},
        {"no equals sign", "eu"},
        {"empty code", "=ws://x"},
        {"empty address", "eu="},
        {"upper-case code", "EU=ws://x"},
        {"space in address", "eu=ws://a b"},
        {"trailing comma", "eu=ws://x,"},
        {"control byte", "eu=ws://x\x01"},
        {"one bad among good", "eu=ws://x,us"},
    };
    for (auto& c : cases) {
        SCOPED_TRACE(c.name);
        OnlineSettings s;
        s.region_servers["eu"] = "ws://kept";
        auto err = parse_region_servers(c.text, s);
        ASSERT_TRUE(err);
        EXPECT_FALSE(err->empty());
        EXPECT_EQ(s.region_servers.size(), 1u) << "nothing half-applied";
        EXPECT_EQ(s.server_for("eu"), "ws://kept");
    }
}
