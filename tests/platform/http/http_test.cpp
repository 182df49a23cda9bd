/*
 * Tests URL escaping and the HTTP service, first with a scripted backend and then with the real
 * one against a loopback server. A request is made with get, and its callback runs from a later
 * Runtime tick, never inside get, so each test has to tick before it looks at an answer. The
 * scripted tests count ticks exactly. The network tests keep ticking until the answer is there or
 * a wall-clock limit passes. The default backend is shared by the whole process, while each
 * Runtime has its own Http.
 */
#include <gtest/gtest.h>

#include <chrono>
#include <thread>

#include "platform/http/http.h"
#include "platform/http/loopback_server.h"
#include "platform/http/scripted_backend.h"
#include "platform/http_backend/http_backend.h"
#include "platform/log/log.h"
#include "platform/scene/runtime.h"
#include "platform/url/url.h"

using namespace quellmir::platform;
using quellmir::testing::LoopbackServer;
using Clock = std::chrono::steady_clock;

TEST(Url, EncodeTable) {
    struct Case {
        const char* in;
        const char* out;
    };
    const Case cases[] = {
        {"", ""},
        {"Bob", "Bob"},
        {"a b", "a+b"},
        {"Tom & Jerry", "Tom+%26+Jerry"},
        {"-_.~", "-_.~"},
        {"a+b=c/d?e#f%", "a%2Bb%3Dc%2Fd%3Fe%23f%25"},
        {"\t\n", "%09%0A"},
        {"\xc3\xbc", "%C3%BC"},  // UTF-8 bytes, one escape each
        {"\xe0\xb9\x84\xe0\xb8\xa1", "%E0%B9%84%E0%B8%A1"},
    };
    // Each row is checked both ways. A space becomes "+", so a real plus has to become %2B, or
    // decoding would turn it into a space.
    for (const Case& c : cases) {
        EXPECT_EQ(http::url_encode(c.in), c.out) << c.in;
        EXPECT_EQ(http::url_decode(c.out), std::string(c.in)) << c.out;
    }
}

TEST(Url, DecodeRejectsBrokenEscapes) {
    // A percent sign needs two hex digits after it. Anything else yields an empty optional, not a
    // partly decoded text.
    for (const char* bad : {"%", "%4", "a%zz", "%g0", "abc%"}) EXPECT_FALSE(http::url_decode(bad)) << bad;
    EXPECT_EQ(http::url_decode("%41%62"), std::string("Ab"));
}

namespace {

struct ScriptedFixture : ::testing::Test {
    Runtime rt;
    http::ScriptedBackend* backend = nullptr;
    http::Http* h = nullptr;
    void SetUp() override {
        auto b = std::make_unique<http::ScriptedBackend>();
        // The raw pointer is taken before the move. Http owns the backend from then on, and the
        // test keeps this pointer only to steer it.
        backend = b.get();
        h = &rt.install(std::make_unique<http::Http>(std::move(b)));
    }
};

}  // namespace

TEST_F(ScriptedFixture, AnswersArriveInALaterTickNeverInsideGet) {
    backend->responder = [](const std::string& url) { return http::Response::ok("body of " + url); };
    std::vector<std::string> got;
    h->get("a", [&](const http::Response& r) { got.push_back(r.text); });
    EXPECT_TRUE(got.empty());
    // A request counts as in flight from the call to get until its answer has been delivered.
    EXPECT_EQ(h->in_flight(), 1u);
    rt.tick(0.016);
    ASSERT_EQ(got.size(), 1u);
    EXPECT_EQ(got[0], "body of a");
    EXPECT_EQ(h->in_flight(), 0u);
}

