// The factor-31 byte hash and zor_table: bucket choice, insertion order of
// the one node list, add/set/get/remove and clearing.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <list>
#include <map>
#include <random>
#include <string>
#include <vector>

#include "engine/core/zor_hash.h"
#include "engine/core/zor_table.h"
#include "engine/core/zorcstring.h"

namespace {

TEST(Hash31, KnownValuesAndEdges) {
    struct hash_case {
        std::vector<unsigned char> bytes;
        int n;
        uint32_t want;
    } cases[] = {
        {{'a', 'b'}, 2, 97u * 31u + 98u},          // 3105
        {{'a', 'b'}, 0, 0u},                       // nothing hashed
        {{'a', 'b'}, -5, 0u},                      // negative count
        {{0xFF}, 1, 255u},                         // bytes are unsigned
        {{0x80, 0xFF}, 2, 128u * 31u + 255u},
    };
    for (const auto& c : cases) EXPECT_EQ(zor_hash31(c.bytes.data(), c.n), c.want);
    EXPECT_EQ(zor_hash31(nullptr, 4), 0u);
    // 32-bit wrap-around: 31^7 * 'z' ... overflows and must wrap, not saturate.
    std::string longtext(64, 'z');
    uint32_t want = 0;
    for (char ch : longtext) want = want * 31u + static_cast<unsigned char>(ch);
    EXPECT_EQ(zor_hash31(longtext.data(), 64), want);
}

TEST(Hash31, BeginAppendEqualsConcatenation) {
    const char* a = "texture/path.png";
    int32_t offset = 0x01020304, size = -7;
    uint32_t h;
    zor_hash31_begin(h, a, static_cast<int>(std::strlen(a)));
    zor_hash31_append(h, &offset, 4);
    zor_hash31_append(h, &size, 4);
    zor_hash31_append(h, &size, 0);  // nothing for an empty range
    std::string all(a);
    all.append(reinterpret_cast<const char*>(&offset), 4);
    all.append(reinterpret_cast<const char*>(&size), 4);
    EXPECT_EQ(h, zor_hash31(all.data(), static_cast<int>(all.size())));
    uint32_t h2 = 12345;
    zor_hash31_begin(h2, nullptr, 0);
    EXPECT_EQ(h2, 0u);
}

// The hash of an unsigned key is the hash of its four bytes in memory order.
uint32_t key_hash(uint32_t v) {
    unsigned char b[4];
    std::memcpy(b, &v, 4);
    uint32_t h = 0;
    for (unsigned char x : b) h = h * 31u + x;
    return h;
}

uint32_t key_in_bucket(uint32_t bucket, uint32_t avoid) {
    for (uint32_t k = 1;; ++k)
        if (k != avoid && key_hash(k) % 1024u == bucket) return k;
}

using utable = zor_table<uint32_t, int>;

std::vector<uint32_t> walk(const utable& t) {
    std::vector<uint32_t> keys;
    for (auto* n = t.get_header(); n; n = n->next) keys.push_back(n->key);
    return keys;
}

// Checks the list links both ways, the tailer and the bucket runs.
void expect_consistent(const utable& t) {
    int count = 0;
    const utable::node* prev = nullptr;
    for (auto* n = t.get_header(); n; n = n->next) {
        EXPECT_EQ(n->prev, prev);
        EXPECT_EQ(n->bucket, key_hash(n->key) % t.get_size());
        if (!prev || prev->bucket != n->bucket) {
            EXPECT_EQ(t.get_bucket(n->bucket), n);
        }
        prev = n;
        ++count;
    }
    EXPECT_EQ(t.get_tailer(), prev);
    EXPECT_EQ(count, t.get_count());
}

TEST(Table, BucketIsHashModuloBucketCount) {
    utable t;
    EXPECT_EQ(t.get_size(), 1024u);
    for (uint32_t k : {1u, 2u, 3u, 0xDEADBEEFu, 0xFFFFFFFFu}) {
        EXPECT_EQ(t.bucket_of(k), key_hash(k) % 1024u) << k;
        ASSERT_EQ(t.add(k, 7), 0);
        EXPECT_EQ(t.find(k)->bucket, key_hash(k) % 1024u);
    }
    zor_table<uint32_t, int> small(7);
    EXPECT_EQ(small.bucket_of(0xDEADBEEFu), key_hash(0xDEADBEEFu) % 7u);
}

TEST(Table, WalkOrderNewestBucketFirstNewestEntryFirst) {
    utable t;
    const uint32_t k1 = 1, k2 = 2, k3 = 3;
    ASSERT_NE(t.bucket_of(k1), t.bucket_of(k2));
    ASSERT_NE(t.bucket_of(k2), t.bucket_of(k3));
    ASSERT_NE(t.bucket_of(k1), t.bucket_of(k3));
    t.add(k1, 1);
    t.add(k2, 2);
    t.add(k3, 3);
    EXPECT_EQ(walk(t), (std::vector<uint32_t>{k3, k2, k1}));
    EXPECT_EQ(t.get_tailer()->key, k1);  // the first node ever inserted

    const uint32_t k4 = key_in_bucket(t.bucket_of(k1), k1);
    t.add(k4, 4);
    EXPECT_EQ(walk(t), (std::vector<uint32_t>{k3, k2, k4, k1}));
    EXPECT_EQ(t.get_bucket(t.bucket_of(k1))->key, k4);
    EXPECT_EQ(t.get_tailer()->key, k1);

    // A new entry in the header's bucket becomes the header.
    const uint32_t k5 = key_in_bucket(t.bucket_of(k3), k3);
    t.add(k5, 5);
    EXPECT_EQ(walk(t), (std::vector<uint32_t>{k5, k3, k2, k4, k1}));
    expect_consistent(t);
}

// A seeded run of adds, sets and removals checked after every step against a
// plain model of the one node list: a new key goes in front of the first node
// of its bucket, or in front of everything when its bucket is empty.
TEST(Table, MatchesListModelUnderRandomChanges) {
    for (uint32_t buckets : {1024u, 7u, 1u}) {
        utable t(buckets);
        std::list<uint32_t> model;
        std::map<uint32_t, int> values;
        std::mt19937 rng(1234 + buckets);
        for (int step = 0; step < 3000; ++step) {
            const uint32_t k = rng() % 200;
            const int v = static_cast<int>(rng() % 1000);
            const int op = static_cast<int>(rng() % 4);
            const bool present = values.count(k) != 0;
            if (op == 3) {
                EXPECT_EQ(t.remove_key(k), present);
                model.remove(k);
                values.erase(k);
            } else {
                const int rc = (op == 0) ? t.add(k, v) : t.set(k, v);
                EXPECT_EQ(rc, (op == 0 && present) ? -1 : 0);
                if (!present) {
                    const uint32_t b = key_hash(k) % buckets;
                    auto first = std::find_if(model.begin(), model.end(),
                                              [&](uint32_t m) { return key_hash(m) % buckets == b; });
                    model.insert(first == model.end() ? model.begin() : first, k);
                }
                if (op != 0 || !present) values[k] = v;
            }
            ASSERT_EQ(walk(t), std::vector<uint32_t>(model.begin(), model.end())) << "step " << step;
        }
        for (const auto& kv : values) {
            int v = -1;
            ASSERT_TRUE(t.get(kv.first, v));
            EXPECT_EQ(v, kv.second);
        }
        expect_consistent(t);
    }
}

TEST(Table, AddRefusesPresentKeySetReplaces) {
    utable t;
    EXPECT_EQ(t.add(10, 1), 0);
    EXPECT_EQ(t.add(10, 2), -1);
    int v = 0;
    ASSERT_TRUE(t.get(10, v));
    EXPECT_EQ(v, 1);
    EXPECT_EQ(t.get_count(), 1);

    EXPECT_EQ(t.set(10, 3), 0);
    EXPECT_EQ(t.get_count(), 1);
    ASSERT_TRUE(t.get(10, v));
    EXPECT_EQ(v, 3);

    EXPECT_EQ(t.set(11, 4), 0);  // set of an absent key inserts
    EXPECT_EQ(t.get_count(), 2);

    v = -99;
    EXPECT_FALSE(t.get(12, v));
    EXPECT_EQ(v, -99);  // untouched on a miss
    EXPECT_FALSE(t.contains(12));
}

TEST(Table, LookupWalksOnlyTheBucketRun) {
    // Keys colliding in one bucket are all found with their own values; an
    // entry of another bucket does not disturb the run.
    utable t;
    const uint32_t b = t.bucket_of(1);
    std::vector<uint32_t> same = {1};
    for (uint32_t k = 2; same.size() < 4; ++k)
        if (t.bucket_of(k) == b) same.push_back(k);
    for (size_t i = 0; i < same.size(); ++i) t.add(same[i], static_cast<int>(i));
    t.add(2, 100);
    for (size_t i = 0; i < same.size(); ++i) {
        int v = -1;
        ASSERT_TRUE(t.get(same[i], v));
        EXPECT_EQ(v, static_cast<int>(i));
    }
    expect_consistent(t);
}

TEST(Table, RemoveKeepsBucketsAndEnds) {
    utable t;
    const uint32_t k1 = 1, k2 = 2;
    const uint32_t k1b = key_in_bucket(t.bucket_of(k1), k1);
    t.add(k1, 1);
    t.add(k2, 2);
    t.add(k1b, 3);  // joins k1's run, in front of k1
    EXPECT_EQ(walk(t), (std::vector<uint32_t>{k2, k1b, k1}));

    // Removing the first of two nodes of a bucket leaves the second first.
    t.remove(t.find(k1b));
    EXPECT_EQ(t.get_bucket(t.bucket_of(k1))->key, k1);
    expect_consistent(t);

    // Removing the only node of a bucket clears that bucket entry.
    t.remove(t.find(k2));
    EXPECT_EQ(t.get_bucket(t.bucket_of(k2)), nullptr);
    EXPECT_EQ(t.get_header()->key, k1);
    EXPECT_EQ(t.get_tailer()->key, k1);
    expect_consistent(t);

    t.remove(nullptr);  // ignored
    EXPECT_EQ(t.get_count(), 1);
    EXPECT_TRUE(t.remove_key(k1));
    EXPECT_FALSE(t.remove_key(k1));
    EXPECT_EQ(t.get_header(), nullptr);
    EXPECT_EQ(t.get_tailer(), nullptr);
    EXPECT_EQ(t.get_count(), 0);
    EXPECT_EQ(t.get_bucket(t.bucket_of(k1)), nullptr);

    // Removing the last of a bucket run whose next node is another bucket's.
    t.add(k1, 1);
    t.add(k2, 2);  // walk: k2, k1
    t.remove(t.find(k2));
    EXPECT_EQ(t.get_bucket(t.bucket_of(k1))->key, k1);
    expect_consistent(t);
}

TEST(Table, RemovingWhileWalkingTakesNextFirst) {
    utable t;
    for (uint32_t k = 1; k <= 200; ++k) t.add(k, static_cast<int>(k % 3));
    for (auto* n = t.get_header(); n;) {
        auto* next = n->next;
        if (n->value == 0) t.remove(n);
        n = next;
    }
    EXPECT_EQ(t.get_count(), 200 - 66);
    for (auto* n = t.get_header(); n; n = n->next) EXPECT_NE(n->value, 0);
    expect_consistent(t);
}

TEST(Table, DelValueRemovesFirstMatchByPointerIdentity) {
    int a = 0, b = 0;
    zor_table<uint32_t, int*> t;
    t.add(1, &a);
    t.add(2, &b);
    t.add(3, &a);  // walk: 3, 2, 1: the first &a from the header is key 3
    t.del_value(&a);
    EXPECT_FALSE(t.contains(3));
    EXPECT_TRUE(t.contains(1));
    int c = 0;
    t.del_value(&c);  // absent: nothing
    EXPECT_EQ(t.get_count(), 2);
}

TEST(Table, ClearEmptiesEverything) {
    utable t;
    for (uint32_t k = 0; k < 3000; ++k) t.add(k, 1);
    EXPECT_EQ(t.get_count(), 3000);
    t.clear();
    EXPECT_EQ(t.get_count(), 0);
    EXPECT_EQ(t.get_header(), nullptr);
    EXPECT_EQ(t.get_tailer(), nullptr);
    for (uint32_t i = 0; i < t.get_size(); ++i) ASSERT_EQ(t.get_bucket(i), nullptr);
    EXPECT_EQ(t.add(5, 5), 0);  // usable again
    expect_consistent(t);
}

TEST(Table, WithoutBucketsRefusesEverything) {
    utable t(0);
    EXPECT_EQ(t.get_size(), 0u);
    EXPECT_EQ(t.add(1, 1), -1);
    EXPECT_EQ(t.set(1, 1), -1);
    int v = 0;
    EXPECT_FALSE(t.get(1, v));
    EXPECT_EQ(t.get_count(), 0);
    EXPECT_EQ(t.get_bucket(0), nullptr);
}

// A text key (get_data/get_length) hashes its bytes; a key carrying its own
// hash answers it.
struct text_key {
    std::string s;
    const char* get_data() const { return s.data(); }
    int get_length() const { return static_cast<int>(s.size()); }
    bool operator==(const text_key& o) const { return s == o.s; }
};
struct own_hash_key {
    uint32_t h;
    int id;
    uint32_t get_hash() const { return h; }
    bool operator==(const own_hash_key& o) const { return h == o.h && id == o.id; }
};

TEST(Table, KeyHashingByKind) {
    zor_table<text_key, int> texts;
    EXPECT_EQ(texts.bucket_of(text_key{"ab"}), 3105u % 1024u);
    EXPECT_EQ(texts.bucket_of(text_key{""}), 0u);
    texts.add(text_key{"ab"}, 1);
    texts.add(text_key{std::string("a\0b", 3)}, 2);  // inner NUL is part of the key
    int v = 0;
    ASSERT_TRUE(texts.get(text_key{std::string("a\0b", 3)}, v));
    EXPECT_EQ(v, 2);
    EXPECT_FALSE(texts.get(text_key{"a"}, v));

    zor_table<own_hash_key, int> own;
    EXPECT_EQ(own.bucket_of(own_hash_key{1025, 0}), 1u);
    own.add(own_hash_key{1025, 0}, 1);
    own.add(own_hash_key{1025, 1}, 2);  // same hash, different key
    EXPECT_EQ(own.get_count(), 2);
    ASSERT_TRUE(own.get(own_hash_key{1025, 1}, v));
    EXPECT_EQ(v, 2);
}

TEST(Table, StringKeysHashUnsignedBytesAndCompareExactly) {
    zor_table<zorcstring, int> t;
    // The byte hash takes bytes unsigned (unlike the string module's own hash).
    const char high[] = "\xC3\xA9t\xC3\xA9";
    EXPECT_EQ(t.bucket_of(zorcstring(high)), zor_hash31(high, 5) % 1024u);
    EXPECT_EQ(t.bucket_of(zorcstring("ab")), 3105u % 1024u);
    EXPECT_EQ(t.bucket_of(zorcstring()), 0u);

    EXPECT_EQ(t.add(zorcstring("zor.event.type.touch.start"), 1), 0);
    EXPECT_EQ(t.add(zorcstring("zor.event.type.touch.moved"), 2), 0);
    EXPECT_EQ(t.add(zorcstring(high), 3), 0);
    EXPECT_EQ(t.add(zorcstring("zor.event.type.touch.start"), 9), -1);
    int v = 0;
    ASSERT_TRUE(t.get(zorcstring("zor.event.type.touch.moved"), v));
    EXPECT_EQ(v, 2);
    ASSERT_TRUE(t.get(zorcstring(high), v));
    EXPECT_EQ(v, 3);
    EXPECT_FALSE(t.get(zorcstring("ZOR.EVENT.TYPE.TOUCH.MOVED"), v));  // case-sensitive
    EXPECT_FALSE(t.get(zorcstring("zor.event.type.touch"), v));        // no prefix match
    EXPECT_FALSE(t.get(zorcstring(), v));

    // A key that shares a bucket but not its bytes is told apart.
    zor_table<zorcstring, int> one(1);
    one.add(zorcstring("a"), 1);
    one.add(zorcstring("b"), 2);
    ASSERT_TRUE(one.get(zorcstring("a"), v));
    EXPECT_EQ(v, 1);
    EXPECT_EQ(one.get_header()->key.get_length(), 1);
}

TEST(Table, OwnsCopiesOfKeysAndValues) {
    zor_table<text_key, std::string> t;
    {
        text_key k{"key"};
        std::string val = "value";
        t.add(k, val);
    }
    std::string out;
    ASSERT_TRUE(t.get(text_key{"key"}, out));
    EXPECT_EQ(out, "value");
}

// Far past two entries per bucket the lookup index takes over; the walk
// order still follows the bucket runs, checked against a model of the list
// (a new node goes before its bucket's first node, or to the front).
TEST(Table, ManyEntriesKeepBucketOrderAndLookups) {
    zor_table<uint32_t, int> t(16);
    std::list<uint32_t> model;
    std::map<uint32_t, std::list<uint32_t>::iterator> first_of_bucket;
    std::mt19937 rng(5);
    std::vector<uint32_t> keys;
    for (int i = 0; i < 20000; ++i) {
        const uint32_t k = rng();
        if (t.contains(k)) continue;
        ASSERT_EQ(t.add(k, i), 0);
        keys.push_back(k);
        const uint32_t b = t.bucket_of(k);
        auto found = first_of_bucket.find(b);
        const auto it = model.insert(found != first_of_bucket.end() ? found->second : model.begin(), k);
        first_of_bucket[b] = it;
    }
    ASSERT_EQ(t.get_count(), int(keys.size()));
    auto m = model.begin();
    for (auto* n = t.get_header(); n; n = n->next, ++m) ASSERT_EQ(n->key, *m);
    for (size_t i = 0; i < keys.size(); ++i) {
        int v = -1;
        ASSERT_TRUE(t.get(keys[i], v));
    }
    // Removing half through the index leaves the rest findable and in order.
    for (size_t i = 0; i < keys.size(); i += 2) ASSERT_TRUE(t.remove_key(keys[i]));
    for (size_t i = 0; i < keys.size(); ++i) EXPECT_EQ(t.contains(keys[i]), i % 2 == 1);
    int walked = 0;
    for (auto* n = t.get_header(); n; n = n->next) {
        ++walked;
        if (n->next && n->next->bucket != n->bucket) {
            EXPECT_NE(t.get_bucket(n->next->bucket), nullptr);
        }
    }
    EXPECT_EQ(walked, t.get_count());
    t.clear();
    EXPECT_FALSE(t.contains(keys[1]));
    EXPECT_EQ(t.add(keys[1], 1), 0);
    EXPECT_TRUE(t.contains(keys[1]));
}

}  // namespace
