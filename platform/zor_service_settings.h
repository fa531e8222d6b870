// Where the account and analytics services are: one table of settings, each
// read from the game's app.properties and overridden by an environment
// variable of the same meaning (the variable wins; the launch reads the
// variables once, see zor_settings and zor_game). Service URLs must be
// https; plain http is taken only for loopback hosts (127.0.0.1, ::1,
// localhost). A URL that is missing or refused stays empty, and the client
// that needs it reports "not configured" and sends nothing.
#pragma once

#include <cstdint>
#include <map>
#include <string>

// key=value lines, '#' comments, blanks trimmed.
typedef std::map<std::string, std::string> acct_properties;
acct_properties acct_read_properties(const std::string& path);

struct acct_settings {
    std::string account_url;        // ends in "/"
    std::string analytics_url;
    std::string resource_host_url;
    std::string usercenter_web_url;
    std::string shop_web_url;
    std::string strategy_web_url;
    std::string crash_upload_url;
    int64_t timeout_ms = 20000;

    // props: the game's app.properties; env: the overriding variables that are set.
    static acct_settings load(const acct_properties& props, const std::map<std::string, std::string>& env);
};
