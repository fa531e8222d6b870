/*
 * Splits UTF-8 text into units. next() skips carriage returns, returns a line feed alone, decodes
 * one sequence of up to six bytes from its lead byte, then takes in any combining marks that
 * follow and sets the unit's kind. A bad lead byte moves the cursor one byte on; a cut-off
 * sequence takes the rest of the input. The cursor keeps only two pointers into the caller's text,
 * so that text must outlive it.
 */
#include "engine/graphics/zor_textual_cursor.h"

namespace {

// Only the high bit of bytes 1 to n-1 is tested, so any byte of 0x80 or above counts as a
// continuation here.
bool complete(const uint8_t* p, const uint8_t* end, int n) {
    if (end - p < n) return false;
    for (int i = 1; i < n; ++i)
        if ((p[i] & 0x80) == 0) return false;
    return true;
}

// A complete combining mark at p: its length, else 0.
int combining_at(const uint8_t* p, const uint8_t* end) {
    if (p >= end) return 0;
    if (complete(p, end, 2) && (p[0] & 0xE0) == 0xC0) {
        const uint32_t cp = (uint32_t(p[0] & 0x1F) << 6) | (p[1] & 0x3F);
        // For example, 0xCC 0x81 decodes to 0x301, a mark two bytes long.
        if (cp >= 0x300 && cp <= 0x36F) return 2;
        return 0;
    }
    if (complete(p, end, 3) && (p[0] & 0xF0) == 0xE0) {
        const uint32_t cp = (uint32_t(p[0] & 0x0F) << 12) | (uint32_t(p[1] & 0x3F) << 6) | (p[2] & 0x3F);
        if ((cp >= 0x1DC0 && cp <= 0x1DFF) || (cp >= 0x20D0 && cp <= 0x20FF) || (cp >= 0xFE20 && cp <= 0xFE2F))
            return 3;
    }
    return 0;
}

}  // namespace

zor_utf8_cursor::zor_utf8_cursor(const zorcstringref& text)
    : mp(reinterpret_cast<const uint8_t*>(text.get_data())),
      mend(reinterpret_cast<const uint8_t*>(text.get_data()) + (text.get_data() ? text.get_length() : 0)) {}

zor_textual_char zor_utf8_cursor::next() {
    zor_textual_char c;
    while (mp < mend && *mp == 0x0D) ++mp;
    if (mp >= mend) return c;
    const uint8_t* start = mp;
    const uint8_t b = *mp;
    if (b == 0x0A) {
        ++mp;
        c.text = zorcstring("\n");
        c.code = 0x0A;
        c.kind = 4;
        return c;
    }
    int len = 0;
    if (b < 0x80) len = 1;
    else if (b >= 0xC0 && b <= 0xDF) len = 2;
    else if (b >= 0xE0 && b <= 0xEF) len = 3;
    else if (b >= 0xF0 && b <= 0xF7) len = 4;
    else if (b >= 0xF8 && b <= 0xFB) len = 5;
    else if (b >= 0xFC && b <= 0xFD) len = 6;
    if (len == 0) {
        // A stray continuation byte is a unit of its own; 0xFE and 0xFF an
        // empty one. Either way the cursor moves one byte on.
        ++mp;
        c.kind = -1;
        c.code = b;
        if (b <= 0xBF) c.text = zorcstring(reinterpret_cast<const char*>(start), 1);
        return c;
    }
    if (len > 1 && !complete(mp, mend, len)) {
        // The rest of the input is one invalid unit.
        c.kind = -1;
        c.code = b;
        c.text = zorcstring(zorcstringref(reinterpret_cast<const char*>(start), int(mend - start)));
        mp = mend;
        return c;
    }
    // The mask keeps the lead byte's payload bits: for len 3, 0x7F >> 3 = 0x0F keeps four bits.
    uint32_t cp = len == 1 ? b : (b & (0x7F >> len));
    for (int i = 1; i < len; ++i) cp = (cp << 6) | (mp[i] & 0x3F);
    mp += len;
    bool marked = false;
    for (int m; (m = combining_at(mp, mend)) > 0;) {
        mp += m;
        marked = true;
    }
    c.code = static_cast<int32_t>(cp);
    c.text = zorcstring(zorcstringref(reinterpret_cast<const char*>(start), int(mp - start)));
    // Marks come first: a space followed by a combining mark is kind 2, not 3.
    c.kind = marked ? 2 : cp == 0x09 ? 5 : cp == 0x20 ? 3 : cp == 0x0A ? 4 : 1;
    return c;
}
