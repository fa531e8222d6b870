/*
 * Encodes the RGBA pixels to PNG in memory, then writes the file atomically.
 */
#include "platform/zor_png_file.h"

#include "engine/core/zor_atomic_file.h"
#include "host/vh_png.h"

bool zor_png_write(const std::string& path, int width, int height, const std::vector<uint8_t>& rgba) {
    std::vector<uint8_t> png;
    return vh_png_encode(width, height, rgba, png) && zor_atomic_write(path, png.data(), png.size()) == 0;
}
