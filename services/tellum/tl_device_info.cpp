#include "services/tellum/tl_device_info.h"

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "platform/zor_device_table.h"
#include "platform/zor_device_probe.h"
#include "engine/core/zor_base64.h"
#include "engine/core/zorcstring.h"

std::string tl_base64_encode(const void* bytes, size_t n) {
    if (n == 0 || n > size_t(INT32_MAX) / 4 * 3 - 3) return "";
    zorcstring text = zor_base64_encode(bytes, int32_t(n));
    return text.c_str() ? std::string(text.c_str(), size_t(text.get_length())) : std::string();
}

nlohmann::ordered_json tl_device_table(const acct_properties& props, const std::string& data_folder) {
    // The account client's table, with this machine's name and network
    // state, the memory and storage sizes in key order among its keys, and
    // the two keys of our own at the end.
    acctkit_device_facts f = acctkit_device_facts::probe(props);
    const std::string machine = acct_probe::machine();
    if (!machine.empty()) f.model = machine;
    f.network = acct_probe::network_state();

    std::vector<std::pair<std::string, std::string>> sizes;
    int64_t total = 0, free = 0;
    if (acct_probe::memory(total, free)) {
        sizes.emplace_back("ram_rem", std::to_string(free));
        sizes.emplace_back("ram_total", std::to_string(total));
    }
    if (acct_probe::storage(acct_probe::volume_root(data_folder), total, free) && total >= 0 && free >= 0) {
        sizes.emplace_back("rom_rem", std::to_string(free));
        sizes.emplace_back("rom_total", std::to_string(total));
    }

    nlohmann::ordered_json t = nlohmann::ordered_json::object();
    const nlohmann::ordered_json shared = acctkit_device_table(f);
    size_t next = 0;
    for (const auto& item : shared.items()) {
        for (; next < sizes.size() && sizes[next].first < item.key(); ++next) t[sizes[next].first] = sizes[next].second;
        t[item.key()] = item.value();
    }
    for (; next < sizes.size(); ++next) t[sizes[next].first] = sizes[next].second;
    const std::string udid = acct_probe::device_id();
    if (!udid.empty()) t["open_udid"] = udid;
    if (!machine.empty()) t["platform"] = machine;
    return t;
}

bool tl_is_word_text(const std::string& text) {
    if (text.empty() || text.size() > size_t(INT32_MAX)) return false;
    const uint8_t* s = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t n = int32_t(text.size());
    int32_t i = 0;
    while (i < n) {
        UChar32 c;
        U8_NEXT(s, i, n, c);
        if (c < 0) return false;  // malformed UTF-8
        // A word character as regular expressions read it: alphabetic, a
        // mark, a decimal digit, connector punctuation or a zero-width joiner.
        const bool word = u_hasBinaryProperty(c, UCHAR_ALPHABETIC) ||
                          (U_GET_GC_MASK(c) & (U_GC_M_MASK | U_GC_ND_MASK | U_GC_PC_MASK)) != 0 || c == 0x200C ||
                          c == 0x200D;
        if (!word) return false;
    }
    return true;
}
