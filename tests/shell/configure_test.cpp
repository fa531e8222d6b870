#include "engine/core/zor_configure.h"

#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <utility>
#include <vector>

#include "engine/core/zor_buffer.h"
#include "engine/core/zor_file.h"
#include "engine/core/zor_md5.h"
#include "folder_files.h"

namespace {

// Ordered pairs, so comparisons see both order and duplicate keys.
typedef std::vector<std::pair<std::string, std::string>> entries;

// Writes configure images independently of the engine's builder, with hooks
// to damage them after the digest is taken.
struct image_writer {
    entries items;
    uint8_t key[8] = {0x11, 0x22, 0x33, 0x44, 0x55, 0x66, 0x77, 0x88};
    int length_delta = 0;      // added to the stored payload length
    int cut_last_value = 0;    // bytes the last value claims beyond what is written

    // Little-endian 16 bits; a value of 300 writes 0x2C then 0x01, and bits above 0xFFFF are lost.
    static void put16(std::string& s, uint32_t v) {
        s.push_back(static_cast<char>(v & 0xFF));
        s.push_back(static_cast<char>((v >> 8) & 0xFF));
    }

    // Each entry is key length, key, value length, value; only the last value's length can be
    // raised so that it claims bytes not written.
    std::string payload_plain() const {
        std::string p;
        for (size_t i = 0; i < items.size(); ++i) {
            const auto& kv = items[i];
            put16(p, static_cast<uint32_t>(kv.first.size()));
            p += kv.first;
            const bool last = i + 1 == items.size();
            put16(p, static_cast<uint32_t>(kv.second.size() + (last ? cut_last_value : 0)));
            p += kv.second;
        }
        return p;
    }

    std::string build() const {
        std::string payload = payload_plain();
        // The key repeats every 8 bytes; the digest is taken over the encoded bytes, so any later
        // byte change in the payload disagrees with it.
        for (size_t i = 0; i < payload.size(); ++i) payload[i] = static_cast<char>(payload[i] ^ key[i % 8]);
        zor_md5 md5;
        md5.compute(payload.data(), static_cast<int32_t>(payload.size()));
        std::string img = "zor_conffile";
        // Version 1 as a 4-byte little-endian value.
        img += std::string("\x01\x00\x00\x00", 4);
        img.append(reinterpret_cast<const char*>(md5.get_digest()), 16);
        img.append(reinterpret_cast<const char*>(key), 8);
        // The stored length can be pushed past the real payload size; the two zero bytes after it
        // end the 44-byte header.
        put16(img, static_cast<uint32_t>(static_cast<int>(payload.size()) + length_delta));
        put16(img, 0);
        return img + payload;
    }
};

// Walks the list from head to tail, copying keys and values by their lengths so embedded NULs
// survive.
entries read_list(const zor_configure_store& list) {
    entries out;
    for (auto* n = list.get_head(); n; n = n->next) {
        out.emplace_back(std::string(n->value->key.get_data(), n->value->key.get_length()),
                         std::string(n->value->value.get_data(), n->value->value.get_length()));
    }
    return out;
}

class ConfigureTest : public ::testing::Test {
protected:
    void SetUp() override { zor_file_init(&files); }
    void TearDown() override {
        zor_configure_clear(list);
        zor_file_init(nullptr);
    }
    // The file's real path on disk lets tests write and read raw bytes beside the engine.
    std::string path() const { return files.real("/document/configure"); }
    bool load() { return zor_configure_load_file(list, zorcstringref("/document/configure")); }

