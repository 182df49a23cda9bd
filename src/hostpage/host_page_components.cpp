/*
 * Turns scene starts and a reward button press into script calls on the host page, through the
 * runtime's HostPage service; no result of those calls is read back.
 */
#include "hostpage/host_page_components.h"

#include "platform/hostpage/host_page.h"

namespace quellmir {

using platform::hostpage::HostPage;

void htmlOpenPopupADS::on_start() { runtime().service<HostPage>().eval_script("adinplayAds()"); }

void offHtml_Ads::on_start() { runtime().service<HostPage>().call_function("offAds", {"off"}); }

void onHtml_Ads::on_start() {
    auto& page = runtime().service<HostPage>();
    page.call_function("onAds", {"on"});
    page.call_function("onVideoAds", {"onVideo"});
}

void onHtml_Reward::btnOnHtmlReward() { runtime().service<HostPage>().call_function("onReward", {"reward"}); }

}  // namespace quellmir
