// zor_table<K, V>: the engine's hash map. The bucket count is fixed at
// construction (1024 for every table of the engine) and never grows. All
// nodes form one doubly linked list from the header to the tailer; the nodes
// of one bucket lie next to each other and the bucket array points at the
// first of them. A new node goes in front of its bucket's first node, or in
// front of the whole list when its bucket is empty, so a walk from the header
// meets the most recently started bucket first and, within a bucket, the
// newest entry first. The table never owns what pointer values point to.
//
// Lookups stay O(1) however many entries a table holds: past two entries per
// bucket a second index (separate chains in a power-of-two array that doubles
// with the count) finds keys, while the bucket runs keep deciding the walk
// order above. The bucket array is allocated on the first insert, so an
// empty table costs no more than its fields.
#pragma once
#include <cstddef>
#include <cstdint>
#include <new>
#include <type_traits>

#include "engine/core/zor_hash.h"

namespace zor_table_detail {
template <typename K, typename = void>
struct has_bytes : std::false_type {};
template <typename K>
struct has_bytes<K, std::void_t<decltype(std::declval<const K&>().get_data()),
                                decltype(std::declval<const K&>().get_length())>> : std::true_type {};
template <typename K, typename = void>
struct has_get_hash : std::false_type {};
template <typename K>
struct has_get_hash<K, std::void_t<decltype(std::declval<const K&>().get_hash())>> : std::true_type {};
template <typename K>
struct dependent_false : std::false_type {};
}  // namespace zor_table_detail

// Key hashing. A text key (one with get_data() and get_length(), such as
// zorcstring) hashes its bytes; a key that carries its own hash answers
// get_hash(); a scalar key (integer, enum, pointer) hashes its bytes in memory
// order. Other key types specialise this template.
template <typename K>
struct zor_table_hash {
    static uint32_t hash(const K& key) {
        if constexpr (zor_table_detail::has_bytes<K>::value) {
            return zor_hash31(key.get_data(), static_cast<int>(key.get_length()));
        } else if constexpr (zor_table_detail::has_get_hash<K>::value) {
            return static_cast<uint32_t>(key.get_hash());
        } else if constexpr (std::is_scalar_v<K>) {
            return zor_hash31(&key, static_cast<int>(sizeof(K)));
        } else {
            static_assert(zor_table_detail::dependent_false<K>::value,
                          "zor_table: give the key type get_hash() or specialise zor_table_hash");
            return 0;
        }
    }
};

template <typename K, typename V>
class zor_table {
public:
    static constexpr uint32_t default_buckets = 1024;

    struct node {
        K key;
        V value;
        node* prev = nullptr;
        node* next = nullptr;
        uint32_t bucket = 0;
        uint32_t hash = 0;       // the key's full hash
        node* chain = nullptr;   // next node of the same chain of the lookup index
        node(const K& k, const V& v, uint32_t b) : key(k), value(v), bucket(b) {}
    };

    // Allocates and zeroes the bucket array. When that fails (or the count is
    // 0) the table has no buckets: every lookup then misses and every insert
    // is refused with -1.
    explicit zor_table(uint32_t buckets = default_buckets) { msize = buckets; }
    zor_table(const zor_table&) = delete;
    zor_table& operator=(const zor_table&) = delete;
    virtual ~zor_table() {
        clear();
        delete[] marray;
        delete[] mindex;
    }

    uint32_t get_size() const { return msize; }
    int get_count() const { return mcount; }
    bool is_empty() const { return mcount == 0; }
    // Walking: start at the header and follow each node's next link. A walk
    // that removes nodes takes the next link before calling remove.
    node* get_header() const { return mheader; }
    node* get_tailer() const { return mtailer; }
    // First node of bucket i (null when empty or out of range).
    node* get_bucket(uint32_t i) const { return i < msize && marray ? marray[i] : nullptr; }

    uint32_t bucket_of(const K& key) const {
        return msize ? zor_table_hash<K>::hash(key) % msize : 0;
    }

    // The node holding key, or null.
    node* find(const K& key) const { return find_as(key); }

    // The same lookup with a key of another type that hashes and compares
    // like K (a string view for a string key): no K is made for it.
    template <typename Q>
    node* find_as(const Q& key) const {
        if (!marray) return nullptr;
        const uint32_t h = zor_table_hash<Q>::hash(key);
        if (mindex) {
            for (node* n = mindex[index_of(h)]; n; n = n->chain)
                if (n->hash == h && n->key == key) return n;
            return nullptr;
        }
        const uint32_t b = h % msize;
        for (node* n = marray[b]; n && n->bucket == b; n = n->next)
            if (n->key == key) return n;
        return nullptr;
    }