TEST_F(ScriptedFixture, HeldRequestsFinishInOrderAndChainedRequestsWaitATick) {
    std::vector<std::string> got;
    h->get("first", [&](const http::Response& r) {
        got.push_back("first:" + std::to_string(r.error));
        h->get("second", [&](const http::Response& r2) { got.push_back("second:" + r2.text); });
    });
    // No responder is set, so this tick leaves the request pending in the backend until
    // finish_next answers it.
    rt.tick(0.016);
    EXPECT_EQ(backend->pending(), 1u);
    EXPECT_TRUE(backend->finish_next(http::Response::fail("boom")));
    // With nothing left to finish, finish_next reports false.
    EXPECT_FALSE(backend->finish_next(http::Response::ok("")));
    // This tick delivers the failure, and the callback asks for "second" while it runs. That new
    // request must not be answered in the same tick, so only "first:1" is there; the 1 is the
    // error flag printed as a number.
    rt.tick(0.016);
    ASSERT_EQ(got, std::vector<std::string>{"first:1"});
    // The responder is set after "second" was asked for and still answers it in the next tick.
    backend->responder = [](const std::string&) { return http::Response::ok("x"); };
    rt.tick(0.016);
    EXPECT_EQ(got, (std::vector<std::string>{"first:1", "second:x"}));
    EXPECT_EQ(backend->urls(), (std::vector<std::string>{"first", "second"}));
}

