/*
 * Publishes six Lua tables that drive the outside ad and measurement SDKs, with all their state in
 * one global ad_state that zor_ad_modules_open fills and zor_ad_modules_close clears. Secret keys
 * come from application properties when set and non-empty, else from the build's defaults. The
 * banner is made on first show, and each failed load posts a reload with a growing delay through
 * the main-queue poster. A ticket bumped by every load, dismissal and publication lets only the
 * newest posted reload run.
 */
#include "shell/zor_ad_modules.h"

#include <cstdio>
#include <memory>
#include <string>

#include "engine/app/zor_engine.h"
#include "engine/core/zor_system_interface.h"
#include "script/qbind_base.h"

namespace {

// The build's identifiers. The keys among them are only defaults of the
// application properties named in the header.
const char k_attribution_developer_key[] = "Qm3vT8xKp2LwN6rYc9HdJa";
const char k_attribution_store_id[] = "902418761";
const char k_interstitial_app_id[] = "5a1f3c9e7b2d4f6a8c0e1b3d";
const char k_interstitial_signature[] = "9c4e2a7f1b3d5e8a0c6f2b4d7e9a1c3f5b8d0e2a";
const char k_conversion_id[] = "974213685";
const char k_conversion_label[] = "kR7pQ2mXvB9nT4sLw8Z";
const char k_banner_app_id[] = "4f8a2c6e1b9d3f7a5c0e8b2d4a6f1c3e";
const char k_banner_placement_id[] = "b7e1d3f5a9c2e4b6d8f0a1c3e5b7d9f2";
const int k_banner_ad_size = 15;
const char k_offerwall_app_id[] = "6d2f9a4c-1e7b-4c3a-9f5d-8b2e0a7c4d1f";
const char k_offerwall_secret[] = "Zp7Ov9Fv1Us1Fq7Ae4Wg";
const char k_tracking_advertiser_id[] = "18342";
const char k_tracking_conversion_key[] = "e3a9c1f7b5d2e8a4c6f0b3d9e1a7c5f2";

// Reload delays after failed banner loads: the first wait doubles with each further failure and
// never passes the ceiling.
const int64_t k_retry_first_ms = 1000;
const int64_t k_retry_cap_ms = 60000;

// A null string becomes empty text, so the property lookups treat an unset value and an empty
// value alike.
std::string text_of(const zorcstring& s) { return s.is_null() ? std::string() : std::string(s.c_str(), s.get_length()); }

// Receives the banner's reports; three of its four callbacks ignore any banner other than
// g_ads.banner, so reports from a dropped banner change nothing.
class InMobiDelegate : public zor_banner_ad_delegate {
public:
    void banner_did_receive_ad(zor_banner_ad* banner) override;
    void banner_did_fail(zor_banner_ad* banner, const std::string& error_description) override;
    void banner_will_dismiss_screen(zor_banner_ad* banner) override;
    void banner_did_dismiss_screen(zor_banner_ad* banner) override;
};

// Everything the modules keep for a game, from its publication to its end.
struct ad_state {
    zor_ad_sdks sdks;
    // May be null: every use checks it first, and then the build's defaults and null handles
    // apply.
    zor_system_interface* system = nullptr;
    zor_main_queue_post post;
    // These are build defaults; zor_ad_modules_open replaces each one with its application
    // property when that property is set.
    std::string developer_key = k_attribution_developer_key;
    std::string signature = k_interstitial_signature;
    std::string secret = k_offerwall_secret;
    std::string conversion_key = k_tracking_conversion_key;
    // "inmobi": the handles taken at registration, the banner and the
    // interstitial.
    void* view_controller = nullptr;
    void* window = nullptr;
    std::shared_ptr<zor_banner_ad> banner;
    std::shared_ptr<zor_interstitial_ad> interstitial;
    // Failed loads in a row, and the ticket of the one reload that may run:
    // any load or a new banner makes older reloads void.
    int failures = 0;
    uint64_t reload_ticket = 0;
};
// One state for the whole process: a second zor_ad_modules_open overwrites the SDKs, keys and
// banner of the first.
ad_state g_ads;
InMobiDelegate g_inmobi_delegate;

// Returns the system's value for key, or fallback when there is no system or the value is null or
// empty.
std::string property(zor_system_interface* system, const char* key, const char* fallback) {
    if (system) {
        std::string v = text_of(system->get_plist_value(key));
        if (!v.empty()) return v;
    }
    return fallback;
}

// ---------------------------------------------------------------- the tables

int l_appsflyer_start(lua_State*) {
    zor_attribution_sdk* sdk = g_ads.sdks.attribution;
    if (!sdk) return 0;
    sdk->set_developer_key(g_ads.developer_key);
    sdk->set_app_store_id(k_attribution_store_id);
    sdk->set_currency_code("USD");
    sdk->set_use_https(true);
    sdk->track_app_launch();
    return 0;
}

int l_chartboost_start(lua_State*) {
    if (g_ads.sdks.interstitial_network) g_ads.sdks.interstitial_network->start(k_interstitial_app_id, g_ads.signature, nullptr);
    return 0;
}

int l_google_start(lua_State* L) {
    // Reports the value "1.00" as not repeatable; this start function pushes true to the script,
    // even when there is no SDK.
    if (g_ads.sdks.conversion) g_ads.sdks.conversion->report(k_conversion_id, k_conversion_label, "1.00", false);
    return qbind_push_bool(L, true);
}

int l_tapjoy_start(lua_State*) {
    if (g_ads.sdks.offerwall) g_ads.sdks.offerwall->connect(k_offerwall_app_id, g_ads.secret);
    return 0;
}

int l_hasoffer_start(lua_State*) {
    zor_install_tracking_sdk* sdk = g_ads.sdks.install_tracking;
    if (!sdk) return 0;
    sdk->initialize(k_tracking_advertiser_id, g_ads.conversion_key);
    // This platform has no advertising identifier: tracking is off unless the
    // system names one.
    std::string idfa = g_ads.system ? text_of(g_ads.system->get_device_idfa()) : std::string();
    // The tracking flag follows the identifier: an empty identifier is passed with tracking off.
    sdk->set_advertising_id(idfa, !idfa.empty());
    // During the start script the engine is still starting: no session yet.
    if (zor_engine::get_instance()->get_state() == zor_engine::STATE_RUNNING) sdk->measure_session();
    return 0;
}

// Dereferences banner_network without checking it, so callers must test it for null first.
void start_banner_sdk(const std::string& app_id) {
    g_ads.sdks.banner_network->initialize(app_id);
    g_ads.sdks.banner_network->start_session();
}

void load_banner() {
    ++g_ads.reload_ticket;  // a pending reload would only repeat this one
    g_ads.banner->load_ad();
}

int l_inmobi_start(lua_State* L) {
    zor_banner_network_sdk* sdk = g_ads.sdks.banner_network;
    if (!sdk) return qbind_push_bool(L, true);
    sdk->set_log_level(1);
    const int t = lua_type(L, 1);
    // A string or number first argument is the app id, with a number taken as its text; anything
    // else, including no argument, uses the build's default.
    if (t == LUA_TSTRING || t == LUA_TNUMBER) {
        size_t n = 0;
        const char* id = lua_tolstring(L, 1, &n);
        sdk->initialize(std::string(id, n));
    } else {
        sdk->initialize(k_banner_app_id);
    }
    sdk->start_session();
    return qbind_push_bool(L, true);
}

int l_inmobi_show_bannerad(lua_State* L) {
    zor_banner_network_sdk* sdk = g_ads.sdks.banner_network;
    if (!sdk) return qbind_push_bool(L, true);
    // The banner is made once and then reused: later shows only load it again, and a hidden banner
    // returns to view when its next ad arrives.
    if (!g_ads.banner) {
        start_banner_sdk(k_banner_app_id);
        zor_rect frame;
        frame.width = 320;
        frame.height = 50;
        g_ads.banner = sdk->create_banner(frame, k_banner_placement_id, k_banner_ad_size);
        // If the SDK makes no banner the script still gets true, and the next show tries again.
        if (!g_ads.banner) return qbind_push_bool(L, true);
        g_ads.failures = 0;
        g_ads.banner->set_delegate(&g_inmobi_delegate);
        if (g_ads.view_controller) g_ads.banner->add_to_view(g_ads.view_controller);
    }
    load_banner();
    return qbind_push_bool(L, true);
}

int l_inmobi_show_interstitial(lua_State* L) {
    zor_banner_network_sdk* sdk = g_ads.sdks.banner_network;
    // The interstitial is created and loaded on the first call only; later calls change nothing.
    if (sdk && !g_ads.interstitial) {
        start_banner_sdk(k_banner_app_id);
        g_ads.interstitial = sdk->create_interstitial(k_banner_placement_id);
        if (g_ads.interstitial) g_ads.interstitial->load();
    }
    // The interstitial is loaded, never shown.
    return qbind_push_bool(L, false);
}

int l_inmobi_hide_bannerad(lua_State* L) {
    if (!g_ads.banner) return qbind_push_bool(L, false);
    g_ads.banner->remove_from_superview();  // kept for the next show
    return qbind_push_bool(L, true);
}

const luaL_Reg k_appsflyer[] = {{"start", l_appsflyer_start}, {nullptr, nullptr}};
const luaL_Reg k_chartboost[] = {{"start", l_chartboost_start}, {nullptr, nullptr}};
const luaL_Reg k_google[] = {{"start", l_google_start}, {nullptr, nullptr}};
const luaL_Reg k_inmobi[] = {{"start", l_inmobi_start},
                             {"show_bannerad", l_inmobi_show_bannerad},
                             {"show_interstitial", l_inmobi_show_interstitial},
                             {"hide_bannerad", l_inmobi_hide_bannerad},
                             {nullptr, nullptr}};
const luaL_Reg k_tapjoy[] = {{"start", l_tapjoy_start}, {nullptr, nullptr}};
const luaL_Reg k_hasoffer[] = {{"start", l_hasoffer_start}, {nullptr, nullptr}};

// ---------------------------------------------------------------- banner delegate

void InMobiDelegate::banner_did_receive_ad(zor_banner_ad* banner) {
    if (banner != g_ads.banner.get()) return;  // a banner already forgotten
    g_ads.failures = 0;
    if (!g_ads.view_controller) return;
    // With automatic refresh off, new loads come only from show calls and from the failure reloads
    // below.
    banner->set_refresh_interval(-1);
    banner->add_to_view(g_ads.view_controller);
}

// A network that keeps failing is asked again later and later, not at once.
void InMobiDelegate::banner_did_fail(zor_banner_ad* banner, const std::string& error_description) {
    std::fprintf(stderr, "vantrel: banner ad failed: %s\n", error_description.c_str());
    // Every banner's error is logged, but only the current banner gets a reload, and only when a
    // poster exists.
    if (banner != g_ads.banner.get() || !g_ads.post) return;
    ++g_ads.failures;
    // This ticket becomes the newest; a later load_banner, failure, dismissal or publication bumps
    // the counter and voids this reload. For example, the third failure in a row waits 4000 ms.
    const uint64_t ticket = ++g_ads.reload_ticket;
    // The reference is weak, so a pending reload keeps no banner alive after the module resets or
    // closes.
    std::weak_ptr<zor_banner_ad> target = g_ads.banner;
    g_ads.post(zor_ad_banner_retry_delay_ms(g_ads.failures), [ticket, target] {
        std::shared_ptr<zor_banner_ad> b = target.lock();
        // Runs only if the banner still exists, is still the module's banner, and no newer load or
        // reload has started since.
        if (!b || b != g_ads.banner || ticket != g_ads.reload_ticket) return;
        // Calls load_ad directly rather than load_banner, so the ticket stays as it is; if this
        // load fails, that failure posts the next reload.
        b->load_ad();
    });
}

void InMobiDelegate::banner_will_dismiss_screen(zor_banner_ad* banner) {
    if (banner != g_ads.banner.get()) return;
    banner->remove_from_superview();
    // Voids any posted reload before the banner is dropped.
    ++g_ads.reload_ticket;
    // The SDK still holds the banner while it reports; the next show makes a
    // new one.
    g_ads.banner.reset();
}

// Runs for any banner, including one that is no longer current; it needs only the window handle.
void InMobiDelegate::banner_did_dismiss_screen(zor_banner_ad*) {
    if (!g_ads.window) return;
    // Ends editing in the window: the keyboard goes.
    zor_input_interface* input = zor_engine::get_instance()->get_platform_table().input;
    if (input) input->hide_keyboard();
}

}  // namespace

