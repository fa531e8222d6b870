/*
 * Builds the service settings from a parsed properties map and a lookup of environment variables.
 * Each entry of the row table ties one settings member to its property key and its variable, and a
 * single loop fills every URL through it. The variable wins when it is non-empty, every value is
 * trimmed, and each URL must pass acct_url_allowed or it stays empty with a log line. The timeout
 * is read as seconds and stored as milliseconds, and acct_settings::load only adapts a map to the
 * lookup that load_with takes.
 */
#include "platform/zor_service_settings.h"

#include <cmath>
#include <cstdlib>
#include <fstream>
#include <functional>

#include "engine/core/zor_trim.h"
#include "platform/zor_service_http.h"
#include "platform/zor_service_log.h"

namespace {

struct row {
    // A pointer to member, so `s.*r.field` writes the right string for each row.
    std::string acct_settings::*field;
    const char* property;
    const char* variable;
    bool trailing_slash;
};

const row k_rows[] = {
    {&acct_settings::account_url, "AccountServiceURL", "VANTREL_ACCOUNT_URL", true},
    {&acct_settings::analytics_url, "AnalyticsServiceURL", "VANTREL_ANALYTICS_URL", false},
    {&acct_settings::resource_host_url, "ResourceHostURL", "VANTREL_RESOURCE_HOST_URL", false},
    {&acct_settings::usercenter_web_url, "UserCenterWebURL", "VANTREL_USERCENTER_WEB_URL", false},
    {&acct_settings::shop_web_url, "ShopWebURL", "VANTREL_SHOP_WEB_URL", false},
    {&acct_settings::strategy_web_url, "StrategyWebURL", "VANTREL_STRATEGY_WEB_URL", false},
    {&acct_settings::crash_upload_url, "CrashUploadURL", "VANTREL_CRASH_UPLOAD_URL", false},
};

typedef std::function<std::string(const char*)> lookup;

std::string pick(const acct_properties& props, const lookup& env, const char* property, const char* variable) {
    // A variable set only to blanks trims to "" and still hides the property, so that setting
    // stays empty.
    std::string v = env(variable);
    if (!v.empty()) return zor_trim_blanks(v);
    auto it = props.find(property);
    return it == props.end() ? std::string() : zor_trim_blanks(it->second);
}

acct_settings load_with(const acct_properties& props, const lookup& env) {
    acct_settings s;
    for (const row& r : k_rows) {
        std::string url = pick(props, env, r.property, r.variable);
        if (url.empty()) continue;
        if (!acct_url_allowed(url)) {
            acct_log("%s refused: only https, or http to a loopback host", r.property);
            continue;
        }
        // url is not empty here, because empty values were skipped above, so back() is defined.
        if (r.trailing_slash && url.back() != '/') url.push_back('/');
        s.*r.field = url;
    }
    const std::string t = pick(props, env, "AccountTimeout", "VANTREL_ACCOUNT_TIMEOUT");
    if (!t.empty()) {
        char* end = nullptr;
        const double seconds = std::strtod(t.c_str(), &end);
        // The whole text must parse (end at the terminator), and infinities, zero, negatives and
        // more than an hour are refused. For example, "1.2345" gives 1234.5 + 0.5, which truncates
        // to 1235 ms.
        if (end && *end == '\0' && std::isfinite(seconds) && seconds > 0 && seconds <= 3600)
            s.timeout_ms = int64_t(seconds * 1000.0 + 0.5);
        else
            acct_log("AccountTimeout ignored: not a number of seconds");
    }
    return s;
}

}  // namespace

// A file that cannot be opened makes getline fail at once and gives an empty map.
acct_properties acct_read_properties(const std::string& path) {
    acct_properties props;
    std::ifstream in(path);
    std::string line;
    while (std::getline(in, line)) {
        line = zor_trim_blanks(line);
        if (line.empty() || line[0] == '#') continue;
        const size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        // Only the first '=' splits, so a value may itself contain '='. A key seen twice keeps its
        // last value.
        props[zor_trim_blanks(line.substr(0, eq))] = zor_trim_blanks(line.substr(eq + 1));
    }
    return props;
}

acct_settings acct_settings::load(const acct_properties& props, const std::map<std::string, std::string>& env) {
    // The lambda holds env by reference, which is safe because it is used only during this call.
    return load_with(props, [&env](const char* name) {
        auto it = env.find(name);
        return it == env.end() ? std::string() : it->second;
    });
}
