/*
 * Answers the engine's system queries on a Linux desktop. Application values come from a copy of
 * the game's properties taken in the constructor, locale codes from the configured locale name,
 * and device, disk, memory and network facts from uname, statvfs, /proc, getifaddrs and the host
 * display and network helpers, read again on every call. Values a desktop lacks answer an empty
 * string, 0 or -1. The vendor id is kept in a file under the data folder, and open_url starts the
 * opener as a child process without waiting for it.
 */
#include "shell/zor_system_implement_ios.h"

#include "host/vh_netlink.h"

#include <fcntl.h>
#include <ifaddrs.h>
#include <langinfo.h>
#include <locale.h>
#include <net/if.h>
#include <spawn.h>
#include <sys/statvfs.h>
#include <sys/utsname.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <random>
#include <sstream>
#include <thread>
#include <cerrno>

#include "engine/core/zor_atomic_file.h"
#include "engine/core/zor_math.h"
#include "engine/core/zor_trim.h"
#include "engine/core/zorcstring.h"
#include "host/vh_display.h"
#include "platform/zor_game_folder.h"

extern char** environ;

namespace {

zorcstring zs(const std::string& s) { return zorcstring(s.c_str()); }

// Runs fn with the user's monetary locale in effect on this thread only.
template <typename F>
std::string with_user_locale(F fn) {
    // An empty name takes the locale from the environment's LC_* and LANG variables; when it
    // cannot be made, the result is empty, so the currency getters answer empty.
    locale_t loc = newlocale(LC_ALL_MASK, "", static_cast<locale_t>(0));
    if (loc == static_cast<locale_t>(0)) return "";
    std::string out = fn(loc);
    freelocale(loc);
    return out;
}

}  // namespace

// Clearing the pointer after the copy means no later call can reach a game that may already be
// gone.
zor_system_implement_ios::zor_system_implement_ios(const zor_system_config& config) : mconfig(config) {
    if (mconfig.game) mprops = mconfig.game->properties;
    mconfig.game = nullptr;
}

zorcstring zor_system_implement_ios::property(const char* key) {
    auto it = mprops.find(key);
    return it == mprops.end() ? zorcstring() : zs(it->second);
}

zorcstring zor_system_implement_ios::get_plist_value(const zorcstringref& key) {
    // A null or empty key answers empty without a lookup; otherwise the key is copied by its
    // explicit length, because property looks up a NUL-terminated string.
    if (key.get_data() == nullptr || key.get_length() <= 0) return zorcstring();
    return property(std::string(key.get_data(), key.get_length()).c_str());
}

zorcstring zor_system_implement_ios::get_engine_version() { return property("ZOR"); }
zorcstring zor_system_implement_ios::get_application_name() { return property("CFBundleDisplayName"); }
zorcstring zor_system_implement_ios::get_application_id() { return property("CFBundleIdentifier"); }
zorcstring zor_system_implement_ios::get_version_name() { return property("CFBundleShortVersionString"); }
zorcstring zor_system_implement_ios::get_version_code() { return property("CFBundleVersion"); }
zorcstring zor_system_implement_ios::get_system_name() { return zorcstring("linux"); }

zorcstring zor_system_implement_ios::get_system_version() {
    struct utsname u;
    // The kernel release from uname; empty when uname fails.
    return uname(&u) == 0 ? zorcstring(u.release) : zorcstring();
}

// Example: "pt_BR.UTF-8@euro" is cut at the first '.' or '@' to "pt_BR", giving language "pt" and
// country "BR"; "en" gives "en" and no country; "C", "POSIX" and an empty name leave both empty.
void zor_system_implement_ios::split_locale(const std::string& name, std::string& language, std::string& country) {
    language.clear();
    country.clear();
    std::string n = name.substr(0, name.find_first_of(".@"));
    if (n == "C" || n == "POSIX") return;
    size_t us = n.find('_');
    language = n.substr(0, us);
    if (us != std::string::npos) country = n.substr(us + 1);
}

zorcstring zor_system_implement_ios::get_country_code() {
    std::string lang, country;
    // The configured locale name is parsed on each call, not the process's current locale.
    split_locale(mconfig.locale, lang, country);
    return zs(country);
}

