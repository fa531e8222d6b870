// UTF-8 strings: a non-owning view (zorcstringref), an owning string
// (zorcstring) and a growable buffer (zorcstringbuffer), with the byte
// primitives and to-string helpers. Lengths count bytes; case-insensitive
// operations fold the ASCII letters A-Z only.
#pragma once
#include <cstdint>
#include "engine/core/zor_utf.h"

class zorcstring;
class zorwstringref;
class zorwstring;
class zorxstringref;
class zorxstring;

// ---- byte primitives -------------------------------------------------------
void* zor_mem_alloc(uint32_t size);
void zor_mem_free(void* p);
void zor_mem_set(void* p, int value, uint32_t count);
void zor_mem_copy(void* dst, const void* src, uint32_t count);
int zor_mem_compare(const void* a, const void* b, uint32_t count);
void zor_mem_move(void* dst, const void* src, uint32_t count);

int zor_str_length(const char* s);
char* zor_str_alloc(int n);
char* zor_str_dup(const char* s);
char* zor_str_ndup(const char* s, int n);
void zor_str_free(char* s);
bool zor_str_starts_with(const char* s, const char* prefix, bool case_sensitive);
bool zor_str_equal(const char* a, const char* b, bool case_sensitive);
bool zor_str_starts_with_n(const char* s, int n, const char* prefix, int m, bool case_sensitive);
bool zor_str_equal_n(const char* a, int n, const char* b, int m, bool case_sensitive);
int zor_str_copy(char* dst, const char* src);
int zor_str_copy_n(char* dst, const char* src, int n);
int zor_str_append(char* dst, const char* src);
int zor_str_find_char(const char* s, int c);
int zor_str_find(const char* s, int n, int start, const char* p, int m, bool case_sensitive);
// mode -1 folds A-Z to lower case, 1 folds a-z to upper case, 0 as is.
unsigned int zor_str_hash(const char* s, int n, int mode);
int zor_str_trim(const char* s, int* offset, int* count);
int zor_str_parse_int(const char* s, int* out);
int zor_str_parse_int64(const char* s, int count, int64_t* out);
int zor_str_parse_hex(const char* s, int count, uint64_t* out);
int zor_str_compare(const char* a, int n, const char* b, int m, bool case_sensitive);
bool zor_str_match_list(const char* text, int n, const char* patterns, int m, bool all,
                        bool case_sensitive);

inline int zor_str_index_of_char(const char* s, int c) { return zor_str_find_char(s, c); }
inline bool zor_str_has_prefix(const char* s, const char* prefix, bool case_sensitive) {
    return zor_str_starts_with(s, prefix, case_sensitive);
}
inline bool zor_str_equals(const char* a, const char* b, bool case_sensitive) {
    return zor_str_equal(a, b, case_sensitive);
}

// ---- the view ----------------------------------------------------------------
class zorcstringref {
public:
    zorcstringref() : mpstr(nullptr), milen(0) {}
    // Views a NUL-terminated string; a null pointer gives an empty (null) view.
    zorcstringref(const char* s) : mpstr(s), milen(zor_str_length(s)) {}
    zorcstringref(const char* s, int n) : mpstr(s), milen(n) {}
    zorcstringref(const zorcstringref& o) = default;
    virtual ~zorcstringref() {}

    virtual const char* get_data() const { return mpstr; }
    virtual const char* c_str() const { return mpstr; }
    virtual int get_length() const { return milen; }
    virtual int length() const { return milen; }
    virtual char char_at(int i) const { return (mpstr && i >= 0 && i < milen) ? mpstr[i] : 0; }
    virtual zorcstringref& operator=(const char* s);
    virtual zorcstringref& operator=(const zorcstringref& o);
    virtual bool operator==(const char* s) const;
    virtual bool operator==(const zorcstringref& o) const;
    virtual bool operator!=(const zorcstringref& o) const { return !(*this == o); }
    virtual int compare(const zorcstringref& o) const;
    virtual bool operator>(const zorcstringref& o) const { return compare(o) > 0; }
    virtual bool operator<(const zorcstringref& o) const { return compare(o) < 0; }

    bool is_null() const { return mpstr == nullptr; }
    bool is_empty() const { return mpstr == nullptr || mpstr[0] == 0; }
    char operator[](int i) const { return (mpstr && i >= 0 && i < milen) ? mpstr[i] : 0; }
    zorcstring substring(int pos, int count = -1) const;
    bool starts_with(const zorcstringref& o, bool case_sensitive = true) const;
    bool equals(const zorcstringref& o, bool case_sensitive = true) const;
    int find(const zorcstringref& o, int start = 0, bool case_sensitive = true) const;
    // Matches against a comma-separated list of '*'/'?' patterns.
    bool match(const zorcstringref& patterns, bool all = false, bool case_sensitive = true) const;

    // Walks the characters of a UTF-8 view, keeping combining marks with the
    // character before them.
    class iterator {
    public:
        explicit iterator(const zorcstringref& s)
            : mpbegin(s.mpstr), mpcurrent(s.mpstr), mpend(s.mpstr ? s.mpstr + (s.milen > 0 ? s.milen : 0) : nullptr) {}
        ~iterator() {}
        // The next character (lead, continuation bytes and combining run) as a
        // view into the text; a null view at the end.
        zorcstringref next();
        bool at_end() const { return mpcurrent >= mpend; }
        // Byte offset of the next character; back to the first character.
        int position() const { return (int)(mpcurrent - mpbegin); }
        void reset() { mpcurrent = mpbegin; }
        // Byte length of the run of combining marks starting at p.
        int combining_length(const char* p) const;

