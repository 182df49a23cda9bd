// What the browser build takes from its page: the platform from real user agents, and the
// settings in the address, good and bad.
#include <gtest/gtest.h>

#include "app/web/page_settings.h"

using namespace quellmir::app::web;

// Checks how facts about a browser page, such as its user agent, pointers, query string, scheme
// and host, become settings. The helpers platform_from_user_agent, parse_query and touch_only_page
// are tried on their own, and page_settings is tried as the whole that takes the address, agent
// and host together. A bad value in the address adds an entry to errors and leaves the default in
// force, so the tests look at both the error and the value that was kept.
TEST(PageSettings, PlatformFromTheUserAgent) {
    struct Case {
        const char* name;
        const char* ua;
        int touch_points;
        PagePlatform want;
    } cases[] = {
        {"Android phone",
         "Mozilla/5.0 (Linux; Android 14; Pixel 8) AppleWebKit/537.36 (KHTML, like Gecko) Chrome/124.0 "
         "Mobile "
         "Safari/537.36",
         5, PagePlatform::Android},
        {"Android tablet, desktop-looking",
         "Mozilla/5.0 (Linux; Android 13; SM-X710) AppleWebKit/537.36 Chrome/124.0", 10,
         PagePlatform::Android},
        {"iPhone",
         "Mozilla/5.0 (iPhone; CPU iPhone OS 17_4 like Mac OS X) AppleWebKit/605.1.15 Mobile/15E148", 5,
         PagePlatform::IOS},
        {"old iPad", "Mozilla/5.0 (iPad; CPU OS 12_2 like Mac OS X) AppleWebKit/605.1.15 Mobile/15E148", 5,
         PagePlatform::IOS},
        {"iPad posing as a Mac",
         "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 Version/17.4", 5,
         PagePlatform::IOS},
        {"Mac", "Mozilla/5.0 (Macintosh; Intel Mac OS X 10_15_7) AppleWebKit/605.1.15 Version/17.4", 0,
         PagePlatform::Desktop},
        {"Linux desktop", "Mozilla/5.0 (X11; Linux x86_64) AppleWebKit/537.36 Chrome/124.0 Safari/537.36", 0,
         PagePlatform::Desktop},
        {"Windows touch laptop", "Mozilla/5.0 (Windows NT 10.0; Win64; x64) Chrome/124.0", 10,
         PagePlatform::Desktop},
        {"headless Chromium", "Mozilla/5.0 (X11; Linux x86_64) HeadlessChrome/156.0.0.0 Safari/537.36", 0,
         PagePlatform::Desktop},
        {"empty", "", 0, PagePlatform::Desktop},
    };
    // Touch points settle the case where two agents are alike: the same Macintosh string is IOS
    // with 5 and Desktop with 0. They don't decide alone, as the Windows laptop with 10 stays
    // Desktop.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(platform_from_user_agent(c.ua, c.touch_points), c.want);
    }
}

TEST(PageSettings, QueryIsDecodedAndTheLastValueWins) {
    // One string carries many edge cases: a repeated key, an empty pair between two ampersands, a
    // key without a value, broken escapes, a pair without a key, and a fragment.
    auto q = parse_query("?a=1&b=x%20y+z&&c&a=2&bad=%zz%4&=nokey&u=%E0%B8%81#frag=9");
    EXPECT_EQ(q["a"], "2");
    // Both %20 and + decode to a space.
    EXPECT_EQ(q["b"], "x y z");
    EXPECT_EQ(q["c"], "");
    EXPECT_EQ(q["bad"], "%zz%4") << "a malformed escape stays as written";
    // The three escapes become three raw bytes, which together are one UTF-8 character.
    EXPECT_EQ(q["u"], "\xE0\xB8\x81");
    EXPECT_EQ(q.count(""), 0u);
    EXPECT_EQ(q.count("frag"), 0u) << "the fragment is not part of the query";
    EXPECT_TRUE(parse_query("").empty());
    EXPECT_TRUE(parse_query("?").empty());
}

TEST(PageSettings, APageWithOnlyFingersIsATouchDevice) {
    struct Case {
        const char* name;
        int touch_points;
        bool coarse, any_fine, want;
    } cases[] = {
        {"phone with a desktop user agent", 5, true, false, true},
        {"laptop with a touch screen", 10, false, true, false},
        {"tablet with a mouse attached", 5, true, true, false},
        {"desktop", 0, false, true, false},
        {"no pointer at all", 0, false, false, false},
    };
    // The answer is yes just when there are touch points, the coarse flag is set and no fine
    // pointer exists. The tablet with a mouse fails on the last condition alone.
    for (const auto& c : cases) EXPECT_EQ(touch_only_page(c.touch_points, c.coarse, c.any_fine), c.want) << c.name;
    // Five touch points on a Linux agent don't make a phone by themselves; touch_only has to be
    // set on the result afterwards.
    auto s = page_settings("", "Mozilla/5.0 (X11; Linux x86_64)", 5, "http", "127.0.0.1");
    EXPECT_FALSE(s.phone());
    s.touch_only = true;
    EXPECT_TRUE(s.phone());
    s.touch = false;  // the page's touch=0 still wins
    EXPECT_FALSE(s.phone());
}