    bool contains(const K& key) const { return find(key) != nullptr; }

    // Replaces the value of a present key, or inserts a new entry. 0, or -1
    // when the table has no buckets or memory runs out.
    int set(const K& key, const V& value) {
        if (node* n = find(key)) {
            n->value = value;
            return 0;
        }
        return insert(key, value);
    }

    // Inserts a new entry; -1 and no change when the key is present (or the
    // table has no buckets, or memory runs out).
    int add(const K& key, const V& value) {
        if (!msize || find(key)) return -1;
        return insert(key, value);
    }

    // Copies the value of key into out; false (out untouched) when absent.
    bool get(const K& key, V& out) const {
        if (node* n = find(key)) {
            out = n->value;
            return true;
        }
        return false;
    }

    // Takes one node out of the table and deletes it; null is ignored.
    void remove(node* n) {
        if (!n || !marray) return;
        if (mindex) {
            node** link = &mindex[index_of(n->hash)];
            while (*link && *link != n) link = &(*link)->chain;
            if (*link) *link = n->chain;
        }
        const uint32_t b = n->bucket;
        if (b < msize && marray[b] == n) marray[b] = (n->next && n->next->bucket == b) ? n->next : nullptr;
        if (n->prev) n->prev->next = n->next;
        else mheader = n->next;
        if (n->next) n->next->prev = n->prev;
        else mtailer = n->prev;
        --mcount;
        delete n;
    }

    // Removes the entry of key; false when absent.
    bool remove_key(const K& key) {
        node* n = find(key);
        if (!n) return false;
        remove(n);
        return true;
    }

    // Removes the first node (from the header) whose value equals value
    // (pointer identity for pointer values); nothing when none does.
    void del_value(const V& value) {
        for (node* n = mheader; n; n = n->next) {
            if (n->value == value) {
                remove(n);
                return;
            }
        }
    }

    // Deletes every node; the bucket array stays, emptied.
    void clear() {
        node* n = mheader;
        while (n) {
            node* next = n->next;
            delete n;
            n = next;
        }
        mheader = mtailer = nullptr;
        mcount = 0;
        if (marray)
            for (uint32_t i = 0; i < msize; ++i) marray[i] = nullptr;
        delete[] mindex;
        mindex = nullptr;
        mindex_bits = 0;
    }

private:
    uint32_t index_of(uint32_t hash) const { return (hash * 0x9E3779B1u) >> (32 - mindex_bits); }

    // Rebuilds the lookup index with 2^bits chains. A failed allocation keeps
    // the old index (or the bucket runs), which still answer correctly.
    void reindex(uint32_t bits) {
        node** fresh = new (std::nothrow) node*[size_t(1) << bits]();
        if (!fresh) return;
        delete[] mindex;
        mindex = fresh;
        mindex_bits = bits;
        for (node* n = mheader; n; n = n->next) {
            node*& head = mindex[index_of(n->hash)];
            n->chain = head;
            head = n;
        }
    }

    int insert(const K& key, const V& value) {
        if (!msize) return -1;
        if (!marray) {
            marray = new (std::nothrow) node*[msize]();
            if (!marray) return -1;
        }
        const uint32_t h = zor_table_hash<K>::hash(key);
        const uint32_t b = h % msize;
        node* n = new (std::nothrow) node(key, value, b);
        if (!n) return -1;
        n->hash = h;
        node* d = marray[b];
        if (!mheader) {
            mheader = mtailer = n;
        } else if (d) {
            n->next = d;
            n->prev = d->prev;
            if (d->prev) d->prev->next = n;
            else mheader = n;
            d->prev = n;
        } else {
            n->next = mheader;
            mheader->prev = n;
            mheader = n;
        }
        marray[b] = n;
        ++mcount;
        if (mindex) {
            node*& head = mindex[index_of(h)];
            n->chain = head;
            head = n;
            if (uint32_t(mcount) > (1u << mindex_bits) && mindex_bits < 30) reindex(mindex_bits + 1);
        } else if (uint32_t(mcount) > 2 * msize) {
            uint32_t bits = 4;
            while ((1u << bits) < uint32_t(mcount) * 2 && bits < 30) ++bits;
            reindex(bits);
        }
        return 0;
    }

    uint32_t msize = 0;
    int32_t mcount = 0;
    node** marray = nullptr;
    node* mheader = nullptr;
    node* mtailer = nullptr;
    node** mindex = nullptr;
    uint32_t mindex_bits = 0;
};
