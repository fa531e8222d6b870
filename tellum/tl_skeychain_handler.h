// The analytics client's keychain items: small byte values under text keys in
// the platform's key store, which the shell installs at launch. Keys have at
// most 32 characters and values at most 256 bytes; every operation refuses
// anything larger. The client keeps one item, the machine key.
#pragma once

#include <string>

class zor_kchain_interface;

class tl_skeychain_handler {
public:
    static constexpr int max_key_chars = 32;
    static constexpr size_t max_value_bytes = 256;
    // The machine key the analytics service issued, as the bytes it sent.
    static const char* const machine_key;  // "com.tellum.machine_key"

    // The key store the operations use (null: every operation fails).
    static void set_store(zor_kchain_interface* store);
    static zor_kchain_interface* store();

    // Replaces any item of the key with the value; true when stored.
    static bool save_keychain_value(const std::string& key, const std::string& value);
    // The stored bytes; false when the key is refused or nothing is stored.
    static bool load_keychain_value(const std::string& key, std::string& value);
    // Removes the key's item; true when it was removed.
    static bool delete_keychain(const std::string& key);

    // 1 to 32 characters of well-formed UTF-8 without NUL.
    static bool key_ok(const std::string& key);

    tl_skeychain_handler() = delete;
};
