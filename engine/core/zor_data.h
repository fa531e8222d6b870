// zor_data: the engine's tagged variant value (nil, booleans, integers of four
// widths with and without sign, float, double, strings, byte blocks, tables,
// arrays and a raw 64-bit value), and the reader of its "kvo" byte format.
#pragma once
#include <cstdint>

#include "engine/core/zor_ref.h"

class zorcstringref;
class zor_istream;
class zor_kvo_source;

typedef int zor_data_kind;

enum {
    ZOR_DATA_NIL = 0,
    ZOR_DATA_BOOL = 1,
    ZOR_DATA_INT8 = 2,
    ZOR_DATA_UINT8 = 3,
    ZOR_DATA_INT16 = 4,
    ZOR_DATA_UINT16 = 5,
    ZOR_DATA_INT32 = 6,
    ZOR_DATA_UINT32 = 7,
    ZOR_DATA_INT64 = 8,
    ZOR_DATA_UINT64 = 9,
    ZOR_DATA_FLOAT = 10,
    ZOR_DATA_DOUBLE = 11,
    ZOR_DATA_STRING = 12,
    ZOR_DATA_BYTES = 13,
    ZOR_DATA_TABLE = 14,
    ZOR_DATA_ARRAY = 15,
    ZOR_DATA_RAW = 16,
};

// Nesting of tables and arrays the reader accepts.
constexpr int ZOR_KVO_MAX_DEPTH = 64;

class zor_data_string;
class zor_data_bytes;
class zor_data_table;
class zor_data_array;

// Shared payload of strings, byte blocks, tables and arrays, counted by the
// values that hold it. A new payload is held by nobody until a value takes it.
class zor_data_gcobject {
public:
    zor_data_gcobject() : mirefcount(0) {}
    zor_data_gcobject(const zor_data_gcobject&) = delete;
    zor_data_gcobject& operator=(const zor_data_gcobject&) = delete;
    virtual ~zor_data_gcobject() {}
    virtual uint32_t hash() const = 0;

    void retain() { ++mirefcount; }
    // Deletes the payload when no value holds it any more.
    void release() {
        if (--mirefcount <= 0) delete this;
    }
    int get_ref_count() const { return mirefcount; }

private:
    int mirefcount;
};

class zor_data {
public:
    zor_data() : mikind(ZOR_DATA_NIL), mpayload{} {}
    zor_data(const char* s);
    // A zero value of the kind; 12-15 make an empty string, byte block, table
    // (128 buckets) or array.
    explicit zor_data(zor_data_kind kind);
    zor_data(const zor_data& o);
    virtual ~zor_data();
    zor_data& operator=(const zor_data& o);

    void clear();
    void set(const zorcstringref& s);
    void set(const char* s);
    void set(const void* bytes, int n);

    void set_bool(bool v);
    void set_int8(int8_t v);
    void set_uint8(uint8_t v);
    void set_int16(int16_t v);
    void set_uint16(uint16_t v);
    void set_int32(int32_t v);
    void set_uint32(uint32_t v);
    void set_int64(int64_t v);
    void set_uint64(uint64_t v);
    void set_float(float v);
    void set_double(double v);
    void set_raw(uint64_t v);

    zor_data_kind get_kind() const { return mikind; }
    bool is_nil() const { return mikind == ZOR_DATA_NIL; }
    // The payload read as each scalar type (whatever the kind).
    bool get_bool() const { return mpayload.u8 != 0; }
    int8_t get_int8() const { return mpayload.i8; }
    uint8_t get_uint8() const { return mpayload.u8; }
    int16_t get_int16() const { return mpayload.i16; }
    uint16_t get_uint16() const { return mpayload.u16; }
    int32_t get_int32() const { return mpayload.i32; }
    uint32_t get_uint32() const { return mpayload.u32; }
    int64_t get_int64() const { return mpayload.i64; }
    uint64_t get_uint64() const { return mpayload.u64; }
    float get_float() const { return mpayload.f; }
    double get_double() const { return mpayload.d; }
    uint64_t get_raw() const { return mpayload.u64; }
    // The shared payloads; null unless the value is of that kind.
    zor_data_string* get_string() const;
    zor_data_bytes* get_bytes() const;
    zor_data_table* get_table() const;
    zor_data_array* get_array() const;

    uint32_t hash() const;
    bool equals(const zor_data& o) const;
    int to_int() const;
    float to_float() const;

    // Reads a whole "kvo" image: 0; -1 null stream or fewer than 4 bytes;
    // -2 wrong magic; else the value reader's result.
    static int read_kvo(zor_data& value, zor_istream* stream);
    // Reads one encoded value: 0; -1 bad data; -3 short read. The value is
    // replaced only when the read succeeds.
    static int read_kvo_value(zor_data& value, zor_istream* stream);

private:
    static int read_value(zor_data& value, zor_kvo_source& src, int depth);
    void drop();
    void set_scalar(zor_data_kind kind, uint64_t bits);

    zor_data_kind mikind;
    union payload {
        uint8_t u8;
        int8_t i8;
        int16_t i16;
        uint16_t u16;
        int32_t i32;
        uint32_t u32;
        int64_t i64;
        uint64_t u64;
        float f;
        double d;
        uint8_t bytes[8];
    } mpayload;
    // The shared payload of a string, byte block, table or array; empty for
    // the scalar kinds.
    zor_ref<zor_data_gcobject> mgc;
};

class zor_data_string : public zor_data_gcobject {
public:
    zor_data_string(const char* text, int n);
    ~zor_data_string() override;
    uint32_t hash() const override { return mihash; }
    const char* c_str() const { return mptext; }
    int get_length() const { return milength; }

private:
    char* mptext;
    int milength;
    uint32_t mihash;
};

class zor_data_bytes : public zor_data_gcobject {
public:
    zor_data_bytes(const void* bytes, int n);
    ~zor_data_bytes() override;
    uint32_t hash() const override { return mihash; }
    const uint8_t* get_data() const { return mpdata; }
    int get_length() const { return milength; }

private:
    uint8_t* mpdata;
    int milength;
    uint32_t mihash;
};

struct zor_data_table_node {
    zor_data key;
    zor_data value;
    zor_data_table_node* prev;
    zor_data_table_node* next;
    int bucket;
};

class zor_data_table : public zor_data_gcobject {
public:
    explicit zor_data_table(int buckets = 128);
    ~zor_data_table() override;
    uint32_t hash() const override;

    // -1 for a nil, table, array or raw key. A nil value removes the key;
    // otherwise the value is stored (replacing an equal key's). 0 otherwise.
    int set(const zor_data& key, const zor_data& value);
    zor_data get(const zor_data& key) const;
    bool contains(const zor_data& key) const;
    void clear();
    int get_count() const { return micount; }
    // All entries, each bucket's together.
    zor_data_table_node* get_first() const { return mphead; }

private:
    zor_data_table_node* find(const zor_data& key, int& bucket) const;

    zor_data_table_node** mpbuckets;
    int mibuckets;
    zor_data_table_node* mphead;
    int micount;
};

class zor_data_array : public zor_data_gcobject {
public:
    zor_data_array();
    ~zor_data_array() override;
    uint32_t hash() const override;

    // Appends a copy; answers 1.
    int append(const zor_data& value);
    int get_count() const { return micount; }
    // A copy of element i, or nil outside the array.
    zor_data get(int i) const;

private:
    zor_data* mpvalues;
    int micapacity;
    int micount;
};
