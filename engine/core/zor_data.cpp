/*
 * Implements the variant value, its shared payloads and the "kvo" reader. Scalars live in an
 * 8-byte union; strings, byte blocks, tables and arrays live in a zor_data_gcobject held through
 * mgc, so copying a zor_data shares that object rather than duplicating it. A table keeps all its
 * nodes on one doubly linked list, with each bucket's nodes next to each other and the bucket
 * array pointing at the first of them. The reader goes read_kvo (magic check), then read_kvo_value
 * (source setup, out-of-memory guard), then read_value, which recurses into tables and arrays
 * through a zor_kvo_source that reads a memory stream's block directly or calls the stream's read.
 */
#include "engine/core/zor_data.h"

#include <climits>
#include <cmath>
#include <cstdlib>
#include <cstring>
#include <new>
#include <vector>

#include "engine/core/zor_hash.h"
#include "engine/core/zor_memorystream.h"
#include "engine/core/zorcstring.h"

namespace {

// Truncates toward zero, saturating instead of overflowing; NaN gives 0.
int truncate_to_int(double v) {
    // NaN fails every comparison, so it is caught first; converting it or an out-of-range double
    // to int is undefined behaviour.
    if (std::isnan(v)) return 0;
    // Example: 3e9 gives INT_MAX, -5e9 gives INT_MIN, -2.7 gives -2 and 2.9 gives 2.
    if (v >= 2147483647.0) return INT_MAX;
    if (v <= -2147483648.0) return INT_MIN;
    return int(v);
}

// Only the low 32 bits of the address are hashed, so tables and arrays hash by identity, which
// matches equals comparing them by pointer.
uint32_t address_hash(const void* p) {
    const uint32_t low = uint32_t(reinterpret_cast<uintptr_t>(p));
    return zor_hash31(&low, 4);
}

}  // namespace

// ---------------------------------------------------------------- payloads

zor_data_string::zor_data_string(const char* text, int n) : mptext(nullptr), milength(0), mihash(0) {
    // A negative length, or a null text with a positive length, makes an empty string. n + 1 bytes
    // are always allocated for the terminator, so c_str is never null.
    if (n < 0 || (!text && n > 0)) n = 0;
    mptext = new char[size_t(n) + 1];
    if (n > 0) std::memcpy(mptext, text, size_t(n));
    mptext[n] = 0;
    milength = n;
    // The hash is computed once here; zor_data::hash returns it without touching the text again.
    mihash = zor_hash31(mptext, n);
}

zor_data_string::~zor_data_string() { delete[] mptext; }

zor_data_bytes::zor_data_bytes(const void* bytes, int n) : mpdata(nullptr), milength(0), mihash(0) {
    // With null bytes or n <= 0, mpdata stays null and the length stays 0; equals relies on that
    // length to skip memcmp.
    if (n > 0 && bytes) {
        mpdata = new uint8_t[size_t(n)];
        std::memcpy(mpdata, bytes, size_t(n));
        milength = n;
        mihash = zor_hash31(mpdata, n);
    }
}

zor_data_bytes::~zor_data_bytes() { delete[] mpdata; }

// ---------------------------------------------------------------- zor_data

zor_data::zor_data(const char* s) : mikind(ZOR_DATA_NIL), mpayload{} { set(s); }

zor_data::zor_data(zor_data_kind kind) : mikind(kind), mpayload{} {
    switch (kind) {
    case ZOR_DATA_STRING:
        mgc.reset(new zor_data_string("", 0));
        break;
    case ZOR_DATA_BYTES:
        mgc.reset(new zor_data_bytes(nullptr, 0));
        break;
    case ZOR_DATA_TABLE:
        mgc.reset(new zor_data_table(128));
        break;
    case ZOR_DATA_ARRAY:
        mgc.reset(new zor_data_array());
        break;
    default:
        // The other kinds in NIL..RAW keep the zeroed payload as their zero value; a kind outside
        // that range becomes nil.
        if (kind < ZOR_DATA_NIL || kind > ZOR_DATA_RAW) mikind = ZOR_DATA_NIL;
    }
}

