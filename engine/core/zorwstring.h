// UTF-16 strings (zorwstringref, zorwstring, zorwstringbuffer) and UTF-32
// strings (zorxstringref, zorxstring). Lengths count code units.
#pragma once
#include "engine/core/zor_utf.h"
#include "engine/core/zorcstring.h"

// A view: it points at units it does not own and copies only the pointer and the count. The owning
// strings derive from it and reuse its two fields.
class zorwstringref {
public:
    zorwstringref() : mpdata(nullptr), milen(0) {}
    // Views a NUL-terminated UTF-16 string; null gives an empty (null) view.
    zorwstringref(const zor_wchar* s) : mpdata(s), milen(zor_wstr_length(s)) {}
    // The count is taken as given, so the units need not end in a zero unit.
    zorwstringref(const zor_wchar* s, int n) : mpdata(s), milen(n) {}
    zorwstringref(const zorwstringref&) = default;
    zorwstringref& operator=(const zorwstringref&) = default;
    // Virtual, so an owning string deleted through a view pointer still frees its block.
    virtual ~zorwstringref() {}

    virtual const zor_wchar* get_data() const { return mpdata; }
    virtual const zor_wchar* c_str() const { return mpdata; }
    // Both get_length and length return the stored count in code units, not bytes.
    virtual int get_length() const { return milen; }
    virtual int length() const { return milen; }
    // An index out of range and a null view both give 0; with length 3, char_at(3) and char_at(-1)
    // each return 0.
    virtual zor_wchar char_at(int i) const { return (mpdata && i >= 0 && i < milen) ? mpdata[i] : 0; }

    bool is_null() const { return mpdata == nullptr; }
    // Reads only the first unit, so a non-null view of 'a' with count 0 is not empty, while '\0a'
    // with count 2 is.
    bool is_empty() const { return mpdata == nullptr || mpdata[0] == 0; }
    // Compares both counted ranges through zor_wstr_equal_n, case-sensitively unless asked
    // otherwise.
    bool equals(const zorwstringref& o, bool case_sensitive = true) const {
        return zor_wstr_equal_n(mpdata, milen, o.mpdata, o.milen, case_sensitive);
    }

protected:
    // Declared const here; the owning subclasses cast it back through wdata to free and replace
    // their own block.
    const zor_wchar* mpdata;
    int milen;
};

// The UTF-32 counterpart, with the same fields and bounds rules but no equals.
class zorxstringref {
public:
    zorxstringref() : mpdata(nullptr), milen(0) {}
    zorxstringref(const zor_xchar* s) : mpdata(s), milen(zor_xstr_length(s)) {}
    zorxstringref(const zor_xchar* s, int n) : mpdata(s), milen(n) {}
    zorxstringref(const zorxstringref&) = default;
    zorxstringref& operator=(const zorxstringref&) = default;
    virtual ~zorxstringref() {}

    virtual const zor_xchar* get_data() const { return mpdata; }
    virtual const zor_xchar* c_str() const { return mpdata; }
    virtual int get_length() const { return milen; }
    virtual int length() const { return milen; }
    virtual zor_xchar char_at(int i) const { return (mpdata && i >= 0 && i < milen) ? mpdata[i] : 0; }

    bool is_null() const { return mpdata == nullptr; }
    bool is_empty() const { return mpdata == nullptr || mpdata[0] == 0; }

protected:
    const zor_xchar* mpdata;
    int milen;
};

// Owns its block: its assigns build a new block and hand it to adopt, which frees the previous
// one.
class zorwstring : public zorwstringref {
public:
    zorwstring() {}
    zorwstring(const zorcstringref& s);
    zorwstring(const zorxstringref& s);
    zorwstring(const char* s);
    zorwstring(const zor_wchar* s);
    zorwstring(const zorwstring& o);
    zorwstring(zorwstring&& o) noexcept;
    ~zorwstring() override;

