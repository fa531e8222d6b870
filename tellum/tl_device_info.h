// The analytics client's device information: the table its start-up report
// sends whole and its other reports and the crash reporter take single values
// from, the system probes behind it, the network type, the Base64 encoder of
// every report body and the check of the machine key's text.
//
// On Linux: memory from /proc/meminfo, storage of the volume that holds the
// game's data folder, the IPv4 address of the default route's interface, the
// kernel's machine name, the boot time from the real-time and boot clocks.
// There is no Wi-Fi name and no advertising id, so those keys stay out; the
// device-wide id ("open_udid") is derived from the machine id like the
// vendor-style id, so the raw machine id never leaves the machine.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "zorsystem/platform/acct_settings.h"

namespace tl_probe {

// Total and free memory in bytes; false (both all ones) when unreadable.
bool get_total_ram(uint64_t& total, uint64_t& free_bytes, const std::string& meminfo = "/proc/meminfo");
// The folder whose volume holds the game's data: data_folder, or its nearest
// existing parent ("/" at the end, and for "").
std::string get_data_volume_root(const std::string& data_folder);
// Size and free bytes of that volume; false (both all ones) on failure.
bool get_rom_size(const std::string& data_folder, uint64_t& total, uint64_t& free_bytes);
// The IPv4 address of the default route's interface; false without one.
bool get_ip_address(std::string& ip);
// The current Wi-Fi network's name and BSSID: none on this platform.
bool get_wifi_info(std::string* ssid, std::string* bssid);
// The kernel's machine name ("x86_64").
bool get_machine_name(std::string& name);
// A device-wide id: an HMAC of the machine id, as an upper-case UUID; "" without one.
std::string get_open_udid(const std::string& machine_id_path = "/etc/machine-id");
// When the machine booted, in milliseconds since 1970; false when unknown.
bool get_boot_time(uint64_t& ms);

// Standard Base64 (RFC 4648 alphabet, '=' padding, no line breaks).
std::string base64_encode(const void* bytes, size_t n);

}  // namespace tl_probe

// The network type: "none" without a default route, "wifi" with one (a
// wired LAN counts as Wi-Fi, as the account client reads it too); the same
// reading as the engine's network type (vh_network_type).
std::string tl_network_state();

// The device table, keys in this order, each only when its value is known:
// app_build, app_bundle_id, app_version, country, currency_code,
// currency_symbol, device_name, idfa, idfv, ip, lanuage, model, network,
// ram_rem, ram_total, resolution, rom_rem, rom_total, system_name,
// system_version, wifi_bssid, wifi_ssid, open_udid, platform.
// props: the game's app.properties (the three bundle values); data_folder:
// the game's data folder (its volume's storage figures).
nlohmann::ordered_json tl_device_table(const acct_properties& props, const std::string& data_folder);

// Whether the text is one or more word characters and nothing else: letters,
// combining marks, decimal digits and connector punctuation ("_") of any
// script, in well-formed UTF-8. The machine key must be such a text.
bool tl_is_word_text(const std::string& text);
