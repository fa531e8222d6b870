// The device information table that goes into almost every account request:
// text values under fixed keys (the key "lanuage" is spelled so on the wire),
// an absent value leaving its key out.
#pragma once

#include <string>

#include <nlohmann/json.hpp>

#include "platform/zor_service_settings.h"

struct acctkit_device_facts {
    std::string app_build, app_bundle_id, app_version;
    std::string country, currency_code, currency_symbol, language;
    std::string device_name, idfa, idfv, ip, model, network, system_name, system_version;
    std::string wifi_bssid, wifi_ssid;
    int screen_width = 0, screen_height = 0;  // pixels; 0 when there is no screen

    // Probes this machine: the bundle values from app.properties
    // (CFBundleVersion, CFBundleIdentifier, CFBundleShortVersionString).
    static acctkit_device_facts probe(const acct_properties& props);
};

// The table in its key order, leaving out every empty value.
nlohmann::ordered_json acctkit_device_table(const acctkit_device_facts& facts);
