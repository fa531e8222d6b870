#include "platform/zor_keychain_handler.h"

#include "engine/core/zor_buffer.h"
#include "engine/core/zorcstring.h"
#include "engine/core/zor_kchain_interface.h"

namespace {

// Counts UTF-8 characters; -1 for malformed text or an inner NUL.
int utf8_chars(std::string_view s) {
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

namespace {
// The platform's key store, installed by the shell at launch.
zor_kchain_interface* g_shared_store = nullptr;
}  // namespace

void zor_keychain_handler::set_shared_store(zor_kchain_interface* store) { g_shared_store = store; }

zor_keychain_handler* zor_keychain_handler::share_handler() {
    static zor_keychain_handler shared(nullptr);  // the one handler both clients use
    shared.mstore = g_shared_store;
    return &shared;
}

zor_keychain_handler::zor_keychain_handler(zor_kchain_interface* store) : mstore(store) {}

bool zor_keychain_handler::key_ok(std::string_view key) {
    const int chars = utf8_chars(key);
    return chars > 0 && chars <= max_key_chars;
}

bool zor_keychain_handler::save_keychain_value(const std::string& key, const std::string& value) {
    if (!mstore || !key_ok(key) || value.empty() || value.size() > max_value_bytes) return false;
    // The store replaces an item in one step, so a failed save keeps the old value.
    zor_buffer data;
    data.set(value.data(), int32_t(value.size()), ZOR_BUFFER_COPY);
    return mstore->set(ref(key), &data) == 0;
}

bool zor_keychain_handler::load_keychain_value(const std::string& key, std::string& value) {
    value.clear();
    if (!mstore || !key_ok(key)) return false;
    zor_buffer data;
    if (mstore->get(ref(key), data) != 0 || data.is_empty()) return false;
    if (size_t(data.get_size()) > max_value_bytes) return false;  // not an item this client made
    value.assign(reinterpret_cast<const char*>(data.get_data()), size_t(data.get_size()));
    return true;
}

bool zor_keychain_handler::delete_keychain(const std::string& key) {
    if (!mstore || !key_ok(key)) return false;
    std::string existing;
    if (!load_keychain_value(key, existing)) return false;
    return mstore->del(ref(key)) == 0;
}