    private:
        const char* mpbegin;
        const char* mpcurrent;
        const char* mpend;
    };

protected:
    const char* mpstr;
    int milen;
};

// ---- the owning string --------------------------------------------------------
class zorcstring : public zorcstringref {
public:
    zorcstring() {}
    zorcstring(const zorcstringref& o);  // copies exactly its length (inner NULs kept)
    zorcstring(const zorcstring& o);     // copies, measured to the first NUL
    zorcstring(zorcstring&& o) noexcept;
    zorcstring(const char* s);
    zorcstring(const char* s, int n);  // copies n bytes, then measures
    zorcstring(const zor_wchar* s);
    zorcstring(const zor_wchar* s, int n);
    zorcstring(const zor_xchar* s);
    zorcstring(const zorcstringref& a, const zorcstringref& b);
    zorcstring(const zorcstringref& a, const zorcstringref& b, const zorcstringref& c);
    zorcstring(const zorcstringref& a, const zorcstringref& b, const zorcstringref& c,
               const zorcstringref& d);
    zorcstring(const zorcstringref& a, const zorcstringref& b, const zorcstringref& c,
               const zorcstringref& d, const zorcstringref& e);
    zorcstring(const zorcstringref& a, const zorcstringref& b, const zorcstringref& c,
               const zorcstringref& d, const zorcstringref& e, const zorcstringref& f);
    zorcstring(const zorcstringref& a, const zorcstringref& b, const zorcstringref& c,
               const zorcstringref& d, const zorcstringref& e, const zorcstringref& f,
               const zorcstringref& g);
    zorcstring(const zorcstringref& a, const zorcstringref& b, const zorcstringref& c,
               const zorcstringref& d, const zorcstringref& e, const zorcstringref& f,
               const zorcstringref& g, const zorcstringref& h);
    ~zorcstring() override;

    zorcstring& operator=(const char* s) override;
    zorcstring& operator=(const zorcstringref& o) override;

    virtual void clear();
    virtual int assign(const char* s);
    virtual int assign(const zor_wchar* s);
    virtual int assign(const zor_xchar* s);
    virtual int assign(const char* s, int n);
    virtual int assign(const zor_wchar* s, int n);
    virtual int assign(const zor_xchar* s, int n);
    virtual int assign(const zorcstring& s);
    virtual int assign(const zorwstring& s);
    virtual int assign(const zorxstring& s);
    virtual int assign(const zorcstringref& s);
    virtual int assign(const zorwstringref& s);
    virtual int assign(const zorxstringref& s);
    // Stores exactly n bytes plus a NUL (inner NULs kept); null or n < 0 clears.
    virtual int assign_bytes(const void* p, int n);
    virtual zorcstring& operator=(const zorcstring& s);
    virtual zorcstring& operator=(const zorwstring& s);
    virtual zorcstring& operator=(const zorxstring& s);
    virtual zorcstring& operator=(const zorwstringref& s);
    virtual zorcstring& operator=(const zorxstringref& s);
    zorcstring& operator=(zorcstring&& o) noexcept;

protected:
    char* wdata() const { return const_cast<char*>(mpstr); }
    // Frees the current text (through clear) and takes the block.
    int adopt(char* block, int len);
    void concat(const zorcstringref* const* parts, int n);
};

// ---- the growable buffer --------------------------------------------------------
class zorcstringbuffer : public zorcstring {
public:
    zorcstringbuffer();
    zorcstringbuffer(const zorcstringref& s);
    zorcstringbuffer(const zorcstringbuffer& o);
    ~zorcstringbuffer() override;
    zorcstringbuffer& operator=(const zorcstringbuffer& o);

    using zorcstring::assign;
    using zorcstring::operator=;
    void clear() override;
    int assign(const char* s) override;
    int assign(const zor_wchar* s) override;
    int assign(const zor_xchar* s) override;
    int assign(const char* s, int n) override;
    int assign(const zor_wchar* s, int n) override;
    int assign(const zor_xchar* s, int n) override;
    int assign(const zorcstringref& s) override;
    int assign(const zorwstringref& s) override;
    int assign(const zorxstringref& s) override;
    int assign_bytes(const void* p, int n) override;

    int get_capacity() const { return micapacity; }
    // Makes room to append n bytes; false for n < 0 or when memory runs out.
    bool reserve(int n);
    // Length 0; the storage stays.
    void reset();
    zorcstringbuffer& append(const char* s);
    zorcstringbuffer& append(const zorcstring& s);
    zorcstringbuffer& append(const zorcstringref& s);
    zorcstringbuffer& append(const char* s, int n);
    // Appends the value in lower-case hex without leading zeros.
    zorcstringbuffer& append_hex(uint32_t value);

private:
    int store(const char* s, int n, bool measure);
    template <typename C>
    int store_wide(const C* s, int n);
    int micapacity;
};

// ---- to-string helpers (thread-safe: no shared scratch buffer) ---------------
zorcstring zor_to_string(bool v);
zorcstring zor_to_string(int v);
zorcstring zor_to_string(unsigned int v);
zorcstring zor_to_string(int64_t v);
zorcstring zor_to_string(float v);
zorcstring zor_to_hex(uint32_t v);
zorcstring zor_to_hex(uint64_t v);
zorcstring zor_to_hex(const void* p);

// Bytes of a UTF-8 sequence by its lead byte (the old five- and six-byte
// forms included); 1 for ASCII and for a stray continuation byte.
int zor_utf8_lead_length(unsigned char b);