// Shares o's payload object, so a table or array changed through one copy is changed for both.
zor_data::zor_data(const zor_data& o) : mikind(o.mikind), mpayload(o.mpayload), mgc(o.mgc) {}

zor_data::~zor_data() { drop(); }

// Zeroes the payload so no earlier scalar bits survive; callers set mikind themselves.
void zor_data::drop() {
    mgc.reset();
    mpayload.u64 = 0;
}

zor_data& zor_data::operator=(const zor_data& o) {
    if (this == &o) return *this;
    // o may live inside the payload that drop() is about to release (for example a node value of
    // this value's own table); holding its payload first keeps it alive for the copy.
    const zor_ref<zor_data_gcobject> held = o.mgc;  // taken before this value lets its own go
    drop();
    mikind = o.mikind;
    mpayload = o.mpayload;
    mgc = held;
    return *this;
}

void zor_data::clear() {
    drop();
    mikind = ZOR_DATA_NIL;
}

void zor_data::set(const zorcstringref& s) {
    // The new string is built before drop(), so text that lives inside this value's own string is
    // copied before that string can be released, and an allocation failure leaves the value
    // unchanged.
    zor_data_string* str = new zor_data_string(s.get_data(), s.get_data() ? s.get_length() : 0);
    drop();
    mikind = ZOR_DATA_STRING;
    mgc.reset(str);
}

void zor_data::set(const char* s) {
    zor_data_string* str = new zor_data_string(s, s ? int(std::strlen(s)) : 0);
    drop();
    mikind = ZOR_DATA_STRING;
    mgc.reset(str);
}

// Built before drop() for the same reasons as the string setters.
void zor_data::set(const void* bytes, int n) {
    zor_data_bytes* b = new zor_data_bytes(bytes, n);
    drop();
    mikind = ZOR_DATA_BYTES;
    mgc.reset(b);
}

// The kind is not checked here; read_value passes kinds it has decoded from the header.
void zor_data::set_scalar(zor_data_kind kind, uint64_t bits) {
    drop();
    mikind = kind;
    mpayload.u64 = bits;
}

void zor_data::set_bool(bool v) { set_scalar(ZOR_DATA_BOOL, v ? 1 : 0); }
// Signed values go in through their unsigned type, so the upper payload bytes stay zero: -1 as
// int8 stores 0xFF rather than all ones.
void zor_data::set_int8(int8_t v) { set_scalar(ZOR_DATA_INT8, uint8_t(v)); }
void zor_data::set_uint8(uint8_t v) { set_scalar(ZOR_DATA_UINT8, v); }
void zor_data::set_int16(int16_t v) { set_scalar(ZOR_DATA_INT16, uint16_t(v)); }
void zor_data::set_uint16(uint16_t v) { set_scalar(ZOR_DATA_UINT16, v); }
void zor_data::set_int32(int32_t v) { set_scalar(ZOR_DATA_INT32, uint32_t(v)); }
void zor_data::set_uint32(uint32_t v) { set_scalar(ZOR_DATA_UINT32, v); }
void zor_data::set_int64(int64_t v) { set_scalar(ZOR_DATA_INT64, uint64_t(v)); }
void zor_data::set_uint64(uint64_t v) { set_scalar(ZOR_DATA_UINT64, v); }
// memcpy copies the float's bit pattern without converting the value.
void zor_data::set_float(float v) {
    uint32_t bits;
    std::memcpy(&bits, &v, 4);
    set_scalar(ZOR_DATA_FLOAT, bits);
}
void zor_data::set_double(double v) {
    uint64_t bits;
    std::memcpy(&bits, &v, 8);
    set_scalar(ZOR_DATA_DOUBLE, bits);
}
void zor_data::set_raw(uint64_t v) { set_scalar(ZOR_DATA_RAW, v); }

zor_data_string* zor_data::get_string() const {
    return mikind == ZOR_DATA_STRING ? static_cast<zor_data_string*>(mgc.get()) : nullptr;
}
zor_data_bytes* zor_data::get_bytes() const {
    return mikind == ZOR_DATA_BYTES ? static_cast<zor_data_bytes*>(mgc.get()) : nullptr;
}
zor_data_table* zor_data::get_table() const {
    return mikind == ZOR_DATA_TABLE ? static_cast<zor_data_table*>(mgc.get()) : nullptr;
}
zor_data_array* zor_data::get_array() const {
    return mikind == ZOR_DATA_ARRAY ? static_cast<zor_data_array*>(mgc.get()) : nullptr;
}

