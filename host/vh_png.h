// RGBA images to and from PNG files (libpng); rows top first.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <vector>

// The PNG file's bytes of an image (the caller writes them where it likes:
// the program's files go through its one atomic write). False for a size the
// pixels do not fill or a failed encoding.
bool vh_png_encode(int width, int height, const std::vector<uint8_t>& rgba, std::vector<uint8_t>& png);
// The most pixel bytes (width * height * 4) vh_png_read takes unless told
// otherwise: the engine's cap on a texture (zor_texture_max_payload).
constexpr uint64_t vh_png_read_max_bytes = uint64_t(256) << 20;

// False for a missing, damaged or oversized file, or one whose pixels take
// more than max_bytes (refused from its header, before they are allocated).
bool vh_png_read(const std::string& path, int& width, int& height, std::vector<uint8_t>& rgba,
                 uint64_t max_bytes = vh_png_read_max_bytes);

// What a PNG's header says of its image.
struct vh_png_header {
    uint32_t width = 0, height = 0;
    bool alpha = false;  // an alpha channel or a transparent colour
};

// Every chunk of the PNG in data fits in the bytes that follow its header
// and no chunk declares more than 2^31 - 1 bytes. A file that fails this is
// refused before libpng reads it: libpng would take a chunk's length at its
// word and allocate it before it learns the bytes are not there.
bool vh_png_chunks_fit(const uint8_t* data, size_t size);

// Decodes the PNG in data to RGBA, 8 bits a channel, in the sRGB encoding:
// once the header is read, pixels(header) answers where the
// width * height * 4 bytes go (nullptr refuses the image; the caller keeps
// what it allocated either way). Metadata the decoding does not use (text,
// profiles, unknown chunks) is passed over unread, and the read stops once
// the last row is decoded: whatever follows the image (more compressed
// data, chunks) is neither read nor inflated.
// False for a damaged file, chunks that do not fit (see vh_png_chunks_fit),
// a side above max_side, or past the limits set in libpng (1 MB for an
// ancillary chunk it reads, 64 such chunks, 16 MB of its own memory).
bool vh_png_decode(const uint8_t* data, size_t size, uint32_t max_side,
                   const std::function<uint8_t*(const vh_png_header&)>& pixels);
