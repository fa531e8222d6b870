// The one line breaker under the text and the text box: a table of unit
// runs under each one's rules, with where every unit goes, the lines it
// ends, and where the breaker stands after the run.
#include <gtest/gtest.h>

#include <cstdio>
#include <sstream>
#include <string>

#include "engine/graphics/zor_line_breaker.h"

namespace {

zor_line_rules text_rules() {
    zor_line_rules r;
    r.width = 10;
    r.padding = 1;
    return r;
}

zor_line_rules box_rules() {
    zor_line_rules r;
    r.width = 10;
    r.empty_line_height = 5;
    r.fits_at_edge = true;
    r.break_at_line_end = true;
    return r;
}

// Runs "WxH" units ("/WxH" a line break, "@T" resumes after a break at top
// T) and writes each place "x,y", followed by "w" (wrapped) or "b" (a line
// break) and the ended line's "WxH", then "| x,top,height" of the end.
std::string run(const zor_line_rules& rules, const std::string& units) {
    zor_line_breaker b(rules);
    std::istringstream in(units);
    std::string unit, out;
    char buf[96];
    while (in >> unit) {
        if (unit[0] == '@') {
            b.resume_after_break(std::stof(unit.substr(1)));
            continue;
        }
        const bool is_break = unit[0] == '/';
        const std::string size = unit.substr(is_break ? 1 : 0);
        const float w = std::stof(size.substr(0, size.find('x'))), h = std::stof(size.substr(size.find('x') + 1));
        const zor_line_step s = b.place(w, h, is_break);
        std::snprintf(buf, sizeof buf, "%g,%g", s.x, s.y);
        out += buf;
        if (s.ended) {
            std::snprintf(buf, sizeof buf, "%s%gx%g", s.wrapped ? "w" : "b", s.ended_width, s.ended_height);
            out += buf;
        }
        out += " ";
    }
    std::snprintf(buf, sizeof buf, "| %g,%g,%g", b.x(), b.line_top(), b.line_height());
    return out + buf;
}

TEST(LineBreaker, EachRuleOfTextAndTextBox) {
    const struct {
        const char* name;
        zor_line_rules rules;
        const char* units;
        const char* expected;
    } cases[] = {
        // A unit reaching the width exactly wraps in text, stays in a text box.
        {"text, unit at the edge", text_rules(), "4x3 6x2 2x4", "0,0 0,4w4x3 6,4 | 8,4,4"},
        {"box, unit at the edge", box_rules(), "4x3 6x2 2x4", "0,0 4,0 0,3w10x3 | 2,3,4"},
        // Text puts a line break at the next line's start, after the padding,
        // and an empty line is 0 tall; a text box puts it at its line's end,
        // and an empty line is a font line tall.
        {"text, line breaks", text_rules(), "4x3 /0x0 2x2 /0x0 /0x0",
         "0,0 0,4b4x3 0,4 0,7b2x2 0,8b0x0 | 0,8,0"},
        {"box, line breaks", box_rules(), "4x3 /0x5 2x2 /0x5 /0x5", "0,0 4,0b4x5 0,5 2,5b2x5 0,10b0x5 | 0,15,5"},
        // A unit wider than the lines begins a line even on an empty one.
        {"text, too wide", text_rules(), "12x2 3x1", "0,1w0x0 0,4w12x2 | 3,4,1"},
        {"box, too wide", box_rules(), "12x2 3x1", "0,0w0x0 0,2w12x2 | 3,2,1"},
        // Resuming after a break: the line starts a font line tall.
        {"box, resumed", box_rules(), "@20 3x1", "0,20 | 3,20,5"},
    };
    for (const auto& c : cases) EXPECT_EQ(run(c.rules, c.units), c.expected) << c.name;
}

}  // namespace