// Bool and uint8 hash to the byte itself; int8 is sign-extended, so -1 hashes to 0xFFFFFFFF. Wider
// scalars hash only the payload bytes their kind uses.
uint32_t zor_data::hash() const {
    switch (mikind) {
    case ZOR_DATA_BOOL:
    case ZOR_DATA_UINT8:
        return mpayload.u8;
    case ZOR_DATA_INT8:
        return uint32_t(int32_t(mpayload.i8));
    case ZOR_DATA_INT16:
    case ZOR_DATA_UINT16:
        return zor_hash31(mpayload.bytes, 2);
    case ZOR_DATA_INT32:
    case ZOR_DATA_UINT32:
    case ZOR_DATA_FLOAT:
        return zor_hash31(mpayload.bytes, 4);
    case ZOR_DATA_INT64:
    case ZOR_DATA_UINT64:
    case ZOR_DATA_DOUBLE:
    case ZOR_DATA_RAW:
        return zor_hash31(mpayload.bytes, 8);
    case ZOR_DATA_STRING:
    case ZOR_DATA_BYTES:
    case ZOR_DATA_TABLE:
    case ZOR_DATA_ARRAY:
        // Strings and byte blocks give their content hash; tables and arrays give their address
        // hash.
        return mgc ? mgc->hash() : 0;
    default:
        return 0;
    }
}

bool zor_data::equals(const zor_data& o) const {
    // Kinds must match, so an int32 5 and an int64 5 are different values and can be separate
    // table keys.
    if (mikind != o.mikind) return false;
    switch (mikind) {
    case ZOR_DATA_NIL:
        return true;
    case ZOR_DATA_BOOL:
    case ZOR_DATA_INT8:
    case ZOR_DATA_UINT8:
        return mpayload.u8 == o.mpayload.u8;
    case ZOR_DATA_INT16:
    case ZOR_DATA_UINT16:
        return mpayload.u16 == o.mpayload.u16;
    case ZOR_DATA_INT32:
    case ZOR_DATA_UINT32:
        return mpayload.u32 == o.mpayload.u32;
    case ZOR_DATA_FLOAT:
        return mpayload.f == o.mpayload.f;
    case ZOR_DATA_DOUBLE:
        return mpayload.d == o.mpayload.d;
    case ZOR_DATA_STRING: {
        const zor_data_string* a = get_string();
        const zor_data_string* b = o.get_string();
        if (!a || !b) return false;
        // Pointer equality settles a shared payload at once. Otherwise the lengths must match and
        // every byte must match, embedded NULs included.
        return a == b || (a->get_length() == b->get_length() &&
                          std::memcmp(a->c_str(), b->c_str(), size_t(a->get_length())) == 0);
    }
    case ZOR_DATA_BYTES: {
        const zor_data_bytes* a = get_bytes();
        const zor_data_bytes* b = o.get_bytes();
        if (!a || !b) return false;
        // An empty block has a null data pointer, so memcmp is skipped when the length is 0.
        return a == b || (a->get_length() == b->get_length() &&
                          (a->get_length() == 0 ||
                           std::memcmp(a->get_data(), b->get_data(), size_t(a->get_length())) == 0));
    }
    case ZOR_DATA_TABLE:
    case ZOR_DATA_ARRAY:  // equal only to themselves
        return mgc.get() == o.mgc.get();
    default:  // 64-bit kinds and raw
        return mpayload.u64 == o.mpayload.u64;
    }
}

