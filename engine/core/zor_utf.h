// Converters between UTF-8, UTF-16 and UTF-32, and the byte, 16-bit and 32-bit
// memory and text primitives the string classes rest on.
//
// Converter calling rules (all six alike):
//  - (source, count in source units, output or null);
//  - a null source or a count of 0 gives 0 and writes nothing;
//  - the source ends at its first zero unit; a positive count shorter than that
//    limits it further; a negative count (-1) means the whole NUL-terminated
//    source;
//  - with a null output only the needed unit count is returned (without the
//    terminator); with an output the units and a zero unit are written and the
//    number written (without the terminator) is returned.
#pragma once
#include <cstdint>

typedef char16_t zor_wchar;  // one UTF-16 code unit
typedef char32_t zor_xchar;  // one UTF-32 code point (values from 0x80000000 count as negative)

int zor_utf16_to_utf8(const zor_wchar* src, int n, char* out);
int zor_utf8_to_utf16(const char* src, int n, zor_wchar* out);
int zor_utf32_to_utf8(const zor_xchar* src, int n, char* out);
int zor_utf8_to_utf32(const char* src, int n, zor_xchar* out);
int zor_utf32_to_utf16(const zor_xchar* src, int n, zor_wchar* out);
int zor_utf16_to_utf32(const zor_wchar* src, int n, zor_xchar* out);

// 16-bit primitives. Case flags: true compares exactly, false folds A-Z only.
int zor_wstr_length(const zor_wchar* s);
zor_wchar* zor_wstr_alloc(int n);
zor_wchar* zor_wstr_dup(const zor_wchar* s);
zor_wchar* zor_wstr_ndup(const zor_wchar* s, int n);
void zor_wstr_free(zor_wchar* s);
int zor_wstr_to_lower(zor_wchar* s);
int zor_wstr_to_upper(zor_wchar* s);
// out needs room for 21 units.
int zor_wstr_from_int64(zor_wchar* out, int64_t value);
// out needs room for 17 units.
int zor_wstr_from_pointer(zor_wchar* out, const void* p);
bool zor_wstr_starts_with(const zor_wchar* s, const zor_wchar* prefix, bool case_sensitive);
bool zor_wstr_ends_with(const zor_wchar* s, const zor_wchar* suffix, bool case_sensitive);
bool zor_wstr_equal_n(const zor_wchar* a, int n, const zor_wchar* b, int m, bool case_sensitive);
int zor_wstr_find(const zor_wchar* s, const zor_wchar* p, bool case_sensitive);
int zor_wstr_index_of(const zor_wchar* s, const zor_wchar* p, bool case_sensitive);
unsigned int zor_wstr_hash(const zor_wchar* s, int n, int mode);
int zor_wstr_trim(const zor_wchar* s, int* offset, int* count);

// 32-bit primitives.
int zor_xstr_length(const zor_xchar* s);
zor_xchar* zor_xstr_alloc(int n);
zor_xchar* zor_xstr_dup(const zor_xchar* s);
zor_xchar* zor_xstr_ndup(const zor_xchar* s, int n);
void zor_xstr_free(zor_xchar* s);
