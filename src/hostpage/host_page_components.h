#pragma once
// Scene components that ask the host page for adverts and rewards. Placing one in a scene is
// the authored choice of when the page shows or hides its adverts.
#include "platform/scene/runtime.h"

namespace quellmir {

// Opens the page's popup advert when its scene starts.
class htmlOpenPopupADS : public platform::Component {
public:
    void on_start() override;
};

// Switches the page's adverts off when its scene starts.
class offHtml_Ads : public platform::Component {
public:
    void on_start() override;
};

// Switches the page's adverts and video adverts on when its scene starts.
class onHtml_Ads : public platform::Component {
public:
    void on_start() override;
};

// Bound to a reward button: asks the page for a rewarded video.
class onHtml_Reward : public platform::Component {
public:
    void btnOnHtmlReward();
};

// Advert placeholders kept for the scenes that hold them; they do nothing.
class ads_banner : public platform::Component {
public:
    void RequestBanner() {}
};
class ads_loading : public platform::Component {};
class ads_popup : public platform::Component {
public:
    void showAds() {}
};

}  // namespace quellmir