// Bool, int64, uint64, bytes, tables, arrays and raw all fall to the default case and give 0.
int zor_data::to_int() const {
    switch (mikind) {
    case ZOR_DATA_INT8:
        return mpayload.i8;
    case ZOR_DATA_UINT8:
        return mpayload.u8;
    case ZOR_DATA_INT16:
        return mpayload.i16;
    case ZOR_DATA_UINT16:
        return mpayload.u16;
    case ZOR_DATA_INT32:
        return mpayload.i32;
    case ZOR_DATA_UINT32:
        // A uint32 above INT_MAX wraps to a negative int: 4294967295 gives -1.
        return int(mpayload.u32);
    case ZOR_DATA_FLOAT:
        return truncate_to_int(mpayload.f);
    case ZOR_DATA_DOUBLE:
        return truncate_to_int(mpayload.d);
    case ZOR_DATA_STRING:
        // The text goes through atof and is then truncated: "12.9" gives 12, "abc" gives 0 and
        // "1e12" saturates to INT_MAX.
        return get_string() ? truncate_to_int(std::atof(get_string()->c_str())) : 0;
    default:
        return 0;
    }
}

// Unlike to_int, this covers bool and the 64-bit kinds; precision beyond a float's is lost.
float zor_data::to_float() const {
    switch (mikind) {
    case ZOR_DATA_BOOL:
    case ZOR_DATA_UINT8:
        return float(mpayload.u8);
    case ZOR_DATA_INT8:
        return float(mpayload.i8);
    case ZOR_DATA_INT16:
        return float(mpayload.i16);
    case ZOR_DATA_UINT16:
        return float(mpayload.u16);
    case ZOR_DATA_INT32:
        return float(mpayload.i32);
    case ZOR_DATA_UINT32:
        return float(mpayload.u32);
    case ZOR_DATA_INT64:
        return float(mpayload.i64);
    case ZOR_DATA_UINT64:
        return float(mpayload.u64);
    case ZOR_DATA_FLOAT:
        return mpayload.f;
    case ZOR_DATA_DOUBLE:
        return float(mpayload.d);
    case ZOR_DATA_STRING:
        return get_string() ? float(std::atof(get_string()->c_str())) : 0.0f;
    default:
        return 0.0f;
    }
}

// ---------------------------------------------------------------- table

zor_data_table::zor_data_table(int buckets)
    : mpbuckets(nullptr), mibuckets(buckets > 0 ? buckets : 1), mphead(nullptr), micount(0) {
    // The trailing () value-initialises every bucket head to null; a bucket count of 0 or less was
    // made 1 above.
    mpbuckets = new zor_data_table_node*[size_t(mibuckets)]();
}

zor_data_table::~zor_data_table() {
    clear();
    delete[] mpbuckets;
}

uint32_t zor_data_table::hash() const { return address_hash(this); }

// Every node is on the single list, so one walk frees them all; the bucket heads are then nulled
// so none points at a freed node.
void zor_data_table::clear() {
    zor_data_table_node* n = mphead;
    while (n) {
        zor_data_table_node* next = n->next;
        delete n;
        n = next;
    }
    mphead = nullptr;
    micount = 0;
    for (int i = 0; i < mibuckets; ++i) mpbuckets[i] = nullptr;
}

zor_data_table_node* zor_data_table::find(const zor_data& key, int& bucket) const {
    // Example: a hash of 300 with 128 buckets gives bucket 44.
    bucket = int(key.hash() % uint32_t(mibuckets));
    // The scan stops at the first node of another bucket, because each bucket's nodes are next to
    // each other from mpbuckets[bucket] on.
    for (zor_data_table_node* n = mpbuckets[bucket]; n && n->bucket == bucket; n = n->next)
        if (n->key.equals(key)) return n;
    return nullptr;
}

