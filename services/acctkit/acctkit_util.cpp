/*
 * Account-client helpers. A single process-wide instance records the OS version and the longer
 * screen side once, when it is built, and tracks whether the keyboard is up. Static checks handle
 * email and mobile-number text, the name before an "@", and an upper-case hex MD5 digest.
 */
#include "services/acctkit/acctkit_util.h"

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <regex>

#include "platform/zor_device_probe.h"
#include "engine/core/zor_md5.h"

acctkit_util* acctkit_util::sharedInstance() {
    static acctkit_util* shared = new acctkit_util();
    return shared;
}

acctkit_util::acctkit_util() {
    // atof reads only the leading number, so "10.3.1" gives 10.3 and a non-numeric version gives
    // 0.
    msystem_version = float(std::atof(acct_probe::system_version().c_str()));
    int w = 0, h = 0;
    // Keeps the longer side, so 1080x2340 and 2340x1080 both give 2340; stays 0 when the probe
    // fails.
    if (acct_probe::screen_pixels(w, h)) mscreen_long_width = float(w > h ? w : h);
}

bool acctkit_util::isEmail(const std::string& text) {
    if (text.empty() || text.size() > 254) return false;
    static const std::regex pattern("[A-Z0-9a-z._%+-]+@[A-Za-z0-9.-]+\\.[A-Za-z]{2,4}");
    std::smatch m;
    if (!std::regex_search(text, m, pattern)) return false;
    return m.position(0) == 0 && size_t(m.length(0)) == text.size();
}

bool acctkit_util::isTelphone(const std::string& text) {
    // The size test runs first, so text[0] is never read on an empty text.
    if (text.size() != 11 || text[0] != '1') return false;
    for (char c : text)
        if (c < '0' || c > '9') return false;
    return true;
}

std::string acctkit_util::accountName(const std::string& text) {
    const size_t at = text.find('@');
    return at == std::string::npos ? text : text.substr(0, at);
}

std::string acctkit_util::md5HexDigest(const std::string& text) {
    // strlen stops at the first zero byte, so "ab\0cd" is hashed as "ab".
    const size_t n = std::strlen(text.c_str());
    zor_md5 md5;
    md5.compute(text.data(), int32_t(n));
    std::string out;
    char two[3];
    for (int i = 0; i < 16; ++i) {
        // Each digest byte becomes two digits, 0x0A giving "0A"; three bytes leave room for the
        // terminator.
        std::snprintf(two, sizeof two, "%02X", md5.get_digest()[i]);
        out += two;
    }
    return out;
}
