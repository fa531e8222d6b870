// Text box editing: one character typed into the middle of a 5,000-character
// multi-line text box (the unit insert, its glyph from the cache and the
// relayout of every line) and taken out again with a backspace, against a
// std::u32string insert and erase of the same character each followed by a
// plain line split of the text (breaks and a wrap every 50 characters).
// Glyph uploads go to the stubbed GL table; the font is real.
#include <cstdio>
#include <string>
#include <vector>

#include "benchkit.h"
#include "engine/graphics/zor_font.h"
#include "engine/scene/zor_drawable_textbox.h"
#include "shell/zor_font_implement_ios.h"

namespace {

constexpr int k_chars = 5000;
constexpr int k_edits = 200;
constexpr size_t k_wrap = 50;

// Line starts of the text: after each break, and every k_wrap characters.
void split_lines(const std::u32string& text, std::vector<size_t>& starts) {
    starts.clear();
    starts.push_back(0);
    size_t run = 0;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == U'\n') {
            starts.push_back(i + 1);
            run = 0;
        } else if (++run > k_wrap) {
            starts.push_back(i);
            run = 1;
        }
    }
}

}  // namespace

int main() {
    vbench::stub_gl();
    zor_font_implement_ios fonts;
    if (zor_font::setup(&fonts) != 0) {
        std::printf("textbox: no font\n");
        return 1;
    }
    const zor_font font = zor_font::get_font("DejaVu Sans Mono", 16);
    if (!font.is_valid()) {
        std::printf("textbox: no face\n");
        return 1;
    }
    std::string text;
    for (int i = 0; text.size() < size_t(k_chars); ++i) text += (i % 80 == 79) ? '\n' : char('a' + i % 26);
    const float advance = font.measure_text("a").w;
    {
        zor_drawable_textbox_chars box(zorcstringref(text.c_str(), int(text.size())), true, 0, false,
                                       zor_size{advance * k_wrap + advance / 2, 400, 0}, font, 0xff000000u);
        const double ours = vbench::best_seconds([&] {
            for (int i = 0; i < k_edits; ++i) {
                box.set_caret_index(k_chars / 2);
                box.insert_text("x");
                box.delete_backward();
            }
        });
        if (box.get_unit_count() != k_chars || box.get_line_count() < k_chars / int(k_wrap)) {
            std::printf("textbox: the model lost its text (%d units, %d lines)\n", box.get_unit_count(),
                        box.get_line_count());
            return 1;
        }
        std::u32string peer_text(text.begin(), text.end());
        std::vector<size_t> starts;
        const double peer = vbench::best_seconds([&] {
            for (int i = 0; i < k_edits; ++i) {
                peer_text.insert(peer_text.begin() + k_chars / 2, U'x');
                split_lines(peer_text, starts);
                peer_text.erase(peer_text.begin() + k_chars / 2);
                split_lines(peer_text, starts);
                vbench::keep(starts.size());
            }
        });
        vbench::report("text box insert + backspace in 5,000 characters (relayout included)", ours, peer,
                       "std::u32string insert/erase + line split", 2.0 * k_edits, "edits");
    }
    zor_font::shutdown();
    return 0;
}
