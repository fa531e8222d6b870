// The outside advertising and measurement SDKs, each reduced to the calls the
// script modules "appsflyer", "chartboost", "google", "inmobi", "tapjoy" and
// "hasoffer" make of it. The program runs them on the recording stand-ins of
// zor_ad_sdk_standin.h.
#pragma once

#include <memory>
#include <string>

#include "engine/core/zor_math.h"

// Install attribution: the shared tracker.
class zor_attribution_sdk {
public:
    virtual ~zor_attribution_sdk() {}
    virtual void set_developer_key(const std::string& key) = 0;
    virtual void set_app_store_id(const std::string& id) = 0;
    virtual void set_currency_code(const std::string& code) = 0;
    virtual void set_use_https(bool on) = 0;
    virtual void track_app_launch() = 0;
};

// Interstitial ad network.
class zor_interstitial_network_sdk {
public:
    virtual ~zor_interstitial_network_sdk() {}
    // Starts the SDK; a null delegate is the only one this program passes.
    virtual void start(const std::string& app_id, const std::string& app_signature, void* delegate) = 0;
};

// Conversion tracking.
class zor_conversion_sdk {
public:
    virtual ~zor_conversion_sdk() {}
    virtual void report(const std::string& conversion_id, const std::string& label, const std::string& value,
                        bool repeatable) = 0;
};

// Offer-wall and video ad network.
class zor_offerwall_sdk {
public:
    virtual ~zor_offerwall_sdk() {}
    // No options are ever passed.
    virtual void connect(const std::string& app_id, const std::string& secret_key) = 0;
};

// Install tracking.
class zor_install_tracking_sdk {
public:
    virtual ~zor_install_tracking_sdk() {}
    virtual void initialize(const std::string& advertiser_id, const std::string& conversion_key) = 0;
    virtual void set_advertising_id(const std::string& id, bool tracking_enabled) = 0;
    virtual void measure_session() = 0;
    virtual void report_open_url(const std::string& url, const std::string& source_application) = 0;
};

class zor_banner_ad;

// What a banner reports to its delegate; the banner is the one reporting.
class zor_banner_ad_delegate {
public:
    virtual ~zor_banner_ad_delegate() {}
    virtual void banner_did_receive_ad(zor_banner_ad* banner) = 0;
    virtual void banner_did_fail(zor_banner_ad* banner, const std::string& error_description) = 0;
    virtual void banner_will_dismiss_screen(zor_banner_ad* banner) = 0;
    virtual void banner_did_dismiss_screen(zor_banner_ad* banner) = 0;
};

// A banner view of the banner and interstitial network.
class zor_banner_ad {
public:
    virtual ~zor_banner_ad() {}
    virtual void set_delegate(zor_banner_ad_delegate* delegate) = 0;
    // Seconds; -1 switches automatic refresh off.
    virtual void set_refresh_interval(int seconds) = 0;
    virtual void load_ad() = 0;
    // Adds the banner to the view of the view controller (a native handle).
    virtual void add_to_view(void* view_controller) = 0;
    virtual void remove_from_superview() = 0;
};

class zor_interstitial_ad {
public:
    virtual ~zor_interstitial_ad() {}
    virtual void load() = 0;
};

// Banner and interstitial ad network.
class zor_banner_network_sdk {
public:
    virtual ~zor_banner_network_sdk() {}
    virtual void set_log_level(int level) = 0;
    virtual void initialize(const std::string& app_id) = 0;
    // Starts the SDK's analytics session by hand.
    virtual void start_session() = 0;
    virtual std::shared_ptr<zor_banner_ad> create_banner(const zor_rect& frame, const std::string& placement_id,
                                                         int ad_size) = 0;
    virtual std::shared_ptr<zor_interstitial_ad> create_interstitial(const std::string& placement_id) = 0;
};

// The six SDKs the modules use (none may be null).
struct zor_ad_sdks {
    zor_attribution_sdk* attribution = nullptr;
    zor_interstitial_network_sdk* interstitial_network = nullptr;
    zor_conversion_sdk* conversion = nullptr;
    zor_banner_network_sdk* banner_network = nullptr;
    zor_offerwall_sdk* offerwall = nullptr;
    zor_install_tracking_sdk* install_tracking = nullptr;
};
