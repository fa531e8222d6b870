// The one line breaker of the engine: places units of text (a character
// with its marks, or a line break) one after another in lines of a given
// width, a unit that does not fit beginning the next line. Text (the
// textual object) and the text box lay their lines out with it, each with
// its own rules:
//
//                      text                         text box
//   fits_at_edge       no: a unit reaching the      yes: a unit may end
//                      width exactly wraps          exactly at the width
//   break_at_line_end  no: a line break stands at   yes: it stands at the end
//                      the start of the next line   of the line it ends
//   padding            the style's line padding     0
//   empty_line_height  0                            the font's line height
//
// A unit wider than the lines begins a line of its own, even on a line that
// holds nothing yet (the line before it is left empty).
#pragma once

struct zor_line_rules {
    float width = 0;              // the lines' width
    float padding = 0;            // space from a line's bottom to the next line's top
    float empty_line_height = 0;  // a line's height before its first unit (after a line break)
    bool fits_at_edge = false;    // a unit ending exactly at `width` stays on its line
    bool break_at_line_end = false;  // a line break is placed where its line ends, not where the next begins
};

// Where a unit goes, and the line it ended if it ended one.
struct zor_line_step {
    float x = 0, y = 0;      // the unit's place (y: its line's top)
    bool wrapped = false;    // the unit did not fit: it begins a new line
    bool ended = false;      // a line ended here: before the unit (wrapped) or with it (a line break)
    float ended_width = 0;   // the ended line's width and height
    float ended_height = 0;
};

class zor_line_breaker {
public:
    // Starts at the top of the first line, whose height is 0 until a unit.
    explicit zor_line_breaker(const zor_line_rules& rules) : mrules(rules) {}

    // Starts again at a line after a line break, whose top is `top`.
    void resume_after_break(float top);

    // Places the next unit, `width` x `height`, a line break when `is_break`.
    zor_line_step place(float width, float height, bool is_break);

    // Where the next unit would go on the current line, and that line's top
    // and height so far.
    float x() const { return mx; }
    float line_top() const { return mtop; }
    float line_height() const { return mheight; }

private:
    zor_line_rules mrules;
    float mx = 0, mtop = 0, mheight = 0;
};
