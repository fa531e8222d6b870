// The store channel's values of the build configuration (shell/library.cmake):
// compiled in a file of their own, because a test build's key differs from
// build folder to build folder and only this small file is compiled again.
#pragma once

#include <cstdint>
#include <string>

struct zor_store_channel_build {
    int64_t app_id = 0;
    std::string app_key;
    // 64 hexadecimal digits, or empty: no library is ever trusted.
    std::string public_key_hex;
    uint32_t min_version = 1;
};

const zor_store_channel_build& zor_store_channel_build_values();
