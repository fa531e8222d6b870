// The text box model under arbitrary edits: typed bytes of any kind (cut-off
// and invalid UTF-8, carriage returns, 0xFE and 0xFF), deletions, caret
// moves by index and by point, maximum lengths and layout switches. After
// every step the lines cover the units in order and the caret stands on a
// line of the model. Glyphs come from the real font implementation; GL is
// stubbed.
#include <cstddef>
#include <cstdint>

#include "anim_fuzz_kit.h"
#include "engine/graphics/zor_font.h"
#include "engine/scene/zor_drawable_textbox.h"
#include "shell/zor_font_implement_ios.h"

namespace {

void check(zor_drawable_textbox_chars& m) {
    int next = 0;
    for (int i = 0; i < m.get_line_count(); ++i) {
        const zor_drawable_textbox_chars::line* l = m.get_line(i);
        if (l->first != next || l->count < 0) __builtin_trap();
        next += l->count;
    }
    if (next != m.get_unit_count() || m.get_line_count() < 1) __builtin_trap();
    const int caret = m.get_caret_index();
    if (caret < 0 || caret > m.get_unit_count()) __builtin_trap();
    (void)m.get_text();
}

}  // namespace

// fontconfig keeps its configuration for the life of the process.
extern "C" const char* __lsan_default_suppressions() { return "leak:libfontconfig.so\n"; }

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    static zor_font_implement_ios* fonts = [] {
        anim_fuzz::stub_gl();
        auto* f = new zor_font_implement_ios();
        zor_font::setup(f);
        return f;
    }();
    static const zor_font font = zor_font::get_font("DejaVu Sans Mono", 12);
    (void)fonts;
    if (size < 2) return 0;
    const bool multiline = data[0] & 1, password = data[0] & 2;
    const float width = float(data[1]);
    zor_drawable_textbox_chars m("", multiline, 0, password, zor_size{width, 60, 0}, font, 0xff000000u);
    size_t i = 2;
    int steps = 0;
    while (i < size && steps++ < 200) {
        const uint8_t op = data[i++];
        const uint8_t arg = i < size ? data[i] : 0;
        switch (op % 9) {
        case 0: {
            const size_t n = arg % 16;
            ++i;
            const size_t take = n < size - i ? n : size - i;
            m.insert_text(zorcstringref(reinterpret_cast<const char*>(data + i), int(take)));
            i += take;
            break;
        }
        case 1: m.delete_backward(); break;
        case 2: m.delete_range(int(arg) - 8, int(arg % 7) - 1), ++i; break;
        case 3: m.set_caret_index(int(arg) - 4), ++i; break;
        case 4: m.set_caret_from_point(float(arg), float(arg % 61)), ++i; break;
        case 5: m.set_max_length(int(arg % 12) - 2), ++i; break;
        case 6: m.set_multiline(arg & 1), m.set_password(arg & 2), ++i; break;
        case 7: m.set_area_size(zor_size{float(arg), 40, 0}), ++i; break;
        default: m.delete_line(); m.move_caret_to_end(); break;
        }
        check(m);
    }
    return 0;
}