zorcstring zor_system_implement_ios::get_language_code() {
    std::string lang, country;
    split_locale(mconfig.locale, lang, country);
    return zs(lang);
}

zorcstring zor_system_implement_ios::get_currency_code() {
    // The international symbol is the three-letter code followed by a separator character, so "EUR
    // " is trimmed to "EUR".
    return zs(zor_trim_blanks(with_user_locale([](locale_t l) { return std::string(nl_langinfo_l(INT_CURR_SYMBOL, l)); })));
}

zorcstring zor_system_implement_ios::get_currency_symbol() {
    // CRNCYSTR is the symbol behind a one-character position mark.
    std::string s = with_user_locale([](locale_t l) { return std::string(nl_langinfo_l(CRNCYSTR, l)); });
    // An empty or one-character answer has no symbol after the mark, so empty is returned.
    return zs(s.size() > 1 ? s.substr(1) : std::string());
}

zorcstring zor_system_implement_ios::get_device_name() {
    char host[256] = {0};
    // Passing one byte less than the buffer keeps the zeroed last byte as a terminator even when a
    // long name is truncated.
    return gethostname(host, sizeof host - 1) == 0 ? zorcstring(host) : zorcstring();
}

zorcstring zor_system_implement_ios::get_device_model() {
    // The DMI product name; when the file is missing or blank, the kernel's system name from uname
    // stands in.
    std::ifstream in("/sys/devices/virtual/dmi/id/product_name");
    std::string model;
    std::getline(in, model);
    model = zor_trim_blanks(model);
    if (model.empty()) {
        struct utsname u;
        if (uname(&u) == 0) model = u.sysname;
    }
    return zs(model);
}

zorcstring zor_system_implement_ios::get_device_version() {
    struct utsname u;
    // The hardware name from uname, such as "x86_64".
    return uname(&u) == 0 ? zorcstring(u.machine) : zorcstring();
}

// Identifiers that would follow the user across programs are not handed out.
zorcstring zor_system_implement_ios::get_device_mac() { return zorcstring(); }
zorcstring zor_system_implement_ios::get_device_idfa() { return zorcstring(); }
zorcstring zor_system_implement_ios::get_device_androidid() { return zorcstring(); }
zorcstring zor_system_implement_ios::get_device_adid() { return zorcstring(); }

zorcstring zor_system_implement_ios::get_device_idfv() {
    // A random id made once per install and kept beside the user's data.
    if (mconfig.data_dir.empty()) return zorcstring();
    const std::string path = mconfig.data_dir + "/vendor-id";
    // Under the lock, so that two runs starting together agree on one id.
    zor_file_lock lock(path);
    std::string id;
    zor_read_regular_file(path, 256, id);
    id = zor_trim_blanks(id);
    // Only a 36-character value is taken as the stored id; a missing, blank or shorter file gets a
    // new id written over it.
    if (id.size() == 36) return zs(id);
    std::random_device rd;
    uint8_t b[16];
    for (uint8_t& x : b) x = static_cast<uint8_t>(rd());
    // Sets the version nibble to 4 and the top two bits of byte 8 to binary 10, the standard
    // layout of a random (version 4) UUID.
    b[6] = static_cast<uint8_t>((b[6] & 0x0F) | 0x40);
    b[8] = static_cast<uint8_t>((b[8] & 0x3F) | 0x80);
    char text[37];
    // 16 bytes as 32 upper-case hex digits plus four dashes make the 36 characters checked above;
    // the buffer holds 37 for the terminator.
    std::snprintf(text, sizeof text, "%02X%02X%02X%02X-%02X%02X-%02X%02X-%02X%02X-%02X%02X%02X%02X%02X%02X",
                  b[0], b[1], b[2], b[3], b[4], b[5], b[6], b[7], b[8], b[9], b[10], b[11], b[12], b[13],
                  b[14], b[15]);
    const std::string line = std::string(text) + "\n";
    // Written with a trailing newline while the lock is still held; the trim on reading drops the
    // newline.
    zor_atomic_write(path, line.data(), line.size(), 0644);
    return zorcstring(text);
}

