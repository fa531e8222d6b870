// Image decoding (PNG, JPEG written here with libpng and libjpeg), the key
// store's file form (limits, exact bytes, hostile names, file modes) and the
// empty location service.
#include <gtest/gtest.h>

#include <dirent.h>
#include <sys/stat.h>

#include <jpeglib.h>
#include <png.h>

#include <cstring>
#include <string>
#include <vector>

#include "engine/core/zor_buffer.h"
#include "engine/core/zorcstring.h"
#include "testkit.h"
#include "host/vh_png.h"
#include "shell/zor_bitmap_implement_ios.h"
#include "shell/zor_kchain_implement_ios.h"
#include "shell/zor_locate_implement_ios.h"

namespace {

using bytes = std::vector<uint8_t>;

bytes write_png(uint32_t w, uint32_t h, uint32_t format, const bytes& px) {
    png_image image;
    std::memset(&image, 0, sizeof image);
    image.version = PNG_IMAGE_VERSION;
    image.width = w;
    image.height = h;
    image.format = format;
    png_alloc_size_t n = 0;
    // The first call passes a null buffer so libpng only reports the size it needs in n; row
    // stride 0 lets it derive rows from width and format.
    png_image_write_to_memory(&image, nullptr, &n, 0, px.data(), 0, nullptr);
    bytes out(n);
    EXPECT_TRUE(png_image_write_to_memory(&image, out.data(), &n, 0, px.data(), 0, nullptr));
    // The second call may write fewer bytes than the size estimate, so the vector is trimmed to
    // the real length.
    out.resize(n);
    return out;
}

bytes write_jpeg(uint32_t w, uint32_t h, const uint8_t rgb[3]) {
    jpeg_compress_struct c;
    jpeg_error_mgr err;
    c.err = jpeg_std_error(&err);
    jpeg_create_compress(&c);
    unsigned char* mem = nullptr;
    unsigned long size = 0;
    // libjpeg allocates the output buffer itself and grows it as needed; it is released with free
    // after the bytes are copied out.
    jpeg_mem_dest(&c, &mem, &size);
    c.image_width = w;
    c.image_height = h;
    c.input_components = 3;
    c.in_color_space = JCS_RGB;
    jpeg_set_defaults(&c);
    // A high quality keeps the flat colour within the tolerance of 4 that the JPEG test allows.
    jpeg_set_quality(&c, 95, TRUE);
    jpeg_start_compress(&c, TRUE);
    bytes row(size_t(w) * 3);
    for (uint32_t x = 0; x < w; ++x) std::memcpy(&row[x * 3], rgb, 3);
    // The same row goes in for every scanline, so the image is one solid colour.
    while (c.next_scanline < h) {
        JSAMPROW r = row.data();
        jpeg_write_scanlines(&c, &r, 1);
    }
    jpeg_finish_compress(&c);
    jpeg_destroy_compress(&c);
    bytes out(mem, mem + size);
    free(mem);
    return out;
}

zor_buffer buf(const bytes& b) { return zor_buffer(b.data(), int32_t(b.size())); }

TEST(BitmapDecoder, PngWithAndWithoutAlpha) {
    zor_bitmap_implement_ios decoder;
    // RGBA: premultiplied on the way out.
    const bytes rgba = {200, 100, 50, 128, 10, 20, 30, 255, 255, 255, 255, 0, 0, 0, 0, 64};
    zor_bitmap b = decoder.decode_buffer(buf(write_png(2, 2, PNG_FORMAT_RGBA, rgba)));
    ASSERT_TRUE(b.is_valid());
    EXPECT_EQ(b.get_type(), 1);
    EXPECT_EQ(b.get_width(), 2);
    const uint8_t* p = b.get_pixels().get_data();
    const bytes want = {100, 50, 25, 128, 10, 20, 30, 255, 0, 0, 0, 0, 0, 0, 0, 64};
    EXPECT_EQ(bytes(p, p + 16), want);

    // RGB: alpha 255, colours as they are.
    const bytes rgb = {1, 2, 3, 4, 5, 6, 7, 8, 9};
    b = decoder.decode_buffer(buf(write_png(3, 1, PNG_FORMAT_RGB, rgb)));
    ASSERT_TRUE(b.is_valid());
    p = b.get_pixels().get_data();
    // Each 3-byte pixel widens to 4 bytes, with alpha 255 appended.
    EXPECT_EQ(bytes(p, p + 12), (bytes{1, 2, 3, 255, 4, 5, 6, 255, 7, 8, 9, 255}));

    // Grey.
    b = decoder.decode_buffer(buf(write_png(2, 1, PNG_FORMAT_GRAY, bytes{0, 200})));
    ASSERT_TRUE(b.is_valid());
    p = b.get_pixels().get_data();
    // Grey 200 lands in every colour channel of the second pixel, which is opaque.
    EXPECT_EQ(p[4], p[5]);
    EXPECT_EQ(p[7], 255);
}

TEST(BitmapDecoder, JpegIsOpaque) {
    zor_bitmap_implement_ios decoder;
    const uint8_t colour[3] = {200, 40, 90};
    zor_bitmap b = decoder.decode_buffer(buf(write_jpeg(16, 8, colour)));
    ASSERT_TRUE(b.is_valid());
    EXPECT_EQ(b.get_width(), 16);
    EXPECT_EQ(b.get_height(), 8);
    const uint8_t* p = b.get_pixels().get_data();
    for (int i = 0; i < 16 * 8; ++i) {
        // JPEG is lossy, so each channel may drift by up to 4 from the encoded colour.
        for (int k = 0; k < 3; ++k) ASSERT_NEAR(p[i * 4 + k], colour[k], 4);
        ASSERT_EQ(p[i * 4 + 3], 255);
    }
}

TEST(BitmapDecoder, Refusals) {
    zor_bitmap_implement_ios decoder;
    const bytes png = write_png(4, 4, PNG_FORMAT_RGBA, bytes(64, 7));
    const uint8_t colour[3] = {1, 2, 3};
    const bytes jpg = write_jpeg(8, 8, colour);
    // Width 100000 in the header (IHDR data starts at byte 16); the CRC is
    // left wrong on purpose, which libpng also refuses.
    bytes wide = png;
    wide[16] = 0, wide[17] = 0x01, wide[18] = 0x86, wide[19] = 0xa0;
    const struct {
        const char* name;
        bytes b;
    } cases[] = {
        {"png cut", bytes(png.begin(), png.begin() + long(png.size() / 2))},
        {"png signature only", bytes(png.begin(), png.begin() + 8)},
        {"png too wide", wide},
        {"jpeg cut", bytes(jpg.begin(), jpg.begin() + 20)},
        {"garbage", bytes(100, 0x41)},
        {"empty", bytes()},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // The empty case passes a default buffer, not a wrapper around zero bytes.
        zor_bitmap b = decoder.decode_buffer(c.b.empty() ? zor_buffer() : buf(c.b));
        EXPECT_FALSE(b.is_valid());
        // A refused image also reports width 0, not a partly read header.
        EXPECT_EQ(b.get_width(), 0);
    }
}

// Bitwise CRC-32 as PNG chunks carry it: start from all ones, shift in each byte least significant
// bit first, and invert at the end.
uint32_t png_crc(const uint8_t* p, size_t n) {
    uint32_t c = 0xffffffffu;
    for (size_t i = 0; i < n; ++i) {
        c ^= p[i];
        for (int k = 0; k < 8; ++k) c = (c >> 1) ^ (0xedb88320u & (0u - (c & 1)));
    }
    return ~c;
}

// png with a chunk of `type` inserted after its header (IHDR ends at byte
// 33); `declared` is the length written, data.size() unless given.
bytes with_chunk(const bytes& png, const char* type, const bytes& data, int64_t declared = -1) {
    bytes chunk;
    // A declared length that differs from the data lets a chunk lie about its size while its CRC
    // stays correct.
    const uint32_t n = declared < 0 ? uint32_t(data.size()) : uint32_t(declared);
    for (int k = 3; k >= 0; --k) chunk.push_back(uint8_t(n >> (8 * k)));
    chunk.insert(chunk.end(), type, type + 4);
    chunk.insert(chunk.end(), data.begin(), data.end());
    // The CRC covers the type and data but not the length field, so the first 4 bytes are skipped.
    const uint32_t crc = png_crc(chunk.data() + 4, chunk.size() - 4);
    for (int k = 3; k >= 0; --k) chunk.push_back(uint8_t(crc >> (8 * k)));
    // 33 is the 8-byte signature plus IHDR's 4-byte length, 4-byte type, 13 data bytes and 4-byte
    // CRC.
    bytes out(png.begin(), png.begin() + 33);
    out.insert(out.end(), chunk.begin(), chunk.end());
    out.insert(out.end(), png.begin() + 33, png.end());
    return out;
}

// Both PNG readers (the engine's bitmap decoder and the host's file reader)
// refuse a chunk that claims more bytes than follow it, before allocating
// for it; metadata that fits is passed over, however long.
TEST(BitmapDecoder, PngChunksAreBounded) {
    zor_bitmap_implement_ios decoder;
    vtest::temp_dir tmp;
    const bytes png = write_png(4, 4, PNG_FORMAT_RGBA, bytes(64, 7));
    // A tEXt chunk starts with a keyword and a zero byte; here that is the 7 letters plus the
    // zero, 8 bytes in all.
    bytes text(std::string("Comment").size() + 1, 0);
    std::memcpy(text.data(), "Comment", 7);
    bytes big_text = text;
    // 2 << 20 adds 2 MiB of 'x' after the keyword.
    big_text.resize(text.size() + (2u << 20), 'x');
    bytes small_text = text;
    small_text.resize(text.size() + 100, 'x');
    // The bytes after the inserted chunk's length and type, less its CRC.
    const int64_t past_end = int64_t(small_text.size() + (png.size() - 33)) + 1;
    const std::string bomb = vtest::read_file(vtest::source_dir() +
                                              "/tests/script/games/png_chunk_bomb/images/text-declares-551mb.png");
    const struct {
        const char* name;
        bytes b;
        bool decodes;
    } cases[] = {
        {"a small text chunk", with_chunk(png, "tEXt", small_text), true},
        {"text declaring 551 million bytes", bytes(bomb.begin(), bomb.end()), false},
        {"text declaring one byte more than follows", with_chunk(png, "tEXt", small_text, past_end), false},
        {"text declaring 2^31 bytes", with_chunk(png, "tEXt", small_text, int64_t(1) << 31), false},
        {"2 MB of text, passed over", with_chunk(png, "tEXt", big_text), true},
        {"2 MB of an unknown chunk, passed over", with_chunk(png, "prVt", big_text), true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        zor_bitmap b = decoder.decode_buffer(buf(c.b));
        // Both readers are run on the same bytes, and each case expects the same verdict from
        // each.
        EXPECT_EQ(b.is_valid(), c.decodes);
        vtest::write_file(tmp.file("f.png"), std::string(c.b.begin(), c.b.end()));
        int w = 0, h = 0;
        std::vector<uint8_t> px;
        EXPECT_EQ(vh_png_read(tmp.file("f.png"), w, h, px), c.decodes);
        if (c.decodes) {
            // The host reader's pixels match the 64 bytes of value 7 the image was written with.
            EXPECT_EQ(px, bytes(64, 7));
        }
    }
}

int mode_of(const std::string& path) {
    struct stat st;
    // Only the permission bits are kept; -1 means the path could not be read.
    return ::stat(path.c_str(), &st) == 0 ? int(st.st_mode & 0777) : -1;
}

int files_in(const std::string& folder) {
    int n = 0;
    if (DIR* d = ::opendir(folder.c_str())) {
        // Entries starting with '.' are skipped, which also leaves out "." and "..".
        while (dirent* e = ::readdir(d))
            if (e->d_name[0] != '.') ++n;
        ::closedir(d);
    }
    return n;
}

std::string get_value(zor_kchain_implement_ios& k, const char* key, int* rc = nullptr) {
    zor_buffer out;
    const int r = k.get(zorcstring(key), out);
    if (rc) *rc = r;
    return r == 0 ? std::string(reinterpret_cast<const char*>(out.get_data()), size_t(out.get_size())) : "<none>";
}

TEST(KeyStore, FilesLimitsAndExactBytes) {
    vtest::temp_dir dir;
    const std::string folder = dir.path() + "/private/keychain";
    zor_kchain_implement_ios store("vantrel", folder, false);
    EXPECT_FALSE(store.uses_secret_service());

    // The value holds a zero byte and 0xff, so only an exact byte copy round-trips it.
    const std::string with_nul("a\0b\xff", 4);
    zor_buffer value(with_nul.data(), 4);
    ASSERT_EQ(store.set(zorcstring("token"), &value), 0);
    EXPECT_EQ(get_value(store, "token"), with_nul);
    // The store creates its folder as owner-only and writes each item as owner read/write only.
    EXPECT_EQ(mode_of(folder), 0700);
    EXPECT_EQ(mode_of(store.item_path("token")), 0600);

    // Key and value limits.
    const std::string v256(256, 'v'), v257(257, 'v');
    zor_buffer b256(v256.data(), 256), b257(v257.data(), 257), one("x", 1);
    const struct {
        std::string key;
        const zor_buffer* value;
        int rc;
    } cases[] = {
        {std::string(32, 'k'), &b256, 0},
        {std::string(33, 'k'), &one, -1},
        {"\xc3\xa9" + std::string(31, 'k'), &one, 0},  // 32 characters, 33 bytes
        {"big", &b257, -1},
        {"", &one, -1},
        {"nothing", nullptr, -1},
        {"bad utf8 \xff", &one, -1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.key);
        EXPECT_EQ(store.set(zorcstringref(c.key.data(), int(c.key.size())), c.value), c.rc);
    }
    zor_buffer empty(v256.data(), 0);
    // A zero-length value is refused like a missing one.
    EXPECT_EQ(store.set(zorcstring("empty"), &empty), -1);

    // Saving twice keeps one item with the second value.
    const int before = files_in(folder);
    zor_buffer first("one", 3), second("two!", 4);
    ASSERT_EQ(store.set(zorcstring("twice"), &first), 0);
    ASSERT_EQ(store.set(zorcstring("twice"), &second), 0);
    // Overwriting a key reuses its item, so only one file is added.
    EXPECT_EQ(files_in(folder), before + 1);
    EXPECT_EQ(get_value(store, "twice"), "two!");

    // Deleted: -1 and the handle untouched.
    EXPECT_EQ(store.del(zorcstring("twice")), 0);
    zor_buffer keep("keep", 4);
    // A failed get leaves the output buffer as it was.
    EXPECT_EQ(store.get(zorcstring("twice"), keep), -1);
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(keep.get_data()), 4), "keep");
    // Nothing removed: a key deleted before, one never set, the empty key.
    for (const char* key : {"twice", "never set", ""}) EXPECT_EQ(store.del(zorcstring(key)), -1) << key;
}