// A count of 1 gives 1000, 2 gives 2000 and 3 gives 4000; a count of 7 doubles up to 64000, so the
// cap of 60000 is returned instead. A count of 0 or less gives 1000. Doubling stops once the cap
// is reached, so a large count cannot overflow.
int64_t zor_ad_banner_retry_delay_ms(int failures) {
    int64_t d = k_retry_first_ms;
    for (int i = 1; i < failures && d < k_retry_cap_ms; ++i) d *= 2;
    return d < k_retry_cap_ms ? d : k_retry_cap_ms;
}

void zor_ad_modules_open(lua_State* L, const zor_ad_sdks& sdks, zor_system_interface* system,
                         zor_main_queue_post post) {
    g_ads.sdks = sdks;
    g_ads.system = system;
    g_ads.post = std::move(post);
    g_ads.developer_key = property(system, ZOR_AD_KEY_ATTRIBUTION_DEVELOPER, k_attribution_developer_key);
    g_ads.signature = property(system, ZOR_AD_KEY_INTERSTITIAL_SIGNATURE, k_interstitial_signature);
    g_ads.secret = property(system, ZOR_AD_KEY_OFFERWALL_SECRET, k_offerwall_secret);
    g_ads.conversion_key = property(system, ZOR_AD_KEY_TRACKING_CONVERSION, k_tracking_conversion_key);
    // A new publication starts the banner module afresh.
    g_ads.banner.reset();
    g_ads.interstitial.reset();
    g_ads.failures = 0;
    ++g_ads.reload_ticket;

    qbind_register_library(L, "appsflyer", k_appsflyer, 0);
    qbind_register_library(L, "chartboost", k_chartboost, 0);
    qbind_register_library(L, "google", k_google, 0);
    // Handles are fetched just before the banner module is registered; without a system both stay
    // null, and banners are then never added to a view.
    g_ads.view_controller = system ? system->get_native_handle("viewcontroller") : nullptr;
    g_ads.window = system ? system->get_native_handle("window") : nullptr;
    qbind_register_library(L, "inmobi", k_inmobi, 0);
    qbind_register_library(L, "tapjoy", k_tapjoy, 0);
    qbind_register_library(L, "hasoffer", k_hasoffer, 0);
}

// A reload still posted finds its banner gone and does nothing.
void zor_ad_modules_close() { g_ads = {}; }

int zor_ad_report_open_url(const zorcstringref& url, const zorcstringref& source) {
    zor_install_tracking_sdk* sdk = g_ads.sdks.install_tracking;
    if (!sdk) return 0;
    // Null data gives empty text; the length is taken as given, so any embedded zero bytes are
    // kept.
    std::string u = url.get_data() ? std::string(url.get_data(), size_t(url.get_length())) : std::string();
    std::string s = source.get_data() ? std::string(source.get_data(), size_t(source.get_length())) : std::string();
    // Text that is no URL (empty, blanks or control bytes) makes none.
    if (u.empty()) return 0;
    // Any space, control byte or DEL rejects the whole URL, so "a b" is not reported.
    for (unsigned char c : u)
        if (c <= 0x20 || c == 0x7f) return 0;
    sdk->report_open_url(u, s);
    return 0;
}