zor_size zor_system_implement_ios::get_screen_size() {
    int w = 0, h = 0;
    if (!vh_display_size(w, h)) {
        w = mfallback_w;
        h = mfallback_h;
    }
    // Portrait order, shorter side first: a 1920 by 1080 display answers 1080 by 1920. With no
    // display, the size from set_fallback_screen is used, 0 by 0 until set.
    if (w > h) std::swap(w, h);
    return zor_size{static_cast<float>(w), static_cast<float>(h), 0.0f};
}

int zor_system_implement_ios::get_device_orientation() {
    // A desktop has no device to hold: the window's (or headless view's)
    // orientation stands for it.
    return mconfig.orientation ? mconfig.orientation() : 0;
}

int64_t zor_system_implement_ios::get_disk_total() {
    struct statvfs v;
    // The volume holding the data folder, or the root when none is set; -1 when statvfs fails.
    // statvfs counts f_blocks in units of f_frsize, so the product is in bytes.
    if (statvfs(mconfig.data_dir.empty() ? "/" : mconfig.data_dir.c_str(), &v) != 0) return -1;
    return static_cast<int64_t>(v.f_blocks) * static_cast<int64_t>(v.f_frsize);
}

int64_t zor_system_implement_ios::get_disk_free() {
    struct statvfs v;
    if (statvfs(mconfig.data_dir.empty() ? "/" : mconfig.data_dir.c_str(), &v) != 0) return -1;
    // f_bavail counts only blocks an unprivileged process may use, so blocks reserved for root are
    // not reported as free.
    return static_cast<int64_t>(v.f_bavail) * static_cast<int64_t>(v.f_frsize);
}

// No removable card on this platform, so both card getters answer 0.
int64_t zor_system_implement_ios::get_card_total() { return 0; }
int64_t zor_system_implement_ios::get_card_free() { return 0; }

std::map<std::string, int64_t> zor_system_implement_ios::meminfo() {
    std::map<std::string, int64_t> m;
    std::ifstream in("/proc/meminfo");
    std::string line;
    while (std::getline(in, line)) {
        size_t colon = line.find(':');
        if (colon == std::string::npos) continue;
        // A line such as "MemTotal:   16384000 kB" maps "MemTotal" to 16384000: atoll skips the
        // leading blanks and stops at " kB". A missing file gives an empty map.
        m[line.substr(0, colon)] = std::atoll(line.c_str() + colon + 1);
    }
    return m;
}

int64_t zor_system_implement_ios::get_memory_total() {
    auto m = meminfo();
    // kB to bytes: 16384000 becomes 16777216000; -1 when the field is absent.
    return m.count("MemTotal") ? m["MemTotal"] * 1024 : -1;
}

int64_t zor_system_implement_ios::get_memory_used() {
    auto m = meminfo();
    if (!m.count("MemTotal") || !m.count("MemAvailable")) return -1;
    // Used is total minus MemAvailable, so cache the kernel can reclaim counts as available; -1
    // unless both fields are present.
    return (m["MemTotal"] - m["MemAvailable"]) * 1024;
}

int64_t zor_system_implement_ios::get_memory_free() {
    auto m = meminfo();
    // MemFree alone, which leaves out the reclaimable cache that get_memory_used counts as
    // available.
    return m.count("MemFree") ? m["MemFree"] * 1024 : -1;
}

int64_t zor_system_implement_ios::get_memory_task() {
    std::ifstream in("/proc/self/statm");
    int64_t pages = 0;
    if (!(in >> pages)) return 0;
    // The first statm field is the program's total size in pages, turned into bytes with the page
    // size; an unreadable file answers 0 rather than -1.
    return pages * sysconf(_SC_PAGESIZE);
}

bool zor_system_implement_ios::is_network_reachable() {
    struct ifaddrs* list = nullptr;
    if (getifaddrs(&list) != 0) return false;
    bool up = false;
    for (struct ifaddrs* a = list; a; a = a->ifa_next) {
        // Only interfaces that are up, have an address and are not loopback count; one IPv4 or
        // IPv6 address makes the answer true. No route or outside host is checked.
        if (!a->ifa_addr || !(a->ifa_flags & IFF_UP) || (a->ifa_flags & IFF_LOOPBACK)) continue;
        if (a->ifa_addr->sa_family == AF_INET || a->ifa_addr->sa_family == AF_INET6) up = true;
    }
    freeifaddrs(list);
    return up;
}

