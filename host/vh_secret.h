// Items of the desktop's Secret Service (libsecret over the session bus):
// byte values, each named by a service, a game and a key.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

struct vh_secret_name {
    std::string service, game, key;
};

// Whether a Secret Service answers (may start one through bus activation:
// ask only when a session bus is announced).
bool vh_secret_available();
// Stores the value under the name (replacing what it held), labelled
// "service game key" for the desktop's key manager.
bool vh_secret_store(const vh_secret_name& name, const uint8_t* data, size_t size);
// The value under the name: false when there is none, it is empty or longer
// than max_size, or the service failed.
bool vh_secret_lookup(const vh_secret_name& name, size_t max_size, std::vector<uint8_t>& value);
// True only when an item was removed.
bool vh_secret_clear(const vh_secret_name& name);
