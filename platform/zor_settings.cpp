/*
 * Turns environment variables into one zor_settings value. read works through any lookup that
 * answers "" for unset, so tests can pass a table, and from_environment wraps getenv. Each
 * optional field is changed only when its variable is non-empty, so otherwise the struct's
 * defaults stand. parse_bytes turns a size with a K, M or G suffix into bytes for the heap limit.
 */
#include "platform/zor_settings.h"

#include <algorithm>
#include <cstdint>
#include <cstdlib>

#include "platform/zor_game_folder.h"

namespace {

// A number of bytes with an optional K, M or G suffix; 0 for anything else,
// for zero and for a number too large for a size.
size_t parse_bytes(const std::string& text) {
    if (text.empty()) return 0;
    char* end = nullptr;
    // strtoull parses leading decimal digits, and end then marks the first character it did not
    // take, which is checked for a suffix.
    const unsigned long long v = std::strtoull(text.c_str(), &end, 10);
    unsigned shift = 0;
    if (end && (*end == 'K' || *end == 'k')) shift = 10;
    else if (end && (*end == 'M' || *end == 'm')) shift = 20;
    else if (end && (*end == 'G' || *end == 'g')) shift = 30;
    else if (end && *end) return 0;
    // Refuses values whose shift would lose high bits. For example, "64M" passes and gives 64 <<
    // 20 = 67108864.
    if (v == 0 || v > (SIZE_MAX >> shift)) return 0;
    return static_cast<size_t>(v) << shift;
}

}  // namespace

zor_settings zor_settings::read(const lookup& env) {
    zor_settings s;
    s.home = env("HOME");
    s.data_home = env("XDG_DATA_HOME");
    s.cache_home = env("XDG_CACHE_HOME");
    s.runtime_dir = env("XDG_RUNTIME_DIR");
    for (size_t i = 0; i < zor_game_setting_count; ++i) {
        const std::string v = env(zor_game_setting_names[i].variable);
        // Only variables with a value are stored, keyed by variable name, so an absent key means
        // "use app.properties".
        if (!v.empty()) s.service_overrides[zor_game_setting_names[i].variable] = v;
    }
    s.lua_heap_limit = parse_bytes(env("VANTREL_LUA_HEAP_LIMIT"));
    // Any value other than "surface" leaves shared-memory presenting on.
    if (const std::string present = env("VANTREL_PRESENT"); !present.empty())
        s.shared_memory_present = present != "surface";
    if (const std::string skip = env("VANTREL_SKIP_UNCHANGED"); !skip.empty()) s.skip_unchanged = skip != "0";
    s.memory_pressure_source = env("VANTREL_MEMORY_PRESSURE_SOURCE");
    s.dns_servers = env("VANTREL_DNS_SERVERS");
    if (const std::string flush = env("VANTREL_FLUSH_QUADS"); !flush.empty())
        s.flush_quads = std::max(0, std::atoi(flush.c_str()));
    if (const std::string share = env("VANTREL_DEPTH_ORDER_SHARE"); !share.empty())
        s.depth_order_share = std::max(0.0f, float(std::atof(share.c_str())));
    if (const std::string lp = env("LP_NUM_THREADS"); !lp.empty()) {
        // 0 is the rasteriser shading on the thread that flushes: one thread.
        char* end = nullptr;
        // end moved past the start means at least one digit was read, and trailing text is
        // ignored: "8x" gives 8. Negatives clamp to 0 (all processors), 0 becomes 1, and anything
        // above 1024 becomes 1024.
        const long n = std::strtol(lp.c_str(), &end, 10);
        if (end != lp.c_str()) s.raster_threads = n == 0 ? 1 : int(std::clamp(n, 0L, 1024L));
    }
    if (const std::string apart = env("VANTREL_RASTER_APART"); !apart.empty()) s.raster_apart = apart != "0";
    if (const std::string fixed = env("VANTREL_BILL_CLOCK"); !fixed.empty()) {
        char* end = nullptr;
        const long long v = std::strtoll(fixed.c_str(), &end, 10);
        // Only a fully numeric text sets the clock, so "12s" leaves bill_clock empty and real time
        // is used.
        if (end && *end == '\0') s.bill_clock = int64_t(v);
    }
    // The list order is the precedence, and the first non-empty variable ends the search.
    for (const char* var : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const std::string v = env(var);
        if (!v.empty()) {
            s.locale = v;
            break;
        }
    }
    // Only whether the address is set matters; its value is never kept.
    s.session_bus = !env("DBUS_SESSION_BUS_ADDRESS").empty();
    return s;
}

zor_settings zor_settings::from_environment() {
    return read([](const char* name) {
        const char* v = std::getenv(name);
        return std::string(v ? v : "");
    });
}
