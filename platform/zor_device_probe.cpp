/*
 * Reads Linux machine facts for the device tables: memory and storage sizes, kernel and host
 * names, boot time, the default route's interface and IPv4 address, the locale, and
 * per-application ids. Each probe stands alone and answers -1, false or an empty string when its
 * source can't be read, so callers can just leave the value out. Probes that read files take the
 * path as an argument, and the ids are built from a hash of the machine id.
 */
#include "platform/zor_device_probe.h"

#include <arpa/inet.h>
#include <ifaddrs.h>
#include <langinfo.h>
#include <locale.h>
#include <net/if.h>
#include <netinet/in.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <time.h>
#include <unistd.h>

#include <openssl/evp.h>
#include <openssl/hmac.h>

#include "engine/core/zor_trim.h"
#include "host/vh_netlink.h"

#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <sstream>

#include "host/vh_display.h"

namespace acct_probe {

namespace {

bool uname_of(struct utsname& u) { return ::uname(&u) == 0; }

// Milliseconds on the given clock, or -1 when it can't be read; 5 s and 250,000,000 ns give 5,250.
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

// Values in the file are in kB, so "MemTotal: 16384 kB" gives 16,777,216 bytes; lines without a
// colon or a non-negative number are skipped, and a missing file leaves both at -1.
bool memory(int64_t& total, int64_t& available, const std::string& meminfo) {
    total = available = -1;
    std::ifstream in(meminfo);
    std::string line;
    while (std::getline(in, line)) {
        const size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        const std::string name = line.substr(0, colon);
        long long kb = 0;
        if (std::sscanf(line.c_str() + colon + 1, "%lld", &kb) != 1 || kb < 0) continue;
        if (name == "MemTotal") total = int64_t(kb) * 1024;
        else if (name == "MemAvailable") available = int64_t(kb) * 1024;
    }
    return total >= 0 && available >= 0;
}

bool storage(const std::string& path, int64_t& total, int64_t& free_bytes) {
    struct statvfs v;
    if (::statvfs(path.c_str(), &v) != 0) {
        total = free_bytes = -1;
        return false;
    }
    // Counts from statvfs are in fragment units, so 1,000 blocks of 4,096 bytes are 4,096,000;
    // free uses f_bavail, the blocks open to unprivileged users.
    total = int64_t(v.f_blocks) * int64_t(v.f_frsize);
    free_bytes = int64_t(v.f_bavail) * int64_t(v.f_frsize);
    return true;
}

std::string volume_root(const std::string& folder) {
    std::string path = !folder.empty() && folder[0] == '/' ? folder : "/";
    // Drops the last path part until an existing directory is left: "/home/u/new/sub" with only
    // "/home/u" present becomes "/home/u/new", then "/home/u"; "/x" goes straight to "/".
    while (path.size() > 1 && !is_dir(path)) {
        const size_t slash = path.find_last_of('/');
        path = slash == 0 || slash == std::string::npos ? "/" : path.substr(0, slash);
    }
    return path;
}

bool boot_time_ms(uint64_t& ms) {
    ms = 0;
    const int64_t now = clock_ms(CLOCK_REALTIME);
    const int64_t up = clock_ms(CLOCK_BOOTTIME);
    // Boot is now minus uptime, so an uptime of 3,600,000 ms puts boot one hour before now; an
    // uptime above the wall time counts as unknown.
    if (now < 0 || up < 0 || up > now) return false;
    ms = uint64_t(now - up);
    return true;
}

std::string system_name() {
    struct utsname u;
    return uname_of(u) ? u.sysname : "";
}

std::string system_version() {
    struct utsname u;
    return uname_of(u) ? u.release : "";
}

std::string machine() {
    struct utsname u;
    return uname_of(u) ? u.machine : "";
}

std::string host_name() {
    char host[256] = {0};
    // Passing one byte less than the zero-filled buffer keeps a terminating zero even when a long
    // name is cut.
    return ::gethostname(host, sizeof host - 1) == 0 ? std::string(host) : std::string();
}

std::string default_route_interface(const std::string& route_table) {
    // Columns: Iface Destination Gateway Flags ...; the default route has
    // destination 00000000 and the up flag (1).
    std::ifstream in(route_table);
    std::string line;
    std::getline(in, line);  // header
    while (std::getline(in, line)) {
        std::istringstream cols(line);
        std::string iface, dest, gateway;
        unsigned flags = 0;
        // Flags are hex text, so "0003" still has the up bit 1 set; rows that don't parse are
        // skipped, the first up default row wins, and names too long for an interface are passed
        // over.
        if (!(cols >> iface >> dest >> gateway >> std::hex >> flags)) continue;
        if (dest == "00000000" && (flags & 1u) && iface.size() < IF_NAMESIZE) return iface;
    }
    return "";
}

std::string ipv4_address(const std::string& interface_name) {
    if (interface_name.empty()) return "";
    struct ifaddrs* list = nullptr;
    if (::getifaddrs(&list) != 0) return "";
    std::string found;
    for (struct ifaddrs* a = list; a; a = a->ifa_next) {
        if (!a->ifa_addr || a->ifa_addr->sa_family != AF_INET || !a->ifa_name) continue;
        // There is no break, so with several IPv4 addresses on the interface the last one listed
        // is kept.
        if (interface_name != a->ifa_name) continue;
        char text[INET_ADDRSTRLEN] = {0};
        const struct sockaddr_in* in = reinterpret_cast<const struct sockaddr_in*>(a->ifa_addr);
        if (::inet_ntop(AF_INET, &in->sin_addr, text, sizeof text)) found = text;
    }
    ::freeifaddrs(list);
    return found;
}

bool is_wireless(const std::string& interface_name, const std::string& sys_class_net) {
    return vh_interface_is_wireless(interface_name, sys_class_net);
}

std::string network_state() { return vh_network_type() == vh_network_none ? "none" : "wifi"; }

locale_facts user_locale() {
    locale_facts f;
    // The empty name takes the locale from the environment without touching the global locale; on
    // failure every field stays empty.
    locale_t loc = ::newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
    if (loc == static_cast<locale_t>(0)) return f;
    f.language = zor_trim_blanks(::nl_langinfo_l(_NL_ADDRESS_LANG_AB, loc));
    f.country = zor_trim_blanks(::nl_langinfo_l(_NL_ADDRESS_COUNTRY_AB2, loc));
    f.currency_code = zor_trim_blanks(::nl_langinfo_l(INT_CURR_SYMBOL, loc));
    // CRNCYSTR is the symbol behind a one-character position mark.
    const std::string symbol = ::nl_langinfo_l(CRNCYSTR, loc);
    // The first character marks where the symbol goes, so "-$" gives "$" and a one-character value
    // gives nothing.
    f.currency_symbol = symbol.size() > 1 ? zor_trim_blanks(symbol.substr(1)) : std::string();
    ::freelocale(loc);
    return f;
}

std::string vendor_id(const std::string& app_id, const std::string& machine_id_path) {
    std::string machine_id;
    {
        std::ifstream in(machine_id_path);
        std::getline(in, machine_id);
    }
    machine_id = zor_trim_blanks(machine_id);
    if (machine_id.empty()) return "";
    unsigned char mac[EVP_MAX_MD_SIZE];
    unsigned int mac_len = 0;
    // The machine id is the key and app_id the message, so each application gets its own stable
    // id; 16 bytes are needed for the UUID.
    if (!HMAC(EVP_sha256(), machine_id.data(), int(machine_id.size()),
              reinterpret_cast<const unsigned char*>(app_id.data()), app_id.size(), mac, &mac_len) ||
        mac_len < 16)
        return "";
    // Forces the version nibble to 4 and the variant bits to 10: 0xA7 becomes 0x47, 0xF1 becomes
    // 0xB1.
    mac[6] = static_cast<unsigned char>((mac[6] & 0x0F) | 0x40);
    mac[8] = static_cast<unsigned char>((mac[8] & 0x3F) | 0x80);
    char text[37];
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X", mac[0],
                  mac[1], mac[2], mac[3], mac[4], mac[5], mac[6], mac[7], mac[8], mac[9], mac[10], mac[11], mac[12],
                  mac[13], mac[14], mac[15]);
    return text;
}

std::string device_id(const std::string& machine_id_path) {
    // A fixed label stands in for the app id, so every application on this machine gets the same
    // id.
    return vendor_id("org.vantrel.open_udid", machine_id_path);
}

bool screen_pixels(int& width, int& height) { return vh_display_size(width, height); }

}  // namespace acct_probe
