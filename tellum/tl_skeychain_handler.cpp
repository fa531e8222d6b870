#include "tellum/tl_skeychain_handler.h"

#include "engine/core/zor_buffer.h"
#include "engine/core/zor_kchain_interface.h"
#include "engine/core/zorcstring.h"

const char* const tl_skeychain_handler::machine_key = "com.tellum.machine_key";

namespace {

zor_kchain_interface* g_store = nullptr;

// UTF-8 characters of s; -1 for malformed text or a NUL.
int utf8_chars(const std::string& s) {
    int count = 0;
    for (size_t i = 0; i < s.size(); ++count) {
        const unsigned char c = static_cast<unsigned char>(s[i]);
        const size_t len = c < 0x80 ? 1 : (c >> 5) == 6 ? 2 : (c >> 4) == 14 ? 3 : (c >> 3) == 30 ? 4 : 0;
        if (c == 0 || len == 0 || i + len > s.size()) return -1;
        for (size_t k = 1; k < len; ++k)
            if ((static_cast<unsigned char>(s[i + k]) & 0xc0) != 0x80) return -1;
        i += len;
    }
    return count;
}

zorcstringref ref(const std::string& s) { return zorcstringref(s.data(), int32_t(s.size())); }

}  // namespace

void tl_skeychain_handler::set_store(zor_kchain_interface* store) { g_store = store; }

zor_kchain_interface* tl_skeychain_handler::store() { return g_store; }

bool tl_skeychain_handler::key_ok(const std::string& key) {
    const int chars = utf8_chars(key);
    return chars > 0 && chars <= max_key_chars;
}

bool tl_skeychain_handler::save_keychain_value(const std::string& key, const std::string& value) {
    if (!g_store || !key_ok(key) || value.empty() || value.size() > max_value_bytes) return false;
    // The store replaces an item in one step: a failed save keeps the old one.
    zor_buffer data;
    data.set(value.data(), int32_t(value.size()), ZOR_BUFFER_COPY);
    return g_store->set(ref(key), &data) == 0;
}

bool tl_skeychain_handler::load_keychain_value(const std::string& key, std::string& value) {
    value.clear();
    if (!g_store || !key_ok(key)) return false;
    zor_buffer data;
    if (g_store->get(ref(key), data) != 0 || data.is_empty()) return false;
    if (size_t(data.get_size()) > max_value_bytes) return false;
    value.assign(reinterpret_cast<const char*>(data.get_data()), size_t(data.get_size()));
    return true;
}

bool tl_skeychain_handler::delete_keychain(const std::string& key) {
    if (!g_store || !key_ok(key)) return false;
    std::string existing;
    if (!load_keychain_value(key, existing)) return false;
    return g_store->del(ref(key)) == 0;
}