int zor_system_implement_ios::get_network_type(int& out) {
    // The default route's interface: none 0, wireless 5, any other 8 (the
    // code the window's run loop follows while a game runs).
    out = vh_network_type();
    // The call always reports success; the type goes back through out.
    return 0;
}

// Network state and availability are not known here: both answer -1.
int zor_system_implement_ios::get_network_state() { return -1; }
int zor_system_implement_ios::get_network_available() { return -1; }

void zor_system_implement_ios::vibrate(int) {
    // No vibration motor on this platform.
}

std::string zor_system_implement_ios::loggable_url(const std::string& url) {
    // Everything from the first '?' or '#' is dropped, so a URL ending in "/p?t=1#x" is logged
    // only up to "/p".
    return url.substr(0, url.find_first_of("?#"));
}

bool zor_system_implement_ios::openable_url(const std::string& url) {
    // Any control byte, below 0x20 or DEL, refuses the URL whatever its scheme.
    for (unsigned char c : url)
        if (c < 0x20 || c == 0x7F) return false;
    auto has_prefix = [&](const char* p) { return zorcstringref(url.c_str()).starts_with(p, false); };
    if (has_prefix("http://") || has_prefix("https://")) return url.find_first_not_of("/", url.find(':') + 1) != std::string::npos;
    return has_prefix("mailto:") && url.size() > 7;
}

int zor_system_implement_ios::open_url(const zorcstringref& url) {
    // A null or empty URL answers 0 without logging.
    if (url.get_data() == nullptr || url.get_length() <= 0) return 0;
    const std::string u(url.get_data(), url.get_length());
    if (!openable_url(u)) {
        std::fprintf(stderr, "open_url: refused %s\n", loggable_url(u).c_str());
        return 0;
    }
    std::fprintf(stderr, "open_url: %s\n", loggable_url(u).c_str());
    // Accepted URLs are logged even when opening is turned off.
    if (!mconfig.open_urls) return 0;
    // An argument list, never a shell: the URL is one argument and cannot be
    // read as an option.
    std::string opener = mconfig.opener;
    // The opener is copied because argv needs non-const pointers; the copy and u must stay alive
    // until posix_spawnp returns.
    char* argv[] = {&opener[0], const_cast<char*>(u.c_str()), nullptr};
    pid_t pid = -1;
    posix_spawn_file_actions_t actions;
    posix_spawn_file_actions_init(&actions);
    // The child's standard input reads /dev/null, so the opener never reads the game's input.
    posix_spawn_file_actions_addopen(&actions, 0, "/dev/null", O_RDONLY, 0);
    // posix_spawnp searches PATH for the opener and passes the game's environment; a nonzero rc is
    // an error number, and no child exists then.
    int rc = posix_spawnp(&pid, opener.c_str(), &actions, nullptr, argv, environ);
    posix_spawn_file_actions_destroy(&actions);
    if (rc != 0) return 0;
    mlast_pid = pid;
    // Some openers stay until the browser ends; reap it aside so the main
    // thread never waits and no zombie stays.
    std::thread([pid] {
        int status = 0;
        // Retries when a signal interrupts the wait; any other error ends the thread.
        while (waitpid(pid, &status, 0) < 0 && errno == EINTR) {
        }
    }).detach();
    // 1 means the opener was started, not that a browser showed the page.
    return 1;
}

void zor_system_implement_ios::exit_app(int code) {
    // The handler set with set_exit_handler wins; without one, std::exit runs static destructors
    // and atexit handlers before the process ends.
    if (mexit) mexit(code);
    else std::exit(code);
}

void zor_system_implement_ios::set_auto_lock(bool enabled) {
    // Kept here so get_auto_lock answers the last request, whatever the screensaver call did; it
    // starts as true.
    mauto_lock = enabled;
    vh_screensaver_set(enabled);
}

int zor_system_implement_ios::get_auto_lock(bool& out) {
    out = mauto_lock;
    return 0;
}

void* zor_system_implement_ios::get_native_handle(const zorcstringref& name) {
    // Any other name, and a handle left unset in the configuration, answers null.
    if (name == "viewcontroller") return mconfig.view_controller;
    if (name == "window") return mconfig.window;
    if (name == "viewer") return mconfig.viewer;
    return nullptr;
}
