// Account service answers: any bytes through the answer check, the log's
// cleaning of peer text and the cipher's decrypting direction, with no
// crash, over-read or unbounded allocation.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "services/acctkit/data_controller.h"
#include "platform/zor_service_log.h"
#include "services/acctkit/xxtea.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static const bool quiet = [] {
        acct_log_set_sink([](const std::string&) {});
        return true;
    }();
    (void)quiet;
    const std::string bytes(reinterpret_cast<const char*>(data), size);
    acct_http_response r;
    r.status = 200;
    r.body = bytes;
    int code = 0;
    nlohmann::ordered_json answer;
    if (data_controller::check_http_response(&r, "FUZZ", &code, &answer)) {
        (void)answer.dump();
    }
    (void)acct_log_safe(bytes);
    if (size >= 8) {
        std::vector<uint32_t> words(size / 4);
        std::memcpy(words.data(), data, words.size() * 4);
        const uint32_t key[4] = {1, 2, 3, 4};
        acct_btea(words.data(), -int(words.size()), key);
        acct_btea(words.data(), int(words.size()), key);
    }
    return 0;
}
