#include "host/vh_png.h"

#include <png.h>

#include <algorithm>
#include <csetjmp>
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <utility>

namespace {

// Limits handed to libpng on every read.
constexpr png_alloc_size_t ancillary_bytes_max = 1u << 20;  // one chunk, or a chunk's inflated text
constexpr png_uint_32 ancillary_count_max = 64;
// libpng's own memory for one read (its state, row buffers, the inflater;
// the pixels are the caller's): a few hundred kB for the widest image.
constexpr size_t working_bytes_max = size_t(16) << 20;
constexpr size_t file_bytes_max = size_t(256) << 20;

uint32_t be32(const uint8_t* p) { return uint32_t(p[0]) << 24 | uint32_t(p[1]) << 16 | uint32_t(p[2]) << 8 | p[3]; }

// The parts of the file libpng is given: the signature, the critical
// chunks and the few ancillary ones the decoding uses, up to the end of the
// image data. The chunks after the image data (text, unknown chunks, more
// image data) and the unused metadata before it are never handed over, so
// their bytes are neither read nor checked nor inflated.
struct memory_source {
    const uint8_t* data;
    std::vector<std::pair<size_t, size_t>> spans;  // [begin, end) of data, in the file's order
    size_t span = 0, at = 0;
    // Set once libpng reads the rows: the image's height and interlacing,
    // to see when every row has been decoded.
    bool rows = false, interlaced = false;
    uint32_t height = 0;
    // Every row was decoded; whatever follows is not read.
    bool complete = false;
};

// Every row of the image is out: libpng's row counter has passed the last
// row (the last pass of an interlaced image).
bool rows_done(png_structp png, const memory_source& src) {
    return src.rows && (png_get_current_pass_number(png) >= 7 ||
                        (!src.interlaced && png_get_current_row_number(png) >= src.height));
}

void read_memory(png_structp png, png_bytep out, png_size_t n) {
    auto* src = static_cast<memory_source*>(png_get_io_ptr(png));
    // Once the image is whole, libpng would go on inflating the rest of the
    // compressed stream (of any length, bounded by nothing but the file)
    // and read the chunks after it: the read ends here instead.
    if (rows_done(png, *src)) {
        src->complete = true;
        png_longjmp(png, 1);
    }
    while (n > 0) {
        if (src->span == src->spans.size()) png_error(png, "read beyond the end of the data");
        const std::pair<size_t, size_t>& s = src->spans[src->span];
        if (src->at < s.first) src->at = s.first;
        const size_t take = std::min(n, s.second - src->at);
        std::memcpy(out, src->data + src->at, take);
        out += take;
        n -= take;
        src->at += take;
        if (src->at == s.second) ++src->span;
    }
}

// The ancillary chunks the decoding uses (the transparency and what sets
// the colour encoding), none longer than a full tRNS.
const char* const used_ancillary[] = {"tRNS", "cHRM", "gAMA", "sBIT", "sRGB"};
constexpr uint32_t used_ancillary_max = 256;

// The spans of data handed to libpng; data has passed vh_png_chunks_fit.
std::vector<std::pair<size_t, size_t>> spans_to_read(const uint8_t* data, size_t size) {
    std::vector<std::pair<size_t, size_t>> spans{{0, 8}};
    bool image_data = false;
    for (size_t at = 8; size - at >= 12;) {
        const uint32_t length = be32(data + at);
        const uint8_t* type = data + at + 4;
        const bool idat = std::memcmp(type, "IDAT", 4) == 0;
        if (std::memcmp(type, "IEND", 4) == 0 || (image_data && !idat)) break;
        image_data = image_data || idat;
        bool take = (type[0] & 0x20) == 0;  // critical
        for (const char* u : used_ancillary)
            take = take || (std::memcmp(type, u, 4) == 0 && length <= used_ancillary_max);
        const size_t end = at + 12 + size_t(length);
        if (take) {
            if (spans.back().second == at)
                spans.back().second = end;
            else
                spans.emplace_back(at, end);
        }
        at = end;
    }
    return spans;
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

bool decode(png_structp png, png_infop info, memory_source& src, uint32_t max_side,
            const std::function<uint8_t*(const vh_png_header&)>& pixels, std::vector<png_bytep>& rows) {
    // An error jumps back here, and so does the read once the image is whole.
    if (setjmp(png_jmpbuf(png))) return src.complete;
    png_set_user_limits(png, max_side, max_side);
    png_set_chunk_malloc_max(png, ancillary_bytes_max);
    png_set_chunk_cache_max(png, ancillary_count_max);
    // Metadata the decoding does not use never reaches libpng
    // (spans_to_read); it is told to pass any over as well: every chunk but
    // the critical ones, the transparency and what sets the colour encoding.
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
    src.height = header.height;
    src.interlaced = png_get_interlace_type(png, info) != PNG_INTERLACE_NONE;
    src.rows = true;
    png_read_image(png, rows.data());
    // Nothing after the image is read (no png_read_end): its chunks are not
    // the decoding's.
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
    memory_source src;
    src.data = data;
    src.spans = spans_to_read(data, size);
    png_set_read_fn(png, &src, read_memory);
    std::vector<png_bytep> rows;
    const bool ok = decode(png, info, src, max_side, pixels, rows);
    png_destroy_read_struct(&png, &info, nullptr);
    return ok;
}

bool vh_png_read(const std::string& path, int& width, int& height, std::vector<uint8_t>& rgba, uint64_t max_bytes) {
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
    const bool ok = vh_png_decode(bytes.data(), bytes.size(), 16384, [&](const vh_png_header& h) -> uint8_t* {
        seen = h;
        // Refused from its header, before the pixels are allocated.
        if (uint64_t(h.width) * h.height * 4 > max_bytes) return nullptr;
        pixels.assign(size_t(h.width) * h.height * 4, 0);
        return pixels.data();
    });
    if (!ok) return false;
    width = int(seen.width);
    height = int(seen.height);
    rgba.swap(pixels);
    return true;
}
