// Recording stand-ins of the ad and measurement SDKs (zor_ad_sdk.h). Each
// records its calls and answers as the SDK does on a device without network:
// the banner network's loads fail with no fill, nothing else ever answers.
// No identifier leaves the process and no connection is opened.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "shell/zor_ad_sdk.h"
#include "shell/zor_sdk_standin.h"

class zor_attribution_standin : public zor_attribution_sdk {
public:
    void set_developer_key(const std::string& key) override { log.record("set_developer_key", {key}); }
    void set_app_store_id(const std::string& id) override { log.record("set_app_store_id", {id}); }
    void set_currency_code(const std::string& code) override { log.record("set_currency_code", {code}); }
    void set_use_https(bool on) override { log.record("set_use_https", {on ? "true" : "false"}); }
    void track_app_launch() override { log.record("track_app_launch"); }
    zor_sdk_call_log log;
};

class zor_interstitial_network_standin : public zor_interstitial_network_sdk {
public:
    void start(const std::string& app_id, const std::string& app_signature, void* delegate) override {
        log.record("start", {app_id, app_signature, delegate ? "delegate" : "null"});
    }
    zor_sdk_call_log log;
};

class zor_conversion_standin : public zor_conversion_sdk {
public:
    void report(const std::string& conversion_id, const std::string& label, const std::string& value,
                bool repeatable) override {
        log.record("report", {conversion_id, label, value, repeatable ? "true" : "false"});
    }
    zor_sdk_call_log log;
};

class zor_offerwall_standin : public zor_offerwall_sdk {
public:
    void connect(const std::string& app_id, const std::string& secret_key) override {
        log.record("connect", {app_id, secret_key});
    }
    zor_sdk_call_log log;
};

class zor_install_tracking_standin : public zor_install_tracking_sdk {
public:
    void initialize(const std::string& advertiser_id, const std::string& conversion_key) override {
        log.record("initialize", {advertiser_id, conversion_key});
    }
    // Only whether an identifier was given is kept, never the identifier.
    void set_advertising_id(const std::string& id, bool tracking_enabled) override {
        log.record("set_advertising_id", {id.empty() ? "none" : "given", tracking_enabled ? "true" : "false"});
    }
    void measure_session() override { log.record("measure_session"); }
    void report_open_url(const std::string& url, const std::string& source_application) override {
        log.record("report_open_url", {url, source_application});
    }
    zor_sdk_call_log log;
};

class zor_banner_network_standin;

// A banner of the stand-in network. Its calls go to the network's log as
// "banner.op(...)"; the test_ methods play the SDK's reports to the delegate.
class zor_banner_standin : public zor_banner_ad, public std::enable_shared_from_this<zor_banner_standin> {
public:
    zor_banner_standin(zor_banner_network_standin* network, int id) : mpnetwork(network), miid(id) {}
    void set_delegate(zor_banner_ad_delegate* delegate) override;
    void set_refresh_interval(int seconds) override;
    void load_ad() override;
    void add_to_view(void* view_controller) override;
    void remove_from_superview() override;

    int id() const { return miid; }
    bool in_view() const { return mbin_view; }
    int loads() const { return miloads; }
    int refresh_interval() const { return mirefresh; }

    void test_receive_ad();
    void test_fail(const std::string& description);
    // The banner's full-screen view closes: will dismiss, then was dismissed.
    void test_dismiss_screen();

private:
    zor_banner_network_standin* mpnetwork;
    int miid;
    zor_banner_ad_delegate* mpdelegate = nullptr;
    bool mbin_view = false;
    int miloads = 0;
    int mirefresh = 0;
};

class zor_interstitial_standin : public zor_interstitial_ad {
public:
    explicit zor_interstitial_standin(zor_sdk_call_log* log) : mplog(log) {}
    void load() override { mplog->record("interstitial.load"); }

private:
    zor_sdk_call_log* mplog;
};

class zor_banner_network_standin : public zor_banner_network_sdk {
public:
    void set_log_level(int level) override { log.record("set_log_level", {std::to_string(level)}); }
    void initialize(const std::string& app_id) override { log.record("initialize", {app_id}); }
    void start_session() override { log.record("start_session"); }
    std::shared_ptr<zor_banner_ad> create_banner(const zor_rect& frame, const std::string& placement_id,
                                                 int ad_size) override;
    std::shared_ptr<zor_interstitial_ad> create_interstitial(const std::string& placement_id) override;

    // With a poster, every banner load fails later with no fill, as the SDK
    // does without network; without one (the tests) loads wait for test_ calls.
    void set_offline_answers(zor_main_queue_post post) { mpost = std::move(post); }
    const zor_main_queue_post& offline_answers() const { return mpost; }

    // The banners made so far that still exist, oldest first.
    std::vector<std::shared_ptr<zor_banner_standin>> banners() const;

    zor_sdk_call_log log;

private:
    std::vector<std::weak_ptr<zor_banner_standin>> mbanners;
    zor_main_queue_post mpost;
};

// One of each, for the program.
struct zor_ad_standins {
    zor_attribution_standin attribution;
    zor_interstitial_network_standin interstitial_network;
    zor_conversion_standin conversion;
    zor_banner_network_standin banner_network;
    zor_offerwall_standin offerwall;
    zor_install_tracking_standin install_tracking;

    zor_ad_sdks sdks() {
        zor_ad_sdks s;
        s.attribution = &attribution;
        s.interstitial_network = &interstitial_network;
        s.conversion = &conversion;
        s.banner_network = &banner_network;
        s.offerwall = &offerwall;
        s.install_tracking = &install_tracking;
        return s;
    }
};

// The program's stand-ins, made on first use and kept for the process.
zor_ad_standins& zor_ad_standins_shared();
