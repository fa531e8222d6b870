#include "tellum/tl_device_info.h"

#include <sys/stat.h>
#include <time.h>

#include <cstdlib>

#include <unicode/uchar.h>
#include <unicode/utf8.h>

#include "acctkit/acctkit_device_info.h"
#include "acctkit/platform/acct_device_probe.h"
#include "engine/core/zor_base64.h"
#include "engine/core/zorcstring.h"

namespace tl_probe {

namespace {

int64_t clock_ms(clockid_t id) {
    struct timespec ts;
    if (clock_gettime(id, &ts) != 0) return -1;
    return int64_t(ts.tv_sec) * 1000 + ts.tv_nsec / 1000000;
}

bool is_dir(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

}  // namespace

bool get_total_ram(uint64_t& total, uint64_t& free_bytes, const std::string& meminfo) {
    total = free_bytes = ~uint64_t(0);
    int64_t t = 0, a = 0;
    if (!acct_probe::memory(t, a, meminfo)) return false;
    total = uint64_t(t);
    free_bytes = uint64_t(a);
    return true;
}

std::string get_data_volume_root() {
    const char* xdg = std::getenv("XDG_DATA_HOME");
    const char* home = std::getenv("HOME");
    std::string path = xdg && *xdg == '/' ? std::string(xdg) : std::string(home && *home == '/' ? home : "/");
    while (path.size() > 1 && !is_dir(path)) {
        const size_t slash = path.find_last_of('/');
        path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
    }
    return path;
}

bool get_rom_size(uint64_t& total, uint64_t& free_bytes) {
    total = free_bytes = ~uint64_t(0);
    int64_t t = 0, f = 0;
    if (!acct_probe::storage(get_data_volume_root(), t, f) || t < 0 || f < 0) return false;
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
    if (now < 0 || up < 0 || up > now) return false;
    ms = uint64_t(now - up);
    return true;
}

std::string base64_encode(const void* bytes, size_t n) {
    if (n == 0 || n > size_t(INT32_MAX) / 4 * 3 - 3) return "";
    zorcstring text = zor_base64_encode(bytes, int32_t(n));
    return text.c_str() ? std::string(text.c_str(), size_t(text.get_length())) : std::string();
}

}  // namespace tl_probe

std::string tl_network_state() {
    return acct_probe::network() == acct_probe::NETWORK_NONE ? "none" : "wifi";
}

nlohmann::ordered_json tl_device_table(const acct_properties& props) {
    const acctkit_device_facts f = acctkit_device_facts::probe(props);
    nlohmann::ordered_json t = nlohmann::ordered_json::object();
    auto put = [&t](const char* key, const std::string& v) {
        if (!v.empty()) t[key] = v;
    };
    uint64_t ram_total = 0, ram_free = 0, rom_total = 0, rom_free = 0;
    const bool ram = tl_probe::get_total_ram(ram_total, ram_free);
    const bool rom = tl_probe::get_rom_size(rom_total, rom_free);
    std::string machine;
    tl_probe::get_machine_name(machine);

    put("app_build", f.app_build);
    put("app_bundle_id", f.app_bundle_id);
    put("app_version", f.app_version);
    put("country", f.country);
    put("currency_code", f.currency_code);
    put("currency_symbol", f.currency_symbol);
    put("device_name", f.device_name);
    put("idfa", f.idfa);
    put("idfv", f.idfv);
    put("ip", f.ip);
    put("lanuage", f.language);
    put("model", machine.empty() ? f.model : machine);
    put("network", tl_network_state());
    if (ram) {
        t["ram_rem"] = std::to_string(ram_free);
        t["ram_total"] = std::to_string(ram_total);
    }
    if (f.screen_width > 0 && f.screen_height > 0)
        t["resolution"] = std::to_string(f.screen_width) + "x" + std::to_string(f.screen_height);
    if (rom) {
        t["rom_rem"] = std::to_string(rom_free);
        t["rom_total"] = std::to_string(rom_total);
    }
    put("system_name", f.system_name);
    put("system_version", f.system_version);
    put("wifi_bssid", f.wifi_bssid);
    put("wifi_ssid", f.wifi_ssid);
    put("open_udid", tl_probe::get_open_udid());
    put("platform", machine);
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
