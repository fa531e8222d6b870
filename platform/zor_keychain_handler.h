// The clients' key-store items: small byte values under text keys in the
// platform key store (the desktop's Secret Service under the game's id, or
// the game's private files). Keys have 1 to 32 characters of well-formed
// UTF-8 without NUL, values 1 to 256 bytes; every operation refuses anything
// else. The account client keeps its device id here (acctkit_device_id_key)
// and the analytics client its machine key (tellum_machine_key).
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

class zor_kchain_interface;

class zor_keychain_handler {
public:
    static constexpr int max_key_chars = 32;
    static constexpr size_t max_value_bytes = 256;

    // The shared handler over the platform's key store, which the launch
    // installs (set_shared_store) for the run; without one every call fails.
    static zor_keychain_handler* share_handler();
    static void set_shared_store(zor_kchain_interface* store);

    // A handler over a key store the caller keeps alive (tests pass one on a
    // temporary folder).
    explicit zor_keychain_handler(zor_kchain_interface* store);

    // Stores the value in place of any earlier one; true when stored.
    bool save_keychain_value(const std::string& key, const std::string& value);
    // The value, or false when the key is refused or nothing is stored.
    bool load_keychain_value(const std::string& key, std::string& value);
    // True when an item was there and is gone (deleting nothing answers false).
    bool delete_keychain(const std::string& key);

    // Whether the key is one every operation takes (the key store below
    // checks its keys with this too).
    static bool key_ok(std::string_view key);

private:
    zor_kchain_interface* mstore;
};
