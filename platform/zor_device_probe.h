// The one set of device probes behind both clients' device tables (the
// account client's and the analytics client's), read from Linux: memory from
// /proc/meminfo, storage from statvfs, the kernel from uname, the boot time
// from the real-time and boot clocks, the address of the default route's
// interface (/proc/net/route and getifaddrs; wireless when
// /sys/class/net/IF/wireless exists), the network state as the engine reads
// it (vh_network_type), the locale through
// newlocale and nl_langinfo_l (the process's global locale is never
// changed), the screen from the host's display. There is no Wi-Fi name and
// no advertising id; the vendor-style id is an HMAC-SHA256 of the machine id
// keyed per application, so the raw machine id never leaves the machine.
#pragma once

#include <cstdint>
#include <string>

namespace acct_probe {

// Total and available memory in bytes; false when /proc/meminfo is unreadable.
bool memory(int64_t& total, int64_t& available, const std::string& meminfo = "/proc/meminfo");
// Size and free bytes of the volume that holds path.
bool storage(const std::string& path, int64_t& total, int64_t& free_bytes);
// The folder whose volume holds a (maybe not yet made) folder: the folder,
// or its nearest existing parent ("/" at the end, and for "" or a relative path).
std::string volume_root(const std::string& folder);
// When the machine booted, in milliseconds since 1970; false when unknown.
bool boot_time_ms(uint64_t& ms);

std::string system_name();     // uname sysname ("Linux")
std::string system_version();  // uname release
std::string machine();         // uname machine ("x86_64")
std::string host_name();

// The interface of the IPv4 default route ("" when there is none).
std::string default_route_interface(const std::string& route_table = "/proc/net/route");
// The IPv4 address of an interface in dotted decimal (the last entry wins).
std::string ipv4_address(const std::string& interface_name);
bool is_wireless(const std::string& interface_name, const std::string& sys_class_net = "/sys/class/net");

// One reading for both clients, the engine's network type: "none" without
// a default route, else "wifi" (a wired LAN counts as Wi-Fi).
std::string network_state();

struct locale_facts {
    std::string language;         // "en"
    std::string country;          // "US"
    std::string currency_code;    // "USD"
    std::string currency_symbol;  // "$"
};
// The user's locale (LC_ALL / LANG ...); empty fields for the C locale.
locale_facts user_locale();

// The vendor-style id of app_id: HMAC-SHA256 keyed by the machine id over the
// application id, written as an upper-case UUID (version 4 bits set); "" when
// there is no machine id.
std::string vendor_id(const std::string& app_id, const std::string& machine_id_path = "/etc/machine-id");
// The device-wide id: the vendor-style id of a fixed label, the same on every
// run and for every game of this machine; "" without a machine id.
std::string device_id(const std::string& machine_id_path = "/etc/machine-id");

// The desktop's size in pixels; false without a display.
bool screen_pixels(int& width, int& height);

}  // namespace acct_probe
