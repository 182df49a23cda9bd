// Whose connection it is: the forwarded address is believed only from a proxy the operator
// named, and then only its rightmost part that no trusted proxy wrote.
#include <gtest/gtest.h>

#include "client_address.h"

namespace quellmir::server_common {
namespace {

TEST(ClientAddress, ForwardedAddressesAreBelievedOnlyFromTrustedProxies) {
    std::string error;
    auto proxies = TrustedProxies::parse("127.0.0.1, ::1,10.0.0.2", error);
    ASSERT_TRUE(proxies) << error;
    struct Case {
        const char* peer;
        const char* forwarded_for;
        const char* client;
    };
    const Case cases[] = {
        {"203.0.113.9", "198.51.100.1", "203.0.113.9"},      // not a proxy: the header is a claim
        {"127.0.0.1", "198.51.100.1", "198.51.100.1"},
        {"127.0.0.1", "", "127.0.0.1"},                      // nothing forwarded
        {"127.0.0.1", "6.6.6.6, 198.51.100.1", "198.51.100.1"},  // the left part is the client's own text
        {"127.0.0.1", "198.51.100.1, 10.0.0.2", "198.51.100.1"},  // through two trusted proxies
        {"127.0.0.1", "10.0.0.2", "127.0.0.1"},              // only proxies: they stand for themselves
        {"127.0.0.1", "1.2.3.4, garbage", "127.0.0.1"},      // unreadable where it matters
        {"127.0.0.1", "garbage, 198.51.100.1", "198.51.100.1"},
        {"127.0.0.1", "198.51.100.1:4567", "198.51.100.1"},
        {"127.0.0.1", "[2001:db8::1]:80", "2001:db8::1"},
        {"127.0.0.1", "::ffff:198.51.100.7", "198.51.100.7"},
        {"::1", "2001:DB8:0:0::1", "2001:db8::1"},
    };
    for (const Case& c : cases)
        EXPECT_EQ(proxies->client_of(c.peer, c.forwarded_for), c.client) << c.peer << " / " << c.forwarded_for;
    EXPECT_FALSE(TrustedProxies::parse("127.0.0.1,proxy.local", error));
    EXPECT_NE(error.find("proxy.local"), std::string::npos) << error;
    auto none = TrustedProxies::parse("", error);
    ASSERT_TRUE(none);
    EXPECT_EQ(none->client_of("127.0.0.1", "198.51.100.1"), "127.0.0.1");
}

TEST(ClientAddress, CountsStopAtTheLimitAndFreeOnRelease) {
    AddressCounts counts;
    EXPECT_TRUE(counts.acquire("a", 2));
    EXPECT_TRUE(counts.acquire("a", 2));
    EXPECT_FALSE(counts.acquire("a", 2));
    EXPECT_TRUE(counts.acquire("b", 2)) << "another address has its own limit";
    counts.release("a");
    EXPECT_TRUE(counts.acquire("a", 2));
    EXPECT_TRUE(counts.acquire("a", 0)) << "0: no limit";
    EXPECT_EQ(counts.count("a"), 3u);
    for (int i = 0; i < 3; ++i) counts.release("a");
    EXPECT_EQ(counts.count("a"), 0u);
}

}  // namespace
}  // namespace quellmir::server_common