    // Virtual, so the buffer can also reset its capacity; ~zorwstring calls this class's own
    // version.
    virtual void clear();
    virtual int assign(const char* s);
    virtual int assign(const zor_wchar* s);
    virtual int assign(const zor_xchar* s);
    virtual int assign(const char* s, int n);
    virtual int assign(const zor_wchar* s, int n);
    virtual int assign(const zor_xchar* s, int n);
    virtual int assign(const zorcstringref& s);
    virtual int assign(const zorwstringref& s);  // keeps the view's count (inner zeros survive)
    virtual int assign(const zorxstringref& s);
    // n/2 units; null or n < 0 clears; an odd n leaves the string unchanged.
    virtual int assign_bytes(const void* p, int n);
    virtual zorwstring& operator=(const zor_wchar* s);
    virtual zorwstring& operator=(const zorcstringref& s);
    virtual zorwstring& operator=(const zorwstringref& s);
    virtual zorwstring& operator=(const zorxstringref& s);
    virtual zorwstring& operator=(const zorcstring& s);
    // Skips self-assignment; the other operator= forms go straight through the virtual assign.
    virtual zorwstring& operator=(const zorwstring& s);
    virtual zorwstring& operator=(const zorxstring& s);

protected:
    zor_wchar* wdata() const { return const_cast<zor_wchar*>(mpdata); }
    // Frees the current block and takes ownership of block, measuring to the first zero unit when
    // len is negative. A null block just clears and returns 0.
    int adopt(zor_wchar* block, int len);
};

// A UTF-16 string with spare room for appending; capacity counts units and the
// storage holds capacity+1 units.
class zorwstringbuffer : public zorwstring {
public:
    zorwstringbuffer();
    zorwstringbuffer(const zorwstringbuffer& o);
    ~zorwstringbuffer() override;
    zorwstringbuffer& operator=(const zorwstringbuffer& o);

    using zorwstring::assign;
    using zorwstring::operator=;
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
    // n/2 units; an odd last byte is ignored.
    int assign_bytes(const void* p, int n) override;

    // Counted in units, not including the extra unit; 0 after clear or after a failed first
    // allocation.
    int get_capacity() const { return micapacity; }
    bool reserve(int n);
    zorwstringbuffer& append(const zorwstring& s);
    zorwstringbuffer& append(const zorwstringref& s);

private:
    // Writes into the existing storage through the helper instead of adopting a new block. View
    // and byte sources pass measure as false.
    int store(const zor_wchar* s, int n, bool measure);
    template <typename C>
    int store_converted(const C* s, int n);
    int micapacity;
};

// The owning UTF-32 string: it follows the same adopt scheme as zorwstring, but its byte assign
// clears first.
class zorxstring : public zorxstringref {
public:
    zorxstring() {}
    zorxstring(const zorcstringref& s);
    zorxstring(const zor_xchar* s);
    zorxstring(const zorxstring& o);
    zorxstring(zorxstring&& o) noexcept;
    ~zorxstring() override;

    virtual void clear();
    virtual int assign(const char* s);
    virtual int assign(const zor_wchar* s);
    virtual int assign(const zor_xchar* s);
    virtual int assign(const char* s, int n);
    virtual int assign(const zor_wchar* s, int n);
    virtual int assign(const zor_xchar* s, int n);
    virtual int assign(const zorcstringref& s);
    virtual int assign(const zorwstringref& s);
    virtual int assign(const zorxstringref& s);  // copies, measured to the first zero point
    // Clears, then stores n/4 points unless p is null, n < 0 or n is not a multiple of 4.
    virtual int assign_bytes(const void* p, int n);
    virtual zorxstring& operator=(const zor_xchar* s);
    virtual zorxstring& operator=(const zorcstringref& s);
    virtual zorxstring& operator=(const zorwstringref& s);
    virtual zorxstring& operator=(const zorxstringref& s);
    virtual zorxstring& operator=(const zorcstring& s);
    virtual zorxstring& operator=(const zorwstring& s);
    virtual zorxstring& operator=(const zorxstring& s);

protected:
    zor_xchar* wdata() const { return const_cast<zor_xchar*>(mpdata); }
    // Same contract as zorwstring::adopt, applied to UTF-32 points.
    int adopt(zor_xchar* block, int len);
};