TEST(KeyStore, HostileNamesStayInsideAndServicesApart) {
    vtest::temp_dir dir;
    const std::string folder = dir.path() + "/kc";
    zor_kchain_implement_ios store("vantrel", folder, false);
    zor_kchain_implement_ios scripts("vantrel.script", folder, false);
    const char* hostile[] = {"../../escape", "/etc/passwd", "a/b/c", "..", "~root", "name\nline", "%s%n"};
    for (const char* key : hostile) {
        SCOPED_TRACE(key);
        zor_buffer v(key, int32_t(std::strlen(key)));
        ASSERT_EQ(store.set(zorcstring(key), &v), 0);
        EXPECT_EQ(get_value(store, key), key);
        // Each key's item path starts with the store folder, whatever separators, dots or control
        // characters the key holds.
        EXPECT_EQ(store.item_path(key).rfind(folder + "/", 0), 0u);
    }
    // One file per hostile key, none colliding with another.
    EXPECT_EQ(files_in(folder), int(sizeof hostile / sizeof hostile[0]));
    EXPECT_EQ(files_in(dir.path()), 1);  // nothing written beside the folder

    int rc = 0;
    // A store under another service name does not see this store's items, even in the same folder.
    EXPECT_EQ(get_value(scripts, "a/b/c", &rc), "<none>");
    EXPECT_EQ(rc, -1);
    zor_buffer s("script", 6);
    ASSERT_EQ(scripts.set(zorcstring("a/b/c"), &s), 0);
    EXPECT_EQ(get_value(store, "a/b/c"), "a/b/c");
    EXPECT_EQ(get_value(scripts, "a/b/c"), "script");

    // A widened folder is made private again on the next write.
    ::chmod(folder.c_str(), 0755);
    zor_buffer again("x", 1);
    ASSERT_EQ(store.set(zorcstring("again"), &again), 0);
    EXPECT_EQ(mode_of(folder), 0700);
}

TEST(Location, OffersNothing) {
    zor_locate_implement_ios locate;
    // The location service is invalid, refuses to start with -1, and accepts stop and update calls
    // anyway.
    EXPECT_EQ(locate.is_valid(), 0);
    EXPECT_EQ(locate.locate_start(), -1);
    locate.locate_stop();
    locate.locate_update();
}

}  // namespace