int zor_data_table::set(const zor_data& key, const zor_data& value) {
    const zor_data_kind k = key.get_kind();
    // These key kinds are refused with nothing changed.
    if (k == ZOR_DATA_NIL || k == ZOR_DATA_TABLE || k == ZOR_DATA_ARRAY || k == ZOR_DATA_RAW) return -1;
    int bucket;
    zor_data_table_node* n = find(key, bucket);
    if (n) {
        // Replacing in place keeps the entry where it is on the list.
        if (!value.is_nil()) {
            n->value = value;
            return 0;
        }
        // Unlink and free the entry; the bucket's first node moves on.
        if (mpbuckets[bucket] == n)
            mpbuckets[bucket] = (n->next && n->next->bucket == bucket) ? n->next : nullptr;
        // Removes the node from the list; when it was the first node, the list head moves to its
        // successor.
        if (n->prev) n->prev->next = n->next;
        else mphead = n->next;
        if (n->next) n->next->prev = n->prev;
        delete n;
        --micount;
        return 0;
    }
    // The node holds copies of key and value, so later changes to the caller's scalars do not
    // reach it.
    n = new zor_data_table_node{key, value, nullptr, nullptr, bucket};
    zor_data_table_node* first = mpbuckets[bucket];
    // A bucket that already has nodes gets the new one just before its first node, so its nodes
    // stay next to each other. An empty bucket's node goes at the list head as a run of one.
    if (first) {
        n->next = first;
        n->prev = first->prev;
        if (first->prev) first->prev->next = n;
        else mphead = n;
        first->prev = n;
    } else {
        n->next = mphead;
        if (mphead) mphead->prev = n;
        mphead = n;
    }
    // Every path above leaves n first in its bucket, so the bucket head always points at n.
    mpbuckets[bucket] = n;
    ++micount;
    return 0;
}

zor_data zor_data_table::get(const zor_data& key) const {
    int bucket;
    const zor_data_table_node* n = find(key, bucket);
    // An absent key gives nil; contains tells an absent key apart.
    return n ? n->value : zor_data();
}

bool zor_data_table::contains(const zor_data& key) const {
    int bucket;
    return find(key, bucket) != nullptr;
}

// ---------------------------------------------------------------- array

zor_data_array::zor_data_array() : mpvalues(new zor_data[32]), micapacity(32), micount(0) {}

zor_data_array::~zor_data_array() { delete[] mpvalues; }

uint32_t zor_data_array::hash() const { return address_hash(this); }

// Example: full at 32, the array grows by 32 to 64. At 64, half is 32, which is not above 32, so
// it grows to 96; at 96 it grows by 48 to 144. Elements are copied by assignment, which shares
// their payloads.
int zor_data_array::append(const zor_data& value) {
    if (micount == micapacity) {
        // Grows by 32, or by half once large, so long arrays append in
        // amortised constant time.
        const int grow = micapacity / 2 > 32 ? micapacity / 2 : 32;
        zor_data* values = new zor_data[size_t(micapacity) + size_t(grow)];
        for (int i = 0; i < micount; ++i) values[i] = mpvalues[i];
        delete[] mpvalues;
        mpvalues = values;
        micapacity += grow;
    }
    mpvalues[micount++] = value;
    return 1;
}

// Indices outside 0..count-1 give nil instead of failing.
zor_data zor_data_array::get(int i) const { return (i >= 0 && i < micount) ? mpvalues[i] : zor_data(); }

// ---------------------------------------------------------------- "kvo" reader

namespace {

// Reads exactly n bytes, calling the stream until they have all arrived.
bool read_exact(zor_istream* s, void* dst, int64_t n) {
    uint8_t* p = static_cast<uint8_t*>(dst);
    while (n > 0) {
        // Each read asks for at most 2^30 bytes so the count fits an int; a read that returns 0 or
        // less counts as failure.
        const int chunk = n > (1 << 30) ? (1 << 30) : int(n);
        const int got = s->read(p, chunk);
        if (got <= 0) return false;
        p += got;
        n -= got;
    }
    return true;
}

}  // namespace

// Where the reader takes its bytes: straight from the block of a memory
// stream (whose size is known), or through the stream's read operation.
class zor_kvo_source {
public:
    // Only a memory stream with data and a positive length is read from its block; any other
    // stream goes through read().
    explicit zor_kvo_source(zor_istream* s) : mstream(s), mmemory(dynamic_cast<zor_memorystream*>(s)) {
        if (mmemory && mmemory->get_data() && mmemory->get_length() > 0) {
            mdata = mmemory->get_data();
            mpos = mmemory->get_position();
            mend = mmemory->get_length();
        } else {
            mmemory = nullptr;
        }
    }
    // Hands the position back to a memory stream.
    ~zor_kvo_source() {
        // Block reads move only mpos, so the stream's own position is brought up to date here;
        // later reads of the stream then continue after the decoded value.
        if (mmemory) mmemory->set_position(int(mpos));
    }
    zor_kvo_source(const zor_kvo_source&) = delete;
    zor_kvo_source& operator=(const zor_kvo_source&) = delete;

