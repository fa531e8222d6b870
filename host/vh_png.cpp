#include "host/vh_png.h"

#include <png.h>

#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

// Limits handed to libpng on every read.
constexpr png_alloc_size_t ancillary_bytes_max = 1u << 20;  // one chunk, or a chunk's inflated text
constexpr png_uint_32 ancillary_count_max = 64;
// libpng's own memory for one read (its state, row buffers, the inflater;
// the pixels are the caller's): a few hundred kB for the widest image.
constexpr size_t working_bytes_max = size_t(16) << 20;
constexpr size_t file_bytes_max = size_t(256) << 20;

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

struct memory_source {
    const uint8_t* data;
    size_t size, at;
};

void read_memory(png_structp png, png_bytep out, png_size_t n) {
    auto* src = static_cast<memory_source*>(png_get_io_ptr(png));
    if (n > src->size - src->at) png_error(png, "read beyond the end of the data");
    std::memcpy(out, src->data + src->at, n);
    src->at += n;
}

// libpng allocates through these within working_bytes_max; each block
// carries its size in front.
struct budget {
    size_t used = 0;
};

png_voidp budget_alloc(png_structp png, png_alloc_size_t n) {
    auto* b = static_cast<budget*>(png_get_mem_ptr(png));
    if (n > working_bytes_max - b->used) return nullptr;
    auto* block = static_cast<max_align_t*>(std::malloc(sizeof(max_align_t) + n));
    if (!block) return nullptr;
    *reinterpret_cast<size_t*>(block) = n;
    b->used += n;
    return block + 1;
}

void budget_free(png_structp png, png_voidp p) {
    if (!p) return;
    auto* block = static_cast<max_align_t*>(p) - 1;
    static_cast<budget*>(png_get_mem_ptr(png))->used -= *reinterpret_cast<size_t*>(block);
    std::free(block);
}

// libpng's warnings and errors stay off standard error; an error ends the
// read through the jump set in vh_png_decode.
void quiet_warning(png_structp, png_const_charp) {}
void fail(png_structp png, png_const_charp) { png_longjmp(png, 1); }

bool decode(png_structp png, png_infop info, uint32_t max_side,
            const std::function<uint8_t*(const vh_png_header&)>& pixels, std::vector<png_bytep>& rows) {
    if (setjmp(png_jmpbuf(png))) return false;
    png_set_user_limits(png, max_side, max_side);
    png_set_chunk_malloc_max(png, ancillary_bytes_max);
    png_set_chunk_cache_max(png, ancillary_count_max);
    // Metadata the decoding does not use is passed over unread, however long:
    // every chunk but the critical ones, the transparency and what sets the
    // colour encoding.
    static const png_byte used[] = {'c', 'H', 'R', 'M', 0, 'g', 'A', 'M', 'A', 0,
                                    's', 'B', 'I', 'T', 0, 's', 'R', 'G', 'B', 0};
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_NEVER, nullptr, -1);
    png_set_keep_unknown_chunks(png, PNG_HANDLE_CHUNK_AS_DEFAULT, used, int(sizeof used / 5));
    png_read_info(png, info);
    vh_png_header header;
    header.width = png_get_image_width(png, info);
    header.height = png_get_image_height(png, info);
    const int type = png_get_color_type(png, info);
    header.alpha = (type & PNG_COLOR_MASK_ALPHA) != 0 || png_get_valid(png, info, PNG_INFO_tRNS) != 0;
    if (header.width == 0 || header.height == 0 || header.width > max_side || header.height > max_side) return false;
    // To RGBA, 8 bits, sRGB (a file without gamma is taken as sRGB already).
    png_set_expand(png);
    png_set_scale_16(png);
    png_set_gray_to_rgb(png);
    if (!header.alpha) png_set_add_alpha(png, 0xff, PNG_FILLER_AFTER);
    png_set_alpha_mode(png, PNG_ALPHA_PNG, PNG_DEFAULT_sRGB);
    png_set_interlace_handling(png);
    png_read_update_info(png, info);
    if (png_get_rowbytes(png, info) != size_t(header.width) * 4) return false;
    uint8_t* out = pixels(header);
    if (!out) return false;
    rows.resize(header.height);
    for (uint32_t r = 0; r < header.height; ++r) rows[r] = out + size_t(r) * header.width * 4;
    png_read_image(png, rows.data());
    png_read_end(png, nullptr);
    return true;
}

}  // namespace

bool vh_png_encode(int width, int height, const std::vector<uint8_t>& rgba, std::vector<uint8_t>& png) {
    png.clear();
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

bool vh_png_chunks_fit(const uint8_t* data, size_t size) {
    static const uint8_t signature[8] = {0x89, 'P', 'N', 'G', 0x0d, 0x0a, 0x1a, 0x0a};
    if (!data || size < 8 || std::memcmp(data, signature, 8) != 0) return false;
    size_t at = 8;
    while (at < size) {
        // length, type, data, CRC
        if (size - at < 12) return false;
        const uint32_t length = be32(data + at);
        if (length > 0x7fffffffu || length > size - at - 12) return false;
        const bool end = std::memcmp(data + at + 4, "IEND", 4) == 0;
        at += 12 + size_t(length);
        if (end) break;
    }
    return true;
}

bool vh_png_decode(const uint8_t* data, size_t size, uint32_t max_side,
                   const std::function<uint8_t*(const vh_png_header&)>& pixels) {
    if (!vh_png_chunks_fit(data, size)) return false;
    budget memory;
    png_structp png = png_create_read_struct_2(PNG_LIBPNG_VER_STRING, nullptr, fail, quiet_warning, &memory,
                                               budget_alloc, budget_free);
    if (!png) return false;
    png_infop info = png_create_info_struct(png);
    if (!info) {
        png_destroy_read_struct(&png, nullptr, nullptr);
        return false;
    }
    memory_source src{data, size, 0};
    png_set_read_fn(png, &src, read_memory);
    std::vector<png_bytep> rows;
    const bool ok = decode(png, info, max_side, pixels, rows);
    png_destroy_read_struct(&png, &info, nullptr);
    return ok;
}

bool vh_png_read(const std::string& path, int& width, int& height, std::vector<uint8_t>& rgba) {
    std::FILE* f = std::fopen(path.c_str(), "rb");
    if (!f) return false;
    std::vector<uint8_t> bytes;
    uint8_t chunk[65536];
    size_t n;
    while ((n = std::fread(chunk, 1, sizeof chunk, f)) > 0 && bytes.size() + n <= file_bytes_max)
        bytes.insert(bytes.end(), chunk, chunk + n);
    const bool whole = std::feof(f) && !std::ferror(f);
    std::fclose(f);
    if (!whole) return false;
    std::vector<uint8_t> pixels;
    vh_png_header seen;
    const bool ok = vh_png_decode(bytes.data(), bytes.size(), 16384, [&](const vh_png_header& h) {
        seen = h;
        pixels.assign(size_t(h.width) * h.height * 4, 0);
        return pixels.data();
    });
    if (!ok) return false;
    width = int(seen.width);
    height = int(seen.height);
    rgba.swap(pixels);
    return true;
}
