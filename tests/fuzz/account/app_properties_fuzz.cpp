// A game's app.properties is read by the settings table: any bytes give
// key=value pairs, and every service URL in the table is empty, https, or
// plain http to a loopback host; never a crash or an over-read.
#include <stdlib.h>
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <string>

#include "platform/zor_service_http.h"
#include "platform/zor_service_log.h"
#include "platform/zor_service_settings.h"
#include "tests/fuzz/fuzz_files.h"

namespace {

const std::string& folder() { return fuzz_folder("props"); }

void check_url(const std::string& url) {
    if (!url.empty() && !acct_url_allowed(url)) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        acct_log_set_sink([](const std::string&) {});
        return true;
    }();
    (void)quiet;
    const std::string file = folder() + "/app.properties";
    fuzz_write_file(file, data, size);
    const acct_properties props = acct_read_properties(file);
    size_t bytes = 0;
    for (const auto& p : props) {
        if (p.first.find('\n') != std::string::npos || p.second.find('\n') != std::string::npos) std::abort();
        bytes += p.first.size() + p.second.size();
    }
    if (bytes > size) std::abort();
    const acct_settings s = acct_settings::load(props, {});
    for (const std::string* url : {&s.account_url, &s.analytics_url, &s.resource_host_url, &s.usercenter_web_url,
                                   &s.shop_web_url, &s.strategy_web_url, &s.crash_upload_url})
        check_url(*url);
    if (s.timeout_ms <= 0) std::abort();
    return 0;
}
