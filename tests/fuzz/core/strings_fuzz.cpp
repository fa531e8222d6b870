// Arbitrary bytes through the converters, the character iterator and the
// wildcard matcher: no over-read, and the counting pass always agrees with the
// writing pass.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "engine/core/stringmatch.h"
#include "engine/core/zorcstring.h"
#include "engine/core/zorwstring.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    // Exact-size copies so that any read past the end is caught.
    std::vector<char> text(data, data + size);
    const int n = (int)size;
    const char* p = text.data();

    int need16 = zor_utf8_to_utf16(p, n, nullptr);
    std::vector<zor_wchar> w(need16 + 1);
    if (zor_utf8_to_utf16(p, n, w.data()) != need16) abort();
    int need8 = zor_utf16_to_utf8(w.data(), need16, nullptr);
    std::vector<char> back(need8 + 1);
    if (zor_utf16_to_utf8(w.data(), need16, back.data()) != need8) abort();

    int need32 = zor_utf8_to_utf32(p, n, nullptr);
    std::vector<zor_xchar> x(need32 + 1);
    if (zor_utf8_to_utf32(p, n, x.data()) != need32) abort();
    int need32_16 = zor_utf32_to_utf16(x.data(), need32, nullptr);
    std::vector<zor_wchar> w2(need32_16 + 1);
    if (zor_utf32_to_utf16(x.data(), need32, w2.data()) != need32_16) abort();

    // The bytes read as UTF-16 and UTF-32 units as well.
    std::vector<zor_wchar> units(size / 2 + 1, 0);
    std::memcpy(units.data(), data, size / 2 * 2);
    int u8 = zor_utf16_to_utf8(units.data(), (int)(size / 2), nullptr);
    std::vector<char> o8(u8 + 1);
    if (zor_utf16_to_utf8(units.data(), (int)(size / 2), o8.data()) != u8) abort();
    std::vector<zor_xchar> pts(size / 4 + 1, 0);
    std::memcpy(pts.data(), data, size / 4 * 4);
    int p8 = zor_utf32_to_utf8(pts.data(), (int)(size / 4), nullptr);
    std::vector<char> q8(p8 + 1);
    if (zor_utf32_to_utf8(pts.data(), (int)(size / 4), q8.data()) != p8) abort();

    // The iterator covers the view exactly.
    zorcstringref view(p, n);
    zorcstringref::iterator it(view);
    int covered = 0;
    for (zorcstringref ch = it.next(); !ch.is_null(); ch = it.next()) {
        if (ch.get_data() != p + covered || ch.get_length() <= 0) abort();
        covered += ch.get_length();
    }
    if (covered != n) abort();

    // First half as text, second half as a pattern list.
    int half = n / 2;
    stringmatch<char>::match(p, half, p + half, n - half, (data[0] & 1) != 0);
    zor_str_match_list(p, half, p + half, n - half, (data[0] & 2) != 0, (data[0] & 4) != 0);
    return 0;
}
