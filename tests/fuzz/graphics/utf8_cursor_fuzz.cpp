// The text cursor over arbitrary bytes: it ends, every unit it returns is
// non-empty or an invalid lead byte, and the units never hold more bytes than
// the text has.
#include <cstddef>
#include <cstdint>

#include "engine/graphics/zor_textual_cursor.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size > 4096) return 0;
    zor_utf8_cursor cursor(zorcstringref(reinterpret_cast<const char*>(data), int(size)));
    size_t units = 0, bytes = 0;
    for (zor_textual_char c = cursor.next(); c.kind != 0; c = cursor.next()) {
        if (++units > size) __builtin_trap();  // every unit moves the cursor on
        bytes += size_t(c.text.get_length());
        if (bytes > size) __builtin_trap();
        if (c.text.get_length() == 0 && c.kind != -1) __builtin_trap();
    }
    return 0;
}
