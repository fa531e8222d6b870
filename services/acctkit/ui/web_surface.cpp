/*
 * Implements the surface factory, the recording surface and the navigation policy.
 * web_make_surface asks the installed factory first and falls back to a recording surface, which
 * registers itself as last() for tests. web_split_url is the single URL parser:
 * add_configured_hosts uses it to collect hosts, and allowed uses it to check scheme, host and
 * credentials against that list.
 */
#include "services/acctkit/ui/web_surface.h"

#include <algorithm>
#include <cctype>

#include "platform/zor_service_settings.h"

namespace {

web_surface_factory& factory() {
    static web_surface_factory f;
    return f;
}
// Tracks the most recently constructed recording surface; the destructor clears it only if no
// newer surface has replaced it.
web_recording_surface* g_last = nullptr;

std::string lower(std::string s) {
    // The unsigned char cast keeps tolower defined for bytes above 127.
    for (char& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

bool loopback(const std::string& host) { return host == "127.0.0.1" || host == "::1" || host == "localhost"; }

}  // namespace

web_recording_surface::web_recording_surface() { g_last = this; }

web_recording_surface::~web_recording_surface() {
    if (g_last == this) g_last = nullptr;
}

web_recording_surface* web_recording_surface::last() { return g_last; }

void web_recording_surface::load(const std::string& url, int timeout_ms) {
    murl = url;
    mcalls.push_back("load " + url + " " + std::to_string(timeout_ms));
}

void web_recording_surface::load_html(const std::string& html) {
    murl.clear();
    mcalls.push_back("html " + html);
}

void web_recording_surface::close() { mcalls.push_back("close"); }

void web_set_surface_factory(web_surface_factory f) { factory() = std::move(f); }

std::unique_ptr<web_surface> web_make_surface() {
    if (factory()) {
        // An unset factory and a factory that returns null both fall through to the recording
        // surface, so callers always get a surface.
        if (std::unique_ptr<web_surface> s = factory()()) return s;
    }
    return std::unique_ptr<web_surface>(new web_recording_surface());
}

bool web_split_url(const std::string& url, std::string& scheme, std::string& host, bool& has_userinfo) {
    has_userinfo = false;
    const size_t colon = url.find("://");
    // A URL starting with "://" has no scheme and is rejected.
    if (colon == std::string::npos || colon == 0) return false;
    scheme = lower(url.substr(0, colon));
    for (char c : scheme)
        if (!std::isalnum(static_cast<unsigned char>(c)) && c != '+' && c != '-' && c != '.') return false;
    const size_t start = colon + 3;
    size_t end = url.find_first_of("/?#", start);
    if (end == std::string::npos) end = url.size();
    std::string authority = url.substr(start, end - start);
    const size_t at = authority.rfind('@');
    if (at != std::string::npos) {
        has_userinfo = true;
        authority = authority.substr(at + 1);
    }
    if (!authority.empty() && authority[0] == '[') {
        const size_t close = authority.find(']');
        if (close == std::string::npos) return false;
        // For a bracketed IPv6 host the brackets and any port after them are dropped: "[::1]:8080"
        // gives "::1", which loopback accepts.
        host = lower(authority.substr(1, close - 1));
    } else {
        host = lower(authority.substr(0, authority.find(':')));
    }
    // This check runs over the whole URL, not just the authority: any space, control byte or
    // backslash refuses it.
    for (char c : url)
        if (static_cast<unsigned char>(c) <= 0x20 || c == '\\') return false;
    return !host.empty();
}

void web_navigation_policy::set_hosts(const std::vector<std::string>& hosts) {
    mhosts.clear();
    for (const std::string& h : hosts) mhosts.push_back(lower(h));
}

void web_navigation_policy::add_configured_hosts(const acct_settings& s) {
    for (const std::string* url : {&s.usercenter_web_url, &s.shop_web_url, &s.strategy_web_url}) {
        std::string scheme, host;
        bool userinfo = false;
        // Empty or unparseable settings are skipped, and a host already listed is not added twice;
        // the scheme is not checked here, because allowed does that.
        if (!url->empty() && web_split_url(*url, scheme, host, userinfo) &&
            std::find(mhosts.begin(), mhosts.end(), host) == mhosts.end())
            mhosts.push_back(host);
    }
}

bool web_navigation_policy::allowed(const std::string& url, std::string* why) const {
    std::string scheme, host;
    bool userinfo = false;
    auto refuse = [why](const char* reason) {
        if (why) *why = reason;
        return false;
    };
    if (!web_split_url(url, scheme, host, userinfo)) return refuse("not an absolute URL");
    if (userinfo) return refuse("credentials in the URL");
    const bool listed = std::find(mhosts.begin(), mhosts.end(), host) != mhosts.end();
    // Only https to a listed host, or plain http to a listed loopback host, passes. For example,
    // http to a listed public host falls through to "scheme not allowed".
    if (scheme == "https") return listed ? true : refuse("host not configured");
    if (scheme == "http" && loopback(host)) return listed ? true : refuse("host not configured");
    return refuse("scheme not allowed");
}

web_navigation_policy& web_navigation_policy::shared() {
    // Created on first use and never deleted, so it stays valid for the whole run.
    static web_navigation_policy* p = new web_navigation_policy();
    return *p;
}
