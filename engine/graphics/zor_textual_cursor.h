// The text cursor: UTF-8 text walked unit by unit, a unit being a character
// with the combining marks that follow it. Rendered text objects lay out one
// quad per unit.
#pragma once

#include <cstdint>

#include "engine/core/zorcstring.h"

// One unit of text: a character with its combining marks.
struct zor_textual_char {
    zorcstring text;
    int32_t code = 0;
    // 0 end, 1 character, 2 character with combining marks, 3 space, 4 line
    // feed, 5 tab, -1 invalid sequence.
    int32_t kind = 0;
};

// Walks UTF-8 text unit by unit.
class zor_utf8_cursor {
public:
    explicit zor_utf8_cursor(const zorcstringref& text);
    zor_textual_char next();

private:
    const uint8_t* mp;
    const uint8_t* mend;
};