// An explicit touch setting beats the platform in both directions, and a key without a value
// counts as on.
TEST(PageSettings, TouchIsForcedEitherWayOrFollowsThePlatform) {
    const char* android = "Mozilla/5.0 (Linux; Android 14) Mobile";
    const char* linux_ua = "Mozilla/5.0 (X11; Linux x86_64)";
    struct Case {
        const char* name;
        const char* search;
        const char* ua;
        bool phone;
        size_t errors;
    } cases[] = {
        {"desktop", "", linux_ua, false, 0},
        {"android", "", android, true, 0},
        {"forced on a desktop", "?touch=1", linux_ua, true, 0},
        {"bare flag", "?touch", linux_ua, true, 0},
        {"forced off on a phone", "?touch=0", android, false, 0},
        {"bad value keeps the platform's choice", "?touch=yes", android, true, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // With zero touch points the platform rests on the agent string alone.
        auto s = page_settings(c.search, c.ua, 0, "http", "127.0.0.1");
        EXPECT_EQ(s.phone(), c.phone);
        // For touch=yes the error count is 1 and phone() stays true, because the Android agent
        // still decides.
        EXPECT_EQ(s.errors.size(), c.errors);
    }
}

TEST(PageSettings, RoomServerDefaultsToThePagesHost) {
    // Both addresses reuse the page's host, with port 7350 for the rooms and 8081 for the
    // leaderboard.
    auto lan = page_settings("", "", 0, "http", "192.168.1.20");
    EXPECT_EQ(lan.online.default_server, "ws://192.168.1.20:7350");
    EXPECT_EQ(lan.leaderboard, "http://192.168.1.20:8081");
    // An https page gets wss and https addresses, since browsers block plain connections from a
    // secure page.
    auto tls = page_settings("", "", 0, "https", "play.example");
    EXPECT_EQ(tls.online.default_server, "wss://play.example:7350");
    EXPECT_EQ(tls.leaderboard, "https://play.example:8081");
    // The brackets of an IPv6 host must stay, or the port's colon could not be told from the
    // address.
    EXPECT_EQ(page_settings("", "", 0, "http", "[::1]").online.default_server, "ws://[::1]:7350");
    EXPECT_EQ(page_settings("", "", 0, "file", "").online.default_server, "ws://127.0.0.1:7350")
        << "a page opened from a file has no host";
    // A host with a space, a quote or angle brackets is not put into an address; the loopback
    // default is used instead.
    EXPECT_EQ(page_settings("", "", 0, "http", "a b\"<x>").online.default_server, "ws://127.0.0.1:7350");
}

TEST(PageSettings, AddressSettingsApplyAndBadOnesAreReportedAndIgnored) {
    // The region-servers value holds an equals sign of its own, so a key ends at the first one.
    // The unrelated utm_source key is passed over without an error.
    auto s = page_settings(
        "?server=ws://10.0.0.5:9000&auto-join=1&region-servers=us=ws://10.0.0.6:7350"
        "&leaderboard=http://10.0.0.7:8081&leaderboard-key=s3cret&seed=3&utm_source=news",
        "", 0, "http", "127.0.0.1");
    EXPECT_TRUE(s.errors.empty());
    // No entry exists for eu, so server_for falls back to the general server, while us gets its
    // own.
    EXPECT_EQ(s.online.server_for("eu"), "ws://10.0.0.5:9000");
    EXPECT_EQ(s.online.server_for("us"), "ws://10.0.0.6:7350");
    EXPECT_TRUE(s.online.auto_join);
    EXPECT_EQ(s.leaderboard, "http://10.0.0.7:8081");
    EXPECT_EQ(s.leaderboard_key.value_or(""), "s3cret");
    EXPECT_EQ(s.seed.value_or(0), 3u);

    // Each of the five values is wrong in its own way: a scheme that is not a web socket, a region
    // without an address, a script in place of a web address, an empty key and a negative seed.
    auto bad = page_settings(
        "?server=http://x&region-servers=eu&leaderboard=javascript:alert(1)&leaderboard-key=&seed=-1", "", 0, "http",
        "10.1.1.1");
    EXPECT_EQ(bad.errors.size(), 5u);
    EXPECT_FALSE(bad.seed);
    // With the bad values dropped, the addresses come from the page's host again.
    EXPECT_EQ(bad.online.default_server, "ws://10.1.1.1:7350");
    EXPECT_TRUE(bad.online.region_servers.empty());
    EXPECT_EQ(bad.leaderboard, "http://10.1.1.1:8081");
    EXPECT_FALSE(bad.leaderboard_key);
    EXPECT_FALSE(bad.online.auto_join);
}

TEST(PageSettings, TheAutomationsBotAndNameAreCheckedLikeFlags) {
    // The escape is decoded before the name is checked, so %20 arrives as a plain space.
    auto s = page_settings("?bot=gather&name=Ana%20B", "", 0, "http", "h");
    EXPECT_TRUE(s.errors.empty());
    EXPECT_EQ(s.bot.value_or(""), "gather");
    EXPECT_EQ(s.name.value_or(""), "Ana B");
    struct Case {
        const char* query;
        const char* error;
    } cases[] = {
        {"?bot=dance", "bot: 'dance' is not a bot mode"},
        {"?bot=", "bot: '' is not a bot mode"},
        {"?name=", "name: '' is empty"},
        {"?name=a%0Ab", "has control characters"},
        {"?name=aaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaaa", "too long"},  // 65 bytes
    };
    for (const Case& c : cases) {
        auto bad = page_settings(c.query, "", 0, "http", "h");
        // The next line reads errors[0], so the count has to hold before going on.
        ASSERT_EQ(bad.errors.size(), 1u) << c.query;
        // The expected text is searched for within the message, which may say more around it.
        EXPECT_NE(bad.errors[0].find(c.error), std::string::npos) << c.query << ": " << bad.errors[0];
        // A refused value must leave the setting empty as well as raise an error.
        EXPECT_FALSE(bad.bot || bad.name) << c.query;
    }
    // The limit includes 64: this name passes, while the table's last one, a byte longer, is
    // refused.
    EXPECT_TRUE(page_settings(("?name=" + std::string(64, 'a')).c_str(), "", 0, "http", "h").name) << "64 bytes";
}