    vtest::folder_files files;
    zor_configure_store list;
};

TEST_F(ConfigureTest, GoodImageLoads) {
    image_writer w;
    // Includes an empty key and value and multi-byte UTF-8 bytes, all of which must come back in
    // order.
    w.items = {{"lang", "zh"}, {"volume", "0.8"}, {"", ""}, {"name", "\xE4\xB8\xAD\xE6\x96\x87"}};
    vtest::write_file(path(), w.build());
    ASSERT_TRUE(load());
    EXPECT_EQ(read_list(list), w.items);
}

TEST_F(ConfigureTest, DamagedImagesLoadNothing) {
    image_writer good;
    good.items = {{"a", "1"}, {"bb", "22"}};
    const std::string img = good.build();

    image_writer cut = good;
    cut.cut_last_value = 5;
    image_writer longer = good;
    longer.length_delta = 1;

    struct damage {
        const char* what;
        std::string bytes;
    };
    std::string flipped = img;
    // Byte 47 is the fourth payload byte; one flipped bit breaks only the digest match.
    flipped[44 + 3] = static_cast<char>(flipped[44 + 3] ^ 0x01);
    std::string magic = img;
    magic[0] = 'Z';
    std::string version = img;
    // Byte 12 is the low byte of the version field.
    version[12] = 2;
    std::string digest = img;
    // Byte 20 lies inside the digest, which spans bytes 16 to 31.
    digest[20] = static_cast<char>(digest[20] ^ 0x80);
    const damage cases[] = {
        {"payload byte flipped", flipped},
        {"magic", magic},
        {"version", version},
        {"digest", digest},
        {"length field says more", longer.build()},
        {"file one byte short", img.substr(0, img.size() - 1)},
        {"file one byte long", img + "x"},
        {"header only part", img.substr(0, 43)},
        {"empty file", ""},
        {"last entry runs past the payload", cut.build()},
    };
    for (const auto& c : cases) {
        // The list holds an entry before each load, so a failed load is seen neither to add nor to
        // clear.
        zor_configure_append(list, zorcstringref("kept"), zorcstringref("yes"));
        vtest::write_file(path(), c.bytes);
        EXPECT_FALSE(load()) << c.what;
        // Nothing is added, and what the list held stays.
        EXPECT_EQ(read_list(list), (entries{{"kept", "yes"}})) << c.what;
        zor_configure_clear(list);
        // Loading does not touch the damaged file.
        EXPECT_EQ(vtest::read_file(path()), c.bytes) << c.what;
    }
}

TEST_F(ConfigureTest, MissingFileLoadsNothing) {
    EXPECT_FALSE(load());
    EXPECT_TRUE(list.is_empty());
}

TEST_F(ConfigureTest, EmptyStoreIsA44ByteFile) {
    ASSERT_TRUE(zor_configure_save_file(list, zorcstringref("/document/configure")));
    const std::string img = vtest::read_file(path());
    ASSERT_EQ(img.size(), 44u);
    EXPECT_EQ(img.substr(0, 12), "zor_conffile");
    // MD5 of zero bytes.
    const uint8_t empty_md5[16] = {0xd4, 0x1d, 0x8c, 0xd9, 0x8f, 0x00, 0xb2, 0x04,
                                   0xe9, 0x80, 0x09, 0x98, 0xec, 0xf8, 0x42, 0x7e};
    EXPECT_EQ(0, std::memcmp(img.data() + 16, empty_md5, 16));
    EXPECT_TRUE(load());
    EXPECT_TRUE(list.is_empty());
    // A writer with no items builds a header-only image with its own key, which also loads as
    // empty.
    image_writer w;
    vtest::write_file(path(), w.build());
    EXPECT_TRUE(load());
    EXPECT_TRUE(list.is_empty());
}

TEST_F(ConfigureTest, RoundTripKeepsEveryEntry) {
    // Duplicate keys, an empty key, an empty value, long strings and an embedded NUL must all
    // survive save and load in order.
    const entries items = {{"k1", "v1"}, {"k1", "again"}, {"", "empty key"}, {"empty value", ""},
                           {std::string(300, 'k'), std::string(1000, 'v')}, {"bin", std::string("a\0b", 3)}};
    for (const auto& kv : items) {
        // Explicit lengths keep the NUL in "a\0b" from cutting the value short.
        zor_configure_append(list, zorcstringref(kv.first.data(), static_cast<int>(kv.first.size())),
                             zorcstringref(kv.second.data(), static_cast<int>(kv.second.size())));
    }
    ASSERT_TRUE(zor_configure_save_file(list, zorcstringref("/document/configure")));
    // The temporary file is gone after the rename.
    EXPECT_EQ(files.get_kind(zorcstringref("/document/configure.tmp")), 0);
    zor_configure_store back;
    ASSERT_TRUE(zor_configure_load_file(back, zorcstringref("/document/configure")));
    EXPECT_EQ(read_list(back), items);
    zor_configure_clear(back);
}

TEST_F(ConfigureTest, KeyComesFromTheTimeOfDay) {
    zor_configure_append(list, zorcstringref("a"), zorcstringref("b"));
    zor_buffer early, late, last;
    // Offsets 3 and 3 + 256 must give the same key bytes.
    ASSERT_TRUE(zor_configure_build(list, early, 3));
    ASSERT_TRUE(zor_configure_build(list, late, 3 + 256));
    ASSERT_TRUE(zor_configure_build(list, last, 255));
    const auto key = [](const zor_buffer& b) {
        // The key sits at bytes 32 to 39, after magic, version and digest.
        return std::string(reinterpret_cast<const char*>(b.get_data()) + 32, 8);
    };
    EXPECT_EQ(key(early), key(late));
    // Offsets past 248 stay at 248, so the key never runs off the table.
    zor_buffer at248;
    ASSERT_TRUE(zor_configure_build(list, at248, 248));
    EXPECT_EQ(key(last), key(at248));
    // Every image parses, whatever its key.
    for (const zor_buffer* b : {&early, &late, &last}) {
        zor_configure_store back;
        EXPECT_TRUE(zor_configure_parse(back, b->get_data(), b->get_size()));
        EXPECT_EQ(read_list(back), (entries{{"a", "b"}}));
        zor_configure_clear(back);
    }
}

TEST_F(ConfigureTest, OversizePayloadIsRefusedAndOldFileKept) {
    zor_configure_append(list, zorcstringref("small"), zorcstringref("1"));
    ASSERT_TRUE(zor_configure_save_file(list, zorcstringref("/document/configure")));
    const std::string before = vtest::read_file(path());

    // 4 + 1 + 65531 bytes: one more than the length field holds.
    const std::string big(65531, 'x');
    zor_configure_clear(list);
    zor_configure_append(list, zorcstringref("k"), zorcstringref(big.data(), static_cast<int>(big.size())));
    // The refused save leaves the earlier file byte for byte.
    EXPECT_FALSE(zor_configure_save_file(list, zorcstringref("/document/configure")));
    EXPECT_EQ(vtest::read_file(path()), before);

    // One byte less fits exactly.
    zor_configure_clear(list);
    zor_configure_append(list, zorcstringref("k"), zorcstringref(big.data(), static_cast<int>(big.size()) - 1));
    ASSERT_TRUE(zor_configure_save_file(list, zorcstringref("/document/configure")));
    // The 44-byte header plus a payload of exactly 65535 bytes.
    EXPECT_EQ(vtest::read_file(path()).size(), 44u + 65535u);
}

TEST_F(ConfigureTest, FailedWriteKeepsOldFile) {
    zor_configure_append(list, zorcstringref("a"), zorcstringref("1"));
    ASSERT_TRUE(zor_configure_save_file(list, zorcstringref("/document/configure")));
    const std::string before = vtest::read_file(path());
    zor_configure_append(list, zorcstringref("b"), zorcstringref("2"));
    // The next write through the file service fails, so the save returns false and the old image
    // must remain.
    files.fail_next_save();
    EXPECT_FALSE(zor_configure_save_file(list, zorcstringref("/document/configure")));
    EXPECT_EQ(vtest::read_file(path()), before);
}

}  // namespace
