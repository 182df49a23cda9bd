/*
 * Checks which calls the advert components make to the page hosting the game. Components are
 * started in a small scene, or their button method is called, and the calls are read from the host
 * page's own record. When a browser backend is attached, what reaches it must equal that record.
 * The last test works on the host page alone, covering its named entries and the limit on its
 * record.
 */
#include <gtest/gtest.h>

#include "hostpage/host_page_components.h"
#include "platform/hostpage/host_page.h"

using namespace quellmir;
using platform::hostpage::Call;
using platform::hostpage::HostPage;

namespace {

// Stands in for a browser page: keeps what reached it.
struct PageSpy : platform::hostpage::Backend {
    // The list belongs to the test and not to the spy, whose ownership passes to the host page.
    std::vector<Call>* seen;
    explicit PageSpy(std::vector<Call>* s) : seen(s) {}
    void call_function(const std::string& n, const std::vector<std::string>& a) override {
        seen->push_back({Call::Kind::Function, n, a});
    }
    void eval_script(const std::string& s) override { seen->push_back({Call::Kind::Script, s, {}}); }
};

template <class T>
std::vector<Call> calls_at_scene_start(bool browser) {
    platform::Runtime rt;
    std::vector<Call> page;
    // The backend goes in before the component is added, so calls made at its start reach the spy
    // as well.
    if (browser) rt.service<HostPage>().set_backend(std::make_unique<PageSpy>(&page));
    rt.create("ads").add<T>();
    rt.tick(1.0 / 60);
    rt.tick(1.0 / 60);  // a start runs once only
    auto& rec = rt.service<HostPage>().record();
    std::vector<Call> recorded(rec.begin(), rec.end());
    if (browser) {
        EXPECT_EQ(page, recorded);
    }
    return recorded;
}

}  // namespace

TEST(HostPageComponents, EachMakesItsCallsOnceAtSceneStartInOrder) {
    using F = Call::Kind;
    for (bool browser : {false, true}) {
        SCOPED_TRACE(browser ? "browser" : "no browser");
        EXPECT_EQ(calls_at_scene_start<onHtml_Ads>(browser),
                  (std::vector<Call>{{F::Function, "onAds", {"on"}}, {F::Function, "onVideoAds", {"onVideo"}}}));
        EXPECT_EQ(calls_at_scene_start<offHtml_Ads>(browser),
                  (std::vector<Call>{{F::Function, "offAds", {"off"}}}));
        EXPECT_EQ(calls_at_scene_start<htmlOpenPopupADS>(browser),
                  (std::vector<Call>{{F::Script, "adinplayAds()", {}}}));
        // This component must make no call at all at scene start.
        EXPECT_TRUE(calls_at_scene_start<ads_popup>(browser).empty());
    }
}

TEST(HostPageComponents, RewardButtonOnlyAsksThePage) {
    platform::Runtime rt;
    auto& reward = rt.create("btn").add<onHtml_Reward>();
    reward.btnOnHtmlReward();
    auto& page = rt.service<HostPage>();
    // Stops the test if nothing was recorded, because front() needs an element.
    ASSERT_EQ(page.record().size(), 1u);
    EXPECT_EQ(page.record().front(), (Call{Call::Kind::Function, "onReward", {"reward"}}));
    EXPECT_FALSE(page.in_browser());
}

TEST(HostPage, EntriesCalledByThePageRunByNameAndTheRecordStaysBounded) {
    HostPage page;
    int ran = 0;
    page.set_entry("videocompleted", [&] { ++ran; });
    EXPECT_TRUE(page.invoke_entry("videocompleted"));
    EXPECT_FALSE(page.invoke_entry("nothing"));
    page.clear_entry("videocompleted");
    EXPECT_FALSE(page.invoke_entry("videocompleted"));
    EXPECT_EQ(ran, 1);
    // More calls than the record holds: the oldest are dropped and s199, the newest, stays at the
    // back.
    for (int i = 0; i < 200; ++i) page.eval_script("s" + std::to_string(i));
    EXPECT_EQ(page.record().size(), HostPage::kRecordSize);
    EXPECT_EQ(page.record().back().name, "s199");
}
