/*
 * Serves get_property from three fixed tables that pair dotted key names with pointers to the
 * platform's virtual getters, so every platform that overrides those getters answers property
 * queries without implementing the lookup itself. The key is compared with each table in turn
 * (text values, then byte counts, then system values), and the first match is called. Byte counts
 * are formatted as text before they are returned. A key found in no table gives an empty
 * zorcstring.
 */
#include "engine/core/zor_system_interface.h"

#include <cinttypes>
#include <cstdio>

#include "engine/core/zor_math.h"
#include "engine/core/zorcstring.h"

namespace {

// Calls through these member pointers on this dispatch virtually, reaching the platform's
// overrides.
typedef zorcstring (zor_system_interface::*text_getter)();
typedef int64_t (zor_system_interface::*size_getter)();

struct text_key {
    const char* key;
    text_getter get;
};
struct size_key {
    const char* key;
    size_getter get;
};

const text_key ktext_keys[] = {
    {"application.name", &zor_system_interface::get_application_name},
    {"application.id", &zor_system_interface::get_application_id},
    {"application.version_name", &zor_system_interface::get_version_name},
    {"application.version_code", &zor_system_interface::get_version_code},
    {"zor.version", &zor_system_interface::get_engine_version},
    {"device.name", &zor_system_interface::get_device_name},
    {"device.model", &zor_system_interface::get_device_model},
    {"device.version", &zor_system_interface::get_device_version},
    {"device.mac", &zor_system_interface::get_device_mac},
    {"device.idfv", &zor_system_interface::get_device_idfv},
    {"device.idfa", &zor_system_interface::get_device_idfa},
    {"device.androidid", &zor_system_interface::get_device_androidid},
    {"device.adid", &zor_system_interface::get_device_adid},
};

// Sizes are written in decimal bytes followed by the letter "k" (not divided).
const size_key ksize_keys[] = {
    {"storage.disk.size", &zor_system_interface::get_disk_total},
    {"storage.disk.free", &zor_system_interface::get_disk_free},
    {"storage.card.size", &zor_system_interface::get_card_total},
    {"storage.card.free", &zor_system_interface::get_card_free},
    {"storage.memory.total", &zor_system_interface::get_memory_total},
    {"storage.memory.free", &zor_system_interface::get_memory_free},
};

// Searched after the size table; its entries are plain strings like those of ktext_keys.
const text_key ksystem_keys[] = {
    {"system.name", &zor_system_interface::get_system_name},
    {"system.version", &zor_system_interface::get_system_version},
    {"system.countrycode", &zor_system_interface::get_country_code},
    {"system.languagecode", &zor_system_interface::get_language_code},
    {"system.currencycode", &zor_system_interface::get_currency_code},
    {"system.currencysymbol", &zor_system_interface::get_currency_symbol},
};

}  // namespace

// Each call may compare the key with all twenty-five entries before it gives up.
zorcstring zor_system_interface::get_property(const zorcstringref& key) {
    // Byte-for-byte and case-sensitive.
    auto same = [&key](const char* k) { return key.equals(zorcstringref(k), true); };
    for (const text_key& k : ktext_keys)
        if (same(k.key)) return (this->*k.get)();
    for (const size_key& k : ksize_keys) {
        if (same(k.key)) {
            char buf[32];
            // 32 bytes hold any int64, at most twenty characters, plus "k" and the terminator; a
            // getter's -1 failure comes out as "-1k", and 2048 as "2048k".
            std::snprintf(buf, sizeof buf, "%" PRId64 "k", (this->*k.get)());
            return zorcstring(buf);
        }
    }
    for (const text_key& k : ksystem_keys)
        if (same(k.key)) return (this->*k.get)();
    return zorcstring();
}