    bool byte(uint8_t& b) {
        if (!mmemory) return read_exact(mstream, &b, 1);
        if (mpos >= mend) return false;
        b = mdata[mpos++];
        return true;
    }
    // Bytes left, or -1 when the stream cannot tell.
    int64_t left() const {
        if (mmemory) return mend - mpos;
        if (mstream) {
            // A memory stream that fell back to read() still reports what is left, and an empty
            // one reports 0.
            if (const zor_memorystream* m = dynamic_cast<const zor_memorystream*>(mstream)) {
                return m->get_length() > 0 ? int64_t(m->get_length()) - m->get_position() : 0;
            }
        }
        return -1;
    }
    // n bytes as a pointer: into the stream's block, or into `staging`, which
    // grows as the bytes arrive so a length the stream cannot back never
    // turns into one large allocation. Null when the bytes are not there.
    const uint8_t* block(int32_t n, std::vector<uint8_t>& staging) {
        const int64_t l = left();
        // A length larger than the known bytes left fails before anything is allocated.
        if (l >= 0 && n > l) return nullptr;
        if (mmemory) {
            // The pointer stays valid only while the memory stream's block does; callers copy out
            // of it at once.
            const uint8_t* p = mdata + mpos;
            mpos += n;
            return p;
        }
        staging.clear();
        constexpr int32_t step = 1 << 16;
        // The staging buffer grows in 64 KiB steps: n = 150000 reads 65536, 65536 and then 18928
        // bytes.
        for (int32_t done = 0; done < n;) {
            const int32_t take = n - done < step ? n - done : step;
            staging.resize(size_t(done) + size_t(take));
            if (!read_exact(mstream, staging.data() + done, take)) return nullptr;
            done += take;
        }
        return staging.data();
    }
    // The bytes selected by the low `count` bits of mask, as a little-endian
    // value; -3 when one is missing.
    int masked(uint32_t mask, int count, uint64_t& v) {
        v = 0;
        // Example: mask 0b0101 with count 4 reads two bytes, b0 and b1, and gives b0 | b1 << 16.
        // Unselected bytes stay zero, and mask bits at or above count are ignored.
        for (int i = 0; i < count; ++i) {
            if (!(mask & (1u << i))) continue;
            uint8_t b;
            if (!byte(b)) return -3;
            v |= uint64_t(b) << (8 * i);
        }
        return 0;
    }

private:
    zor_istream* mstream;
    zor_memorystream* mmemory;
    const uint8_t* mdata = nullptr;
    int64_t mpos = 0;
    int64_t mend = 0;
};


int zor_data::read_kvo(zor_data& value, zor_istream* stream) {
    if (!stream) return -1;
    uint8_t magic[4];
    // The magic is read through the stream itself, before any zor_kvo_source exists.
    if (!read_exact(stream, magic, 4)) return -1;
    if (std::memcmp(magic, "kvo\0", 4) != 0) return -2;
    return read_kvo_value(value, stream);
}

int zor_data::read_kvo_value(zor_data& value, zor_istream* stream) {
    if (!stream) return -1;
    zor_kvo_source src(stream);
    try {
        // Any allocation failure while decoding, whether payloads, staging or nodes, gives -1.
        return read_value(value, src, 0);
    } catch (const std::bad_alloc&) {
        return -1;
    }
}

