// The account client's keychain items: small byte values under text keys in
// the platform key store (the desktop's Secret Service, or private files).
// Keys have at most 32 characters, values at most 256 bytes.
#pragma once

#include <string>

class zor_kchain_interface;

class acctkit_keychain_handler {
public:
    static constexpr int max_key_chars = 32;
    static constexpr int max_value_bytes = 256;
    // The item that keeps the device id the account service issued.
    static const char* const device_id_key;  // "com.quorv.acctkit-device-id"

    // The shared handler over the platform's key store, which the shell
    // installs at launch (set_shared_store); without one every call fails.
    static acctkit_keychain_handler* share_handler();
    static void set_shared_store(zor_kchain_interface* store);

    // A handler over a key store the caller keeps alive (tests pass one on a
    // temporary folder).
    explicit acctkit_keychain_handler(zor_kchain_interface* store);
    ~acctkit_keychain_handler();

    // Stores the value in place of any earlier one; true when stored.
    bool save_keychain_value(const std::string& key, const std::string& value);
    // The value, or false when the key is refused or nothing is stored.
    bool load_keychain_value(const std::string& key, std::string& value);
    // True when an item was there and is gone (deleting nothing answers false).
    bool delete_keychain(const std::string& key);

    // Whether a key passes the limits (1 to 32 UTF-8 characters).
    static bool key_ok(const std::string& key);

private:
    zor_kchain_interface* mstore;
};
