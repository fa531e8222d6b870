/*
 * Fills the account client's device facts from the app properties and the probes, then turns them
 * into a JSON object whose keys keep their insertion order and whose empty values are left out.
 */
#include "platform/zor_device_table.h"

#include "platform/zor_device_probe.h"

namespace {

// The value of key, or "" when the properties lack it.
std::string prop(const acct_properties& props, const char* key) {
    auto it = props.find(key);
    return it == props.end() ? std::string() : it->second;
}

}  // namespace

acctkit_device_facts acctkit_device_facts::probe(const acct_properties& props) {
    acctkit_device_facts f;
    f.app_build = prop(props, "CFBundleVersion");
    f.app_bundle_id = prop(props, "CFBundleIdentifier");
    f.app_version = prop(props, "CFBundleShortVersionString");
    const acct_probe::locale_facts loc = acct_probe::user_locale();
    f.country = loc.country;
    f.currency_code = loc.currency_code;
    f.currency_symbol = loc.currency_symbol;
    f.language = loc.language;
    f.device_name = acct_probe::host_name();
    // No advertising id on this platform; the vendor-style id is per application.
    f.idfv = acct_probe::vendor_id(f.app_bundle_id.empty() ? std::string("vantrel") : f.app_bundle_id);
    const std::string iface = acct_probe::default_route_interface();
    // With no default route the interface is "", and ipv4_address then answers "".
    f.ip = acct_probe::ipv4_address(iface);
    // The kernel's hardware identifier, as the analytics table reads it.
    f.model = acct_probe::machine();
    // The engine's network type; none leaves the key out.
    f.network = acct_probe::network_state();
    if (f.network == "none") f.network.clear();
    f.system_name = acct_probe::system_name();
    f.system_version = acct_probe::system_version();
    // The result is ignored; the table gets a resolution only when both sides come out positive.
    acct_probe::screen_pixels(f.screen_width, f.screen_height);
    return f;
}

nlohmann::ordered_json acctkit_device_table(const acctkit_device_facts& f) {
    nlohmann::ordered_json t = nlohmann::ordered_json::object();
    auto put = [&t](const char* key, const std::string& v) {
        // Empty strings are skipped, so idfa and the Wi-Fi keys, which probe never fills, never
        // appear.
        if (!v.empty()) t[key] = v;
    };
    put("app_build", f.app_build);
    put("app_bundle_id", f.app_bundle_id);
    put("app_version", f.app_version);
    put("country", f.country);
    put("currency_code", f.currency_code);
    put("currency_symbol", f.currency_symbol);
    put("device_name", f.device_name);
    put("idfa", f.idfa);
    put("idfv", f.idfv);
    put("ip", f.ip);
    put("lanuage", f.language);
    put("model", f.model);
    put("network", f.network);
    if (f.screen_width > 0 && f.screen_height > 0)
        t["resolution"] = std::to_string(f.screen_width) + "x" + std::to_string(f.screen_height);
    put("system_name", f.system_name);
    put("system_version", f.system_version);
    put("wifi_bssid", f.wifi_bssid);
    put("wifi_ssid", f.wifi_ssid);
    return t;
}