int zor_data::read_value(zor_data& value, zor_kvo_source& s, int depth) {
    uint8_t header;
    if (!s.byte(header)) return -3;
    // Example: header 0x63 is kind 6 (int32) with flags 3, so the low two bytes of the value
    // follow.
    const int kind = header >> 4, flags = header & 0xF;
    uint64_t bits = 0;
    int rc;
    switch (kind) {
    case 0:
        if (flags == 0) {
            value.clear();
            return 0;
        }
        if (flags != 1) return -1;
        // A raw 64-bit value: a mask byte and the bytes it selects.
        [[fallthrough]];
    case ZOR_DATA_INT64:
    case ZOR_DATA_UINT64:
    case ZOR_DATA_DOUBLE:
        // For the 64-bit kinds and raw, flags 1 means a mask byte follows; any other flags give a
        // zero value with no further bytes.
        if (flags == 1) {
            uint8_t mask;
            if (!s.byte(mask)) return -3;
            if ((rc = s.masked(mask, 8, bits)) != 0) return rc;
        }
        // Kind 0 with flags 1 becomes RAW, because the value 16 does not fit in a nibble.
        value.set_scalar(kind == 0 ? ZOR_DATA_RAW : kind, bits);
        return 0;
    case ZOR_DATA_BOOL:
        // A bool has no following bytes; its value is whether the flags are nonzero.
        value.set_bool(flags != 0);
        return 0;
    case ZOR_DATA_INT8:
    case ZOR_DATA_UINT8:
        // Only flag bit 0 may select a byte: 0x31 reads one byte, while 0x30 gives 0.
        if (flags & 0xE) return -1;
        if ((rc = s.masked(uint32_t(flags), 1, bits)) != 0) return rc;
        value.set_scalar(kind, bits);
        return 0;
    case ZOR_DATA_INT16:
    case ZOR_DATA_UINT16:
        if (flags & 0xC) return -1;
        if ((rc = s.masked(uint32_t(flags), 2, bits)) != 0) return rc;
        value.set_scalar(kind, bits);
        return 0;
    case ZOR_DATA_INT32:
    case ZOR_DATA_UINT32:
    case ZOR_DATA_FLOAT:
        // For the 32-bit kinds all four flag bits select bytes, so no flags are refused.
        if ((rc = s.masked(uint32_t(flags), 4, bits)) != 0) return rc;
        value.set_scalar(kind, bits);
        return 0;
    default:
        break;
    }

    // Strings, byte blocks, tables and arrays start with a 32-bit length.
    if ((rc = s.masked(uint32_t(flags), 4, bits)) != 0) return rc;
    const int32_t n = int32_t(uint32_t(bits));
    // A length with the top bit set is refused.
    if (n < 0) return -1;

    if (kind == ZOR_DATA_STRING || kind == ZOR_DATA_BYTES) {
        std::vector<uint8_t> staging;
        // An empty string or block reads no bytes and gets a null pointer, which both setters
        // accept as empty.
        const uint8_t* p = n > 0 ? s.block(n, staging) : nullptr;
        if (n > 0 && !p) return -1;
        if (kind == ZOR_DATA_STRING) value.set(zorcstringref(reinterpret_cast<const char*>(p), n));
        else value.set(p, n);
        return 0;
    }

    // Tables and arrays: capped nesting, and no more entries than bytes left.
    if (depth >= ZOR_KVO_MAX_DEPTH) return -1;
    const int64_t left = s.left();
    // Every entry needs at least its header byte, and a table entry needs two (key and value).
    // Example: a table count of 10 with 15 bytes left is reported as a short read before any node
    // is made.
    const int64_t min_bytes = kind == ZOR_DATA_TABLE ? int64_t(n) * 2 : int64_t(n);
    if (left >= 0 && min_bytes > left) return -3;
    // The container is built locally, so an error part-way returns without touching value, and the
    // partial result is freed.
    zor_data result(kind == ZOR_DATA_TABLE ? ZOR_DATA_TABLE : ZOR_DATA_ARRAY);
    for (int32_t i = 0; i < n; ++i) {
        if (kind == ZOR_DATA_TABLE) {
            zor_data key, item;
            if ((rc = read_value(key, s, depth + 1)) != 0) return rc;
            if ((rc = read_value(item, s, depth + 1)) != 0) return rc;
            // The set result is ignored, so a key of a refused kind is dropped. A repeated key
            // keeps the later value, and a nil item removes an earlier entry with an equal key.
            result.get_table()->set(key, item);
        } else {
            zor_data item;
            if ((rc = read_value(item, s, depth + 1)) != 0) return rc;
            result.get_array()->append(item);
        }
    }
    value = result;
    return 0;
}
