#include "shell/zor_ad_sdk_standin.h"

#include <cstdio>

namespace {

// Formats a frame coordinate with %g, so 320 is logged as "320" and 0.5 as "0.5".
std::string num(float v) {
    char buf[32];
    std::snprintf(buf, sizeof buf, "%g", double(v));
    return buf;
}

// The SDK's description of a load that found no network.
const char k_offline_error[] = "The Internet connection appears to be offline.";

}  // namespace

void zor_banner_standin::set_delegate(zor_banner_ad_delegate* delegate) {
    mpdelegate = delegate;
    mpnetwork->log.record("banner.set_delegate", {std::to_string(miid), delegate ? "delegate" : "null"});
}

void zor_banner_standin::set_refresh_interval(int seconds) {
    mirefresh = seconds;
    mpnetwork->log.record("banner.set_refresh_interval", {std::to_string(miid), std::to_string(seconds)});
}

void zor_banner_standin::load_ad() {
    ++miloads;
    mpnetwork->log.record("banner.load_ad", {std::to_string(miid)});
    const zor_main_queue_post& post = mpnetwork->offline_answers();
    if (!post) return;
    // The failure arrives later through the poster, never inside load_ad, and the weak reference
    // lets a banner released in the meantime miss it.
    std::weak_ptr<zor_banner_standin> self = shared_from_this();
    post(0, [self] {
        if (auto b = self.lock()) b->test_fail(k_offline_error);
    });
}

void zor_banner_standin::add_to_view(void* view_controller) {
    if (!view_controller) return;  // no view to add to
    mbin_view = true;
    mpnetwork->log.record("banner.add_to_view", {std::to_string(miid)});
}

void zor_banner_standin::remove_from_superview() {
    mbin_view = false;
    mpnetwork->log.record("banner.remove_from_superview", {std::to_string(miid)});
}

// Each report holds the banner for its length: a delegate may drop its last
// reference inside it.
void zor_banner_standin::test_receive_ad() {
    auto hold = shared_from_this();
    if (mpdelegate) mpdelegate->banner_did_receive_ad(this);
}

void zor_banner_standin::test_fail(const std::string& description) {
    auto hold = shared_from_this();
    if (mpdelegate) mpdelegate->banner_did_fail(this, description);
}

void zor_banner_standin::test_dismiss_screen() {
    auto hold = shared_from_this();
    if (mpdelegate) mpdelegate->banner_will_dismiss_screen(this);
    if (mpdelegate) mpdelegate->banner_did_dismiss_screen(this);
}

std::shared_ptr<zor_banner_ad> zor_banner_network_standin::create_banner(const zor_rect& frame,
                                                                         const std::string& placement_id,
                                                                         int ad_size) {
    // Ids count every banner ever made, including destroyed ones: the third creation gets 3 even
    // if the first two are gone.
    const int id = int(mbanners.size()) + 1;
    log.record("create_banner", {num(frame.x), num(frame.y), num(frame.width), num(frame.height), placement_id,
                                 std::to_string(ad_size)});
    auto b = std::make_shared<zor_banner_standin>(this, id);
    // Only a weak reference is kept, so the network never keeps a banner alive.
    mbanners.push_back(b);
    return b;
}

std::shared_ptr<zor_interstitial_ad> zor_banner_network_standin::create_interstitial(const std::string& placement_id) {
    log.record("create_interstitial", {placement_id});
    return std::make_shared<zor_interstitial_standin>(&log);
}

std::vector<std::shared_ptr<zor_banner_standin>> zor_banner_network_standin::banners() const {
    std::vector<std::shared_ptr<zor_banner_standin>> out;
    for (const auto& w : mbanners)
        if (auto b = w.lock()) out.push_back(b);
    return out;
}

zor_ad_standins& zor_ad_standins_shared() {
    static zor_ad_standins* s = new zor_ad_standins();
    return *s;
}
