// The analytics client's device information: the table its start-up report
// sends whole and its other reports and the crash reporter take single values
// from, the Base64 encoder of every report body and the check of the machine
// key's text. The facts come from the platform's one probe set (acct_probe):
// the account client's table, with memory, the storage of the volume that
// holds the game's data folder, the kernel's machine name and the device-wide
// id ("open_udid", derived from the machine id, which never leaves the
// machine). There is no Wi-Fi name and no advertising id, so those keys stay out.
#pragma once

#include <cstdint>
#include <string>

#include <nlohmann/json.hpp>

#include "platform/zor_service_settings.h"

// Standard Base64 (RFC 4648 alphabet, '=' padding, no line breaks) of a
// report body; "" for no bytes.
std::string tl_base64_encode(const void* bytes, size_t n);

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
