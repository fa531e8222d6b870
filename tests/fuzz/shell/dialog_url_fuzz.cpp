// A social dialog's result URL and an opened URL come from outside the
// program: any bytes give pairs within the limits or a refusal, never a
// crash or an over-read; the scheme test accepts only the application's own.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <string>

#include "shell/zor_facebook_ios.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string url(reinterpret_cast<const char*>(data), size);
    std::map<std::string, std::string> pairs;
    const bool ok = zor_facebook_parse_dialog_url(url, &pairs);
    if (!ok && !pairs.empty()) std::abort();
    if (ok && (url.size() > ZOR_FACEBOOK_URL_MAX || pairs.size() > ZOR_FACEBOOK_QUERY_PAIRS_MAX)) std::abort();
    for (const auto& kv : pairs)
        if (kv.second.find('\0') != std::string::npos) std::abort();
    if (zor_facebook_url_scheme_ok(url, "4242") && (url.size() < 7 || (url[0] | 0x20) != 'f' || url[6] != ':'))
        std::abort();
    return 0;
}
