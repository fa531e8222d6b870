// JPEG images to RGBA (libjpeg-turbo); rows top first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>

// What a JPEG's header says of its image.
struct vh_jpeg_header {
    uint32_t width = 0, height = 0;
};

// Decodes the JPEG in data to RGBA, 8 bits a channel, alpha 255: once the
// header is read, pixels(header) answers where the width * height * 4 bytes
// go (nullptr refuses the image before any decoding; the caller keeps what
// it allocated either way). False for damaged data or a refused image.
bool vh_jpeg_decode(const uint8_t* data, size_t size, const std::function<uint8_t*(const vh_jpeg_header&)>& pixels);