namespace {

// Ticks until `done` holds or the wall-clock limit passes (generous: a busy machine is slow,
// and only a fault should reach it).
template <class F>
bool tick_until(Runtime& rt, F done, double limit_s = 30) {
    auto end = Clock::now() + std::chrono::duration<double>(limit_s);
    // The condition is tested before the clock, so a result that has already arrived counts even
    // when the limit has just passed.
    while (!done()) {
        if (Clock::now() > end) return false;
        rt.tick(0.016);
        // The 0.016 given to tick is game time and passes at once. The short sleep gives the
        // network and the server thread real time to work.
        std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    return true;
}

// The HTTP a client has once it installed its platform's backend.
http::Http& curl_http(Runtime& rt) {
    // Install before asking for the service, so that the Http made on first use finds a backend.
    http::install_platform_backend();
    return rt.service<http::Http>();
}

}  // namespace

// A program that never installed a backend (a game library used on its own, a client that
// forgot) gets failures that say why, delivered like any answer, instead of requests that
// silently never end.
TEST(NoBackend, RequestsFailWithAClearErrorInALaterTick) {
    // Other tests install the platform backend for the whole process, so it is cleared here to
    // make the result independent of test order.
    http::set_default_backend({});
    log::Capture cap;
    Runtime rt;
    auto& h = rt.service<http::Http>();
    std::vector<http::Response> got;
    h.get("127.0.0.1:1/a", [&](const http::Response& r) { got.push_back(r); });
    h.get("127.0.0.1:1/b", [&](const http::Response& r) { got.push_back(r); });
    EXPECT_TRUE(got.empty()) << "never inside get";
    rt.tick(0.016);
    ASSERT_EQ(got.size(), 2u);
    for (const auto& r : got) {
        EXPECT_TRUE(r.error);
        EXPECT_EQ(r.status, 0);
        EXPECT_EQ(r.error_text, http::kNoBackendError);
    }
    EXPECT_EQ(h.in_flight(), 0u);
    size_t told = 0;
    // find gives a true or false that adds 1 or 0, so `told` is the number of matching lines.
    for (const auto& l : cap.lines())
        told += l.text.find("no HTTP backend is installed") != std::string::npos;
    EXPECT_EQ(told, 1u) << "said once, not per request";

    // Installing the backend later serves the next Http made.
    LoopbackServer server([](const std::string&) { return LoopbackServer::Answer{200, "up"}; });
    // A new Runtime is needed because `h` was made while no backend was installed.
    Runtime later;
    auto& real = curl_http(later);
    std::optional<http::Response> answer;
    real.get(server.base() + "/x", [&](const http::Response& r) { answer = r; });
    ASSERT_TRUE(tick_until(later, [&] { return answer.has_value(); }));
    EXPECT_FALSE(answer->error) << answer->error_text;
    EXPECT_EQ(answer->text, "up");
}

TEST(CurlBackend, StatusBodyAndFailures) {
    // The handler sees the target with its query string, so the 200 answer also proves that "?x=1"
    // arrived unchanged.
    LoopbackServer server([](const std::string& target) {
        if (target == "/ok?x=1") return LoopbackServer::Answer{200, "a\t10\tu1\n"};
        if (target == "/big") return LoopbackServer::Answer{200, std::string(5000, 'x')};
        return LoopbackServer::Answer{404, "not here"};
    });
    Runtime rt;
    auto& h = curl_http(rt);
    // The limit lies below the 5000 bytes of "/big", which must therefore end as an error and not
    // as a cut-off body.
    h.options.max_body_bytes = 4096;

    struct Case {
        std::string url;
        bool error;
        int status;
        std::string text;
    };
    // No scheme on purpose: base addresses are configured without one.
    const std::vector<Case> cases = {
        {server.base() + "/ok?x=1", false, 200, "a\t10\tu1\n"},
        {"http://" + server.base() + "/ok?x=1", false, 200, "a\t10\tu1\n"},
        {server.base() + "/missing", true, 404, "not here"},
        {server.base() + "/big", true, 0, ""},
    };
    // The 404 row shows that an HTTP error status counts as an error but keeps its status and
    // body.
    for (const Case& c : cases) {
        std::optional<http::Response> got;
        h.get(c.url, [&](const http::Response& r) { got = r; });
        ASSERT_TRUE(tick_until(rt, [&] { return got.has_value(); })) << c.url;
        EXPECT_EQ(got->error, c.error) << c.url;
        // A status of 0 or an empty text in the table means that the value is not checked, as for
        // "/big".
        if (c.status) {
            EXPECT_EQ(got->status, c.status) << c.url;
        }
        if (!c.text.empty()) {
            EXPECT_EQ(got->text, c.text) << c.url;
        }
        if (c.error) {
            EXPECT_FALSE(got->error_text.empty()) << c.url;
        }
    }
}

TEST(CurlBackend, RefusedConnectionAndDisallowedSchemeFail) {
    int closed_port;
    {
        // The server lives just long enough to be given a free port. Once it is gone nobody
        // listens there, so a connection should be refused.
        LoopbackServer s([](const std::string&) { return LoopbackServer::Answer{}; });
        closed_port = s.port();
    }
    Runtime rt;
    auto& h = curl_http(rt);
    for (std::string url :
         {"127.0.0.1:" + std::to_string(closed_port) + "/x", std::string("file:///etc/hostname")}) {
        std::optional<http::Response> got;
        h.get(url, [&](const http::Response& r) { got = r; });
        ASSERT_TRUE(tick_until(rt, [&] { return got.has_value(); })) << url;
        EXPECT_TRUE(got->error) << url;
        // For the file address, an empty text shows that no file content came through.
        EXPECT_TRUE(got->text.empty()) << url;
    }
}

TEST(CurlBackend, ASilentServerTimesOutWithoutHoldingUpOtherRequests) {
    LoopbackServer server([](const std::string& target) {
        if (target == "/hang") return LoopbackServer::Answer{0, "", true};
        return LoopbackServer::Answer{200, "fast"};
    });
    Runtime rt;
    auto& h = curl_http(rt);
    h.options.timeout_s = 0.4;
    std::optional<http::Response> slow, fast;
    auto t0 = Clock::now();
    h.get(server.base() + "/hang", [&](const http::Response& r) { slow = r; });
    // Later requests wait far longer: the silent one must keep the timeout it was made with.
    h.options.timeout_s = 120;
    ASSERT_TRUE(tick_until(rt, [&] { return slow.has_value(); }));
    double waited = std::chrono::duration<double>(Clock::now() - t0).count();
    EXPECT_TRUE(slow->error);
    // The lower bound leaves a little slack below the 0.4 s timeout. The upper one is far below
    // 120, so a request that wrongly picked up the later setting would fail here.
    EXPECT_GE(waited, 0.35);
    EXPECT_LT(waited, 30.0);
    // The test server answers one connection at a time, so ask it again once the hang is held.
    h.get(server.base() + "/fast", [&](const http::Response& r) { fast = r; });
    ASSERT_TRUE(tick_until(rt, [&] { return fast.has_value(); }));
    EXPECT_FALSE(fast->error);
}

TEST(CurlBackend, DestroyingTheServiceWithARequestInFlightIsSafe) {
    // The server and the flag are declared outside the inner block, so the connection is still
    // held open, and `called` still exists, while the Runtime is torn down.
    LoopbackServer server([](const std::string&) { return LoopbackServer::Answer{0, "", true}; });
    bool called = false;
    {
        Runtime rt;
        auto& h = curl_http(rt);
        h.get(server.base() + "/hang", [&](const http::Response&) { called = true; });
        // Waiting until the server has recorded the target makes sure that the request is really
        // under way when the Runtime is destroyed.
        ASSERT_TRUE(tick_until(rt, [&] { return !server.targets().empty(); })) << "the request never arrived";
    }
    EXPECT_FALSE(called);
}
