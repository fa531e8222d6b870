// The script modules of the outside ad and measurement SDKs: "appsflyer"
// (install attribution), "chartboost" (interstitial ads), "google"
// (conversion tracking), "inmobi" (banner and interstitial ads), "tapjoy"
// (offer wall and video ads) and "hasoffer" (install tracking). Each is one
// global table of functions; apart from "inmobi" a module starts its SDK only
// when the script calls its `start`. Main thread only.
#pragma once

#include <cstdint>

#include "lua.h"

#include "engine/core/zorcstring.h"
#include "shell/zor_ad_sdk.h"
#include "shell/zor_sdk_standin.h"

class zor_system_interface;

// The secret keys are application properties under these names; without the
// property the build's own key is used.
#define ZOR_AD_KEY_ATTRIBUTION_DEVELOPER "appsflyer.developer_key"
#define ZOR_AD_KEY_INTERSTITIAL_SIGNATURE "chartboost.app_signature"
#define ZOR_AD_KEY_OFFERWALL_SECRET "tapjoy.secret_key"
#define ZOR_AD_KEY_TRACKING_CONVERSION "hasoffer.conversion_key"

// Publishes the six tables on L in the order above. The SDKs are kept until
// zor_ad_modules_close (a later call replaces them); `system` (may be null) gives the
// "inmobi" module its native handles "viewcontroller" and "window" and the
// keys above; `post` runs the banner's delayed reloads.
void zor_ad_modules_open(lua_State* L, const zor_ad_sdks& sdks, zor_system_interface* system,
                         zor_main_queue_post post);

// The install-tracking module's report of an opened URL; never claims it (0).
int zor_ad_report_open_url(const zorcstringref& url, const zorcstringref& source);

// Lets go of what the modules kept for the game (its platform, main queue,
// keys and ads): at the game's end, so the next game starts as new.
void zor_ad_modules_close();

// How long the banner waits before it loads again after `failures` failed
// loads in a row (1 or more): 1 s, doubling, at most 60 s.
int64_t zor_ad_banner_retry_delay_ms(int failures);
