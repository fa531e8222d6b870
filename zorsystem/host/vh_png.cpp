/*
 * Converts between raw RGBA pixel buffers and PNG bytes through libpng's simplified png_image API:
 * encoding works in memory, and reading works from a file. Both functions start from a zeroed
 * png_image with its version set, which that API requires, and both report failure as false.
 */
#include "zorsystem/host/vh_png.h"

#include <png.h>

#include <cstdio>
#include <cstring>

bool vh_png_encode(int width, int height, const std::vector<uint8_t>& rgba, std::vector<uint8_t>& png) {
    png.clear();
    // Four bytes per pixel are needed, so a 2 by 3 image needs at least 24 bytes; any extra bytes
    // are ignored.
    if (width <= 0 || height <= 0 || rgba.size() < static_cast<size_t>(width) * height * 4) return false;
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = static_cast<png_uint_32>(width);
    image.height = static_cast<png_uint_32>(height);
    image.format = PNG_FORMAT_RGBA;
    // The first call sizes the file, the second writes it.
    png_alloc_size_t size = 0;
    if (!png_image_write_to_memory(&image, nullptr, &size, 0, rgba.data(), 0, nullptr) || size == 0) return false;
    png.resize(size);
    if (!png_image_write_to_memory(&image, png.data(), &size, 0, rgba.data(), 0, nullptr)) {
        png.clear();
        return false;
    }
    png.resize(size);
    return true;
}

bool vh_png_read(const std::string& path, int& width, int& height, std::vector<uint8_t>& rgba) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    if (!png_image_begin_read_from_file(&image, path.c_str())) return false;
    // Empty images and sides over 16384 are refused before any pixel memory is allocated, and the
    // outputs are left untouched on every failure path.
    if (image.width == 0 || image.height == 0 || image.width > 16384 || image.height > 16384) {
        png_image_free(&image);
        return false;
    }
    image.format = PNG_FORMAT_RGBA;
    std::vector<uint8_t> pixels(PNG_IMAGE_SIZE(image));
    if (!png_image_finish_read(&image, nullptr, pixels.data(), 0, nullptr)) {
        png_image_free(&image);
        return false;
    }
    width = static_cast<int>(image.width);
    height = static_cast<int>(image.height);
    rgba.swap(pixels);
    return true;
}
