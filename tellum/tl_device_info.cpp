/*
 * Probes this machine for the analytics client through the account client's shared probes: memory,
 * the storage of the volume that holds the data folder, the default route's IPv4 address, the
 * machine name, a derived device id and the boot time, each reporting false or an empty text when
 * unknown. tl_device_table merges the size figures into the account client's shared table in its
 * key order and then adds two keys at the end. tl_is_word_text checks a text with ICU character
 * properties, and base64_encode wraps the engine's encoder for std::string.
 */
#include "tellum/tl_device_info.h"

#include <sys/stat.h>
#include <time.h>

#include <cstdlib>
#include <string>
#include <utility>
#include <vector>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "zorsystem/platform/acct_device_info.h"
#include "zorsystem/platform/acct_device_probe.h"
#include "engine/core/zor_base64.h"
#include "engine/core/zorcstring.h"
#include "zorsystem/host/vh_netlink.h"

namespace tl_probe {

namespace {

int64_t clock_ms(clockid_t id) {
    struct timespec ts;
    // A failed clock read returns -1, which get_boot_time treats as unknown; seconds and
    // nanoseconds are folded into whole milliseconds.
    if (clock_gettime(id, &ts) != 0) return -1;
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool is_dir(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool get_total_ram(uint64_t& total, uint64_t& free_bytes, const std::string& meminfo) {
    // The all-ones figures are set before the probe so that a failed read leaves the documented
    // values behind.
    total = free_bytes = ~uint64_t(0);
    int64_t t = 0, a = 0;
    if (!acct_probe::memory(t, a, meminfo)) return false;
    total = uint64_t(t);
    free_bytes = uint64_t(a);
    return true;
}

std::string get_data_volume_root(const std::string& data_folder) {
    // A relative or empty folder falls back to "/", so the walk below only ever climbs absolute
    // paths.
    std::string path = !data_folder.empty() && data_folder[0] == '/' ? data_folder : "/";
    // Climbs one component at a time until an existing folder is found: for "/home/u/data/new"
    // with no "new", the result is "/home/u/data"; for "/missing", the slash at index 0 gives "/".
    while (path.size() > 1 && !is_dir(path)) {
        const size_t slash = path.find_last_of('/');
        path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
    }
    return path;
}

bool get_rom_size(const std::string& data_folder, uint64_t& total, uint64_t& free_bytes) {
    total = free_bytes = ~uint64_t(0);
    int64_t t = 0, f = 0;
    // Negative figures from the probe count as a failure, so the all-ones values stay.
    if (!acct_probe::storage(get_data_volume_root(data_folder), t, f) || t < 0 || f < 0) return false;
    total = uint64_t(t);
    free_bytes = uint64_t(f);
    return true;
}

bool get_ip_address(std::string& ip) {
    ip = acct_probe::ipv4_address(acct_probe::default_route_interface());
    return !ip.empty();
}

bool get_wifi_info(std::string* ssid, std::string* bssid) {
    if (ssid) ssid->clear();
    if (bssid) bssid->clear();
    return false;
}

bool get_machine_name(std::string& name) {
    name = acct_probe::machine();
    return !name.empty();
}

std::string get_open_udid(const std::string& machine_id_path) {
    // Keyed by the machine id over a fixed label: the same on every run and
    // for every game of this machine.
    return acct_probe::vendor_id("org.vantrel.open_udid", machine_id_path);
}

bool get_boot_time(uint64_t& ms) {
    ms = 0;
    const int64_t now = clock_ms(CLOCK_REALTIME);
    const int64_t up = clock_ms(CLOCK_BOOTTIME);
    // CLOCK_BOOTTIME keeps counting through suspend, so the real time minus it is the boot moment:
    // now 10,000,000 ms and up 3,600,000 ms give 6,400,000 ms. A boot clock ahead of the real
    // clock is refused.
    if (now < 0 || up < 0 || up > now) return false;
    ms = uint64_t(now - up);
    return true;
}

std::string base64_encode(const void* bytes, size_t n) {
    // The length is passed as int32_t, and the limit keeps the Base64 text within that range too:
    // the longest accepted input, 1,610,612,730 bytes, encodes to 2,147,483,640 characters.
    if (n == 0 || n > size_t(INT32_MAX) / 4 * 3 - 3) return "";
    zorcstring text = zor_base64_encode(bytes, int32_t(n));
    return text.c_str() ? std::string(text.c_str(), size_t(text.get_length())) : std::string();
}

}  // namespace tl_probe

std::string tl_network_state() {
    // Any network type other than none reads as "wifi".
    return vh_network_type() == vh_network_none ? "none" : "wifi";
}

nlohmann::ordered_json tl_device_table(const acct_properties& props, const std::string& data_folder) {
    // The account client's table, with this machine's name and network
    // state, the memory and storage sizes in key order among its keys, and
    // the two keys of our own at the end.
    acctkit_device_facts f = acctkit_device_facts::probe(props);
    std::string machine;
    tl_probe::get_machine_name(machine);
    if (!machine.empty()) f.model = machine;
    f.network = tl_network_state();

    // The four size keys are pushed in ascending order, which the merge below relies on.
    std::vector<std::pair<std::string, std::string>> sizes;
    uint64_t total = 0, free = 0;
    if (tl_probe::get_total_ram(total, free)) {
        sizes.emplace_back("ram_rem", std::to_string(free));
        sizes.emplace_back("ram_total", std::to_string(total));
    }
    if (tl_probe::get_rom_size(data_folder, total, free)) {
        sizes.emplace_back("rom_rem", std::to_string(free));
        sizes.emplace_back("rom_total", std::to_string(total));
    }

    nlohmann::ordered_json t = nlohmann::ordered_json::object();
    const nlohmann::ordered_json shared = acctkit_device_table(f);
    size_t next = 0;
    // Each size key goes in before the first shared key that sorts after it: "ram_rem" and
    // "ram_total" come before "resolution", and "rom_rem" (since 'o' sorts after 'e') comes just
    // before "system_name". Any left over after the last shared key are appended after the loop.
    for (const auto& item : shared.items()) {
        for (; next < sizes.size() && sizes[next].first < item.key(); ++next) t[sizes[next].first] = sizes[next].second;
        t[item.key()] = item.value();
    }
    for (; next < sizes.size(); ++next) t[sizes[next].first] = sizes[next].second;
    const std::string udid = tl_probe::get_open_udid();
    if (!udid.empty()) t["open_udid"] = udid;
    if (!machine.empty()) t["platform"] = machine;
    return t;
}

bool tl_is_word_text(const std::string& text) {
    // Indices run as int32_t for U8_NEXT, so longer texts are refused. An empty text is not a
    // word.
    if (text.empty() || text.size() > size_t(INT32_MAX)) return false;
    const uint8_t* s = reinterpret_cast<const uint8_t*>(text.data());
    const int32_t n = int32_t(text.size());
    int32_t i = 0;
    while (i < n) {
        UChar32 c;
        // U8_NEXT advances i past one code point and sets c negative for an ill-formed sequence.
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
