// Configure image fuzz target. The input is taken as a payload (already
// scrambled) and wrapped in a header with its true digest, so the entry
// reader itself sees arbitrary bytes. A payload that parses must build back
// into an image that parses to the same entries.
#include "engine/core/zor_buffer.h"
#include "engine/core/zor_configure.h"
#include "engine/core/zor_md5.h"

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>
#include <utility>
#include <vector>

namespace {

std::vector<std::pair<std::string, std::string>> entries_of(const zor_configure_store& list) {
    std::vector<std::pair<std::string, std::string>> out;
    for (auto* n = list.get_head(); n; n = n->next) {
        out.emplace_back(std::string(n->value->key.get_data(), n->value->key.get_length()),
                         std::string(n->value->value.get_data(), n->value->value.get_length()));
    }
    return out;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 8 || size - 8 > 0xFFFF) return 0;
    const uint8_t* key = data;
    const uint8_t* payload = data + 8;
    const size_t n = size - 8;
    std::vector<uint8_t> image(44 + n, 0);
    std::memcpy(image.data(), "zor_conffile", 12);
    image[12] = 1;
    std::memcpy(image.data() + 32, key, 8);
    image[40] = static_cast<uint8_t>(n & 0xFF);
    image[41] = static_cast<uint8_t>(n >> 8);
    if (n > 0) std::memcpy(image.data() + 44, payload, n);
    zor_md5 md5;
    md5.compute(payload, static_cast<int32_t>(n));
    std::memcpy(image.data() + 16, md5.get_digest(), 16);

    zor_configure_store list;
    // A damaged image also goes through with a truncated copy.
    zor_configure_parse(list, image.data(), static_cast<int64_t>(image.size()) - 1);
    if (!list.is_empty()) std::abort();
    if (zor_configure_parse(list, image.data(), static_cast<int64_t>(image.size()))) {
        const auto first = entries_of(list);
        zor_buffer rebuilt;
        if (!zor_configure_build(list, rebuilt, key[0])) std::abort();
        if (rebuilt.get_size() != static_cast<int32_t>(image.size())) std::abort();
        zor_configure_store back;
        if (!zor_configure_parse(back, rebuilt.get_data(), rebuilt.get_size())) std::abort();
        if (entries_of(back) != first) std::abort();
        zor_configure_clear(back);
    } else if (!list.is_empty()) {
        std::abort();
    }
    zor_configure_clear(list);
    return 0;
}
