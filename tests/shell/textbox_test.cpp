// Text boxes: the content model laid out with a fixed-advance face (DejaVu
// Sans Mono through the real font implementation and glyph cache, on Mesa),
// so every expected position is a multiple of one advance A and one line
// height L; the reader; the blink wave; and the node with the real input
// dispatcher, the window's view (without a window) as the keyboard, and the
// root scene's touch routing and event records.
#include <gtest/gtest.h>

#include <cmath>
#include <string>
#include <vector>

#include "engine/core/zor_input_dispatcher.h"
#include "engine/core/zor_input_interface.h"
#include "engine/core/zor_ref.h"
#include "engine/graphics/zor_font.h"
#include "engine/graphics/zor_render_state.h"
#include "engine/scene/zor_drawable_scene.h"
#include "engine/scene/zor_drawable_textbox.h"
#include "gl_font_frame_test.h"
#include "scene_kit.h"
#include "testkit.h"
#include "shell/zor_font_implement_ios.h"
#include "shell/zor_glviewer_ios.h"
#include "shell/zor_input_implement_ios.h"

#include <functional>
#include <memory>

namespace {

// Builds the std::string from the pointer and the stored length, so the bytes are taken as
// counted, and a null data pointer gives an empty string instead of a crash.
std::string str(const zorcstring& s) { return std::string(s.get_data() ? s.get_data() : "", size_t(s.get_length())); }

// The character model on its own, without the node, the dispatcher or a scene; most tests below
// use only this.
typedef zor_drawable_textbox_chars model;

// Every layout expectation is written in advances A and line heights L, which SetUp measures from
// the face once per test.
class TextBox : public vtest::gl_font_frame_test {
protected:
    void SetUp() override {
        // The base fixture's setup runs first, so what it prepares is in place before the font and
        // the probe model are made.
        gl_font_frame_test::SetUp();
        mono = zor_font::get_font("DejaVu Sans Mono", 20);
        ASSERT_TRUE(mono.is_valid());
        // A one-character single-line model in a roomy 100 x 100 area; the width of its only unit
        // is the advance A that every expected x below is scaled by.
        model probe("a", false, 0, false, zor_size{100, 100, 0}, mono, 0xff000000u);
        ASSERT_EQ(probe.get_unit_count(), 1);
        A = probe.get_unit(0)->size.w;
        L = mono.get_line_height();
        // These floors make a zero or tiny measure fail here, instead of letting the row tables
        // pass trivially when every expected position is a multiple of zero.
        ASSERT_GT(A, 4.0f);
        ASSERT_GT(L, 10.0f);
    }
    // A model of `per_line` advances' width (plus half an advance) and `lines` line heights.
    model* make(const char* text, bool multiline, float per_line = 5, float lines = 10, int max = 0) {
        // The half-advance of slack keeps float rounding off the wrap edge: with per_line 5 the
        // area is 5.5 A, so five units fit and a sixth wraps.
        return new model(text, multiline, max, false, zor_size{per_line * A + A / 2, lines * L, 0}, mono,
                         0xff000000u);
    }

    // Fetched in SetUp and used by make and by the tests that build models directly.
    zor_font mono;
    float A = 0, L = 0;
};

// Writes each line as first+count, separated by spaces; eight units at five per line give "0+5
// 5+3".
std::string lines_of(model& m) {
    std::string out;
    for (int i = 0; i < m.get_line_count(); ++i) {
        const model::line* l = m.get_line(i);
        out += (i ? " " : "") + std::to_string(l->first) + "+" + std::to_string(l->count);
    }
    return out;
}

// ---- layout ----------------------------------------------------------------------------------------

TEST_F(TextBox, EveryCharacterOfTheFaceHasTheSameAdvance) {
    std::unique_ptr<model> m(make("iWm.", false, 20));
    for (int i = 0; i < m->get_unit_count(); ++i) EXPECT_FLOAT_EQ(m->get_unit(i)->size.w, A) << i;
}

// Each row gives the expected lines, then the width and top of the last line, in units of A and L.
TEST_F(TextBox, LinesWrapBreakAndMeasure) {
    struct row {
        const char* text;
        bool multiline;
        const char* lines;
        float last_width;  // in advances
        float last_top;    // in line heights
    } rows[] = {
        {"abcdefgh", true, "0+5 5+3", 3, 1},
        {"ab\ncd", true, "0+3 3+2", 2, 1},
        {"ab\n", true, "0+3 3+0", 0, 1},
        {"abcde\nf", true, "0+6 6+1", 1, 1},
        {"", true, "0+0", 0, 0},
        {"", false, "0+0", 0, 0},
        {"ab\ncd", false, "0+5", 4, 0},
        // Spaces and tabs taken from a set text have their advance.
        {"a b", false, "0+3", 3, 0},
        {"a\tb", false, "0+3", 6, 0},
        {"a  b c", true, "0+5 5+1", 1, 1},
    };
    for (const row& r : rows) {
        std::unique_ptr<model> m(make(r.text, r.multiline));
        EXPECT_EQ(lines_of(*m), r.lines) << r.text;
        // get_line_count is at least one even for empty text, so index count - 1 is valid in every
        // row.
        const model::line* last = m->get_line(m->get_line_count() - 1);
        EXPECT_NEAR(last->rect.width, r.last_width * A, 0.01) << r.text;
        EXPECT_NEAR(last->rect.y, r.last_top * L, 0.01) << r.text;
        // The text reads back byte for byte, breaks included, even where a single-line layout
        // keeps them on one line.
        EXPECT_EQ(str(m->get_text()), std::string(r.text)) << r.text;
    }
    // A unit that ends exactly at the area's edge stays on its line.
    float five = 0;
    // The edge is built as a running sum of five unit widths instead of 5 * A, so the area equals
    // the fifth unit's right edge exactly; the fifth unit must stay and the sixth must wrap.
    for (int i = 0; i < 5; ++i) five += A;
    model edge("abcdef", true, 0, false, zor_size{five, 10 * L, 0}, mono, 0xff000000u);
    EXPECT_EQ(lines_of(edge), "0+5 5+1");
    // An empty text's one line is all zeros, but its caret is a line tall.
    std::unique_ptr<model> empty(make("", false));
    // The one line of an empty text has width, height and top of zero.
    const model::line* l = empty->get_line(0);
    EXPECT_EQ(l->rect.width + l->rect.height + l->rect.y, 0.0f);
    // The caret still gets a full line height and the fixed 3-pixel bar width, so it stays visible
    // in an empty box.
    EXPECT_NEAR(empty->get_caret_rect().height, L, 0.01);
    EXPECT_NEAR(empty->get_caret_rect().width, 3, 0.01);
}

TEST_F(TextBox, AUnitWiderThanTheAreaTakesALineOfItsOwn) {
    model m("ab", true, 0, false, zor_size{A / 2, 10 * L, 0}, mono, 0xff000000u);
    // Even the first unit leaves an empty line of width 0 and height 0.
    EXPECT_EQ(lines_of(m), "0+0 0+1 1+1");
    EXPECT_EQ(m.get_line(0)->rect.height, 0.0f);
}

// ---- caret <-> point and scrolling --------------------------------------------------------------

TEST_F(TextBox, CaretFromPointAndBack) {
    // Points are given in advances and line heights, and the model turns them into a caret index.
    struct row {
        const char* text;
        bool multiline;
        float x, y;  // in advances and line heights
        int index;
    } rows[] = {
        {"abcde", false, 0.4f, 0.5f, 0},
        {"abcde", false, 0.6f, 0.5f, 1},
        {"abcde", false, 2.6f, 0.5f, 3},
        {"abcde", false, 5.2f, 0.5f, 5},
        {"abc\nde", true, 5.2f, 0.5f, 3},   // right of a line ending in a break: before the break
        {"abc\nde", true, 5.2f, 1.5f, 6},   // right of the last line: after its last unit
        {"abc\nde", true, 1.4f, 1.5f, 5},
        {"abcd efgh", true, 5.2f, 0.5f, 0}, // right of a line ending in a space: column 0
        {"abc", true, 1.0f, 5.0f, 0},       // below every line: the caret stays
        {"abc", false, -1.0f, 0.5f, 0},     // outside the area: nothing
    };
    // A click snaps to the nearer unit edge: 0.4 A gives index 0 and 0.6 A gives 1. Right of a
    // line ending in a break, the caret goes before the break (3). Right of the last line it goes
    // after its last unit (6). A point below every line, or left of the area, leaves the caret at
    // its starting index 0.
    for (const row& r : rows) {
        std::unique_ptr<model> m(make(r.text, r.multiline));
        m->set_caret_from_point(r.x * A, r.y * L);
        EXPECT_EQ(m->get_caret_index(), r.index) << r.text << " at " << r.x << "," << r.y;
        // The caret bar stands at the unit's left edge (or the line's end).
        const zor_rect bar = m->get_caret_rect();
        // The bar is 3 wide wherever the caret lands.
        EXPECT_NEAR(bar.width, 3, 0.01);
        // Setting the index the point produced must give that same index back.
        m->set_caret_index(r.index);
        EXPECT_EQ(m->get_caret_index(), r.index) << r.text;
    }
}

TEST_F(TextBox, ScrollKeepsTheCaretInView) {
    // Ten units in an area 5.5 A wide, so the text can't all be seen at once.
    std::unique_ptr<model> m(make("abcdefghij", false));  // area 5.5 A
    const float area = 5.5f * A;
    struct step {
        int index;
        float scroll;  // expected scroll x
    } steps[] = {{10, area - 10 * A}, {0, 0}, {8, area - 8 * A}, {9, area - 9 * A}, {2, -2 * A}};
    for (const step& s : steps) {
        m->set_caret_index(s.index);
        EXPECT_NEAR(m->get_scroll_x(), s.scroll, 0.01) << s.index;
        EXPECT_NEAR(m->get_caret_rect().x, s.index * A + s.scroll, 0.01) << s.index;
    }
    // Four lines in an area 2.5 L tall. Caret 7 is after "d" on the last line, whose bottom is 4
    // L, so the scroll is 2.5 L - 4 L = -1.5 L and that line's bottom meets the area's bottom.
    std::unique_ptr<model> ml(make("a\nb\nc\nd", true, 5, 2.5f));
    ml->set_caret_index(7);
    EXPECT_NEAR(ml->get_scroll_y(), 2.5f * L - 4 * L, 0.01);
    ml->set_caret_index(0);
    // Going back to index 0 scrolls both axes back to the start.
    EXPECT_NEAR(ml->get_scroll_y(), 0, 0.01);
    EXPECT_NEAR(ml->get_scroll_x(), 0, 0.01);
}

TEST_F(TextBox, TheCaretStaysOnALineAfterEveryLayoutChange) {
    std::unique_ptr<model> m(make("abcdefgh", true));
    m->set_caret_index(8);
    ASSERT_EQ(m->get_caret_line(), 1);
    // Going single-line leaves one line, so the caret line must fall back to 0 while the index
    // stays 8.
    m->set_multiline(false);
    EXPECT_EQ(m->get_caret_line(), 0);
    EXPECT_EQ(m->get_caret_index(), 8);
    m->set_multiline(true);
    // At 20 A the eight units fit on one line again.
    m->set_area_size(zor_size{20 * A, 10 * L, 0});
    EXPECT_EQ(m->get_line_count(), 1);
    EXPECT_EQ(m->get_caret_index(), 8);
    std::unique_ptr<model> two(make("ab\ncd", true));
    two->set_caret_index(5);
    // With the caret at the end of line "3+2", deleting that line leaves "ab\n" and clamps the
    // caret to 3, the new end. The caret line must still be within the line count.
    two->delete_line();
    EXPECT_EQ(str(two->get_text()), "ab\n");
    EXPECT_EQ(two->get_caret_index(), 3);
    EXPECT_GE(two->get_caret_line(), 0);
    EXPECT_LT(two->get_caret_line(), two->get_line_count());
}

// ---- editing ------------------------------------------------------------------------------------

TEST_F(TextBox, InsertDeleteAndMaximumLength) {
    struct row {
        const char* name;
        const char* text;
        bool multiline;
        int max;
        int caret;
        // Each row's edit runs after the caret is set to `caret`. The row then checks the text,
        // the caret, and that the lines still cover every unit.
        std::function<void(model&)> edit;
        const char* after;
        int caret_after;
    } rows[] = {
        {"max 3 with 2 takes one", "ab", false, 3, 2, [](model& m) { m.insert_text("xyz"); }, "abx", 3},
        {"max 3 with 3 takes none", "abc", false, 3, 3, [](model& m) { m.insert_text("x"); }, "abc", 3},
        {"insert in the middle", "ad", false, 0, 1, [](model& m) { m.insert_text("bc"); }, "abcd", 3},
        {"single line stops at the break", "a", false, 0, 1, [](model& m) { m.insert_text("xy\nz"); }, "axy", 3},
        {"single line leading break", "a", false, 0, 1, [](model& m) { m.insert_text("\nz"); }, "a", 1},
        {"CR LF in multi-line", "a", true, 0, 1, [](model& m) { m.insert_text("\r\nq"); }, "a\nq", 3},
        {"trailing CRs add nothing", "a", true, 0, 1, [](model& m) { m.insert_text("b\r\r"); }, "ab", 2},
        {"combining mark stays with its letter", "", false, 0, 0, [](model& m) { m.insert_text("e\xCC\x81x"); },
         "e\xCC\x81x", 2},
        {"delete range clipped", "abcd", false, 0, 0, [](model& m) { m.delete_range(1, 10); }, "a", 1},
        {"delete range outside", "abcd", false, 0, 0, [](model& m) { m.delete_range(4, 1); }, "abcd", 0},
        {"delete range negative", "abcd", false, 0, 2, [](model& m) { m.delete_range(-1, 2); }, "abcd", 2},
        {"backspace", "abcd", false, 0, 2, [](model& m) { m.delete_backward(); }, "acd", 1},
        {"backspace at 0", "abcd", false, 0, 0, [](model& m) { m.delete_backward(); }, "abcd", 0},
        {"max length 0 is no limit", "abc", false, 0, 3, [](model& m) { m.set_max_length(0); }, "abc", 3},
        {"max length cuts from the end", "abcdef", false, 0, 6, [](model& m) { m.set_max_length(2); }, "ab", 0},
        {"negative max length keeps all", "abc", false, 2, 0,
         [](model& m) { m.set_max_length(-1); m.insert_text("xy"); }, "xyab", 2},
        {"set text moves the caret to 0", "abc", false, 0, 3, [](model& m) { m.set_text("xyz"); }, "xyz", 0},
        {"move to end", "ab\ncd", true, 0, 0, [](model& m) { m.move_caret_to_end(); }, "ab\ncd", 5},
    };
    for (const row& r : rows) {
        // A 20 A area, so only breaks start new lines, and the row's max length is passed to the
        // constructor.
        std::unique_ptr<model> m(make(r.text, r.multiline, 20, 10, r.max));
        // The caret is placed first, because insert_text and delete_backward act at the caret.
        m->set_caret_index(r.caret);
        r.edit(*m);
        // Worked rows: with max 3, "ab" plus "xyz" keeps only "x". A single-line box drops
        // everything from a break on, so "xy\nz" adds "xy". "\r\n" turns into one break. A max of
        // 2 cuts "abc" to "ab" at construction; max -1 then lifts the limit, so "xy" inserted at 0
        // gives "xyab" with the caret at 2.
        EXPECT_EQ(str(m->get_text()), std::string(r.after)) << r.name;
        EXPECT_EQ(m->get_caret_index(), r.caret_after) << r.name;
        // The lines cover the units exactly, in order.
        int next = 0;
        for (int i = 0; i < m->get_line_count(); ++i) {
            EXPECT_EQ(m->get_line(i)->first, next) << r.name;
            next += m->get_line(i)->count;
        }
        EXPECT_EQ(next, m->get_unit_count()) << r.name;
    }
}

TEST_F(TextBox, PasswordShowsStarsAndBreaksStayBreaks) {
    std::unique_ptr<model> m(make("a b\nc", true));
    // The face's own glyph texture for "a", to compare against once password mode is on.
    zor_texture2d* own = m->get_unit(0)->glyph.get_texture2d();
    m->set_password(true);
    zor_texture2d* star = m->get_unit(0)->glyph.get_texture2d();
    // In password mode every visible unit, the space included, shares one star texture, while the
    // break (unit 3) has none.
    EXPECT_NE(star, own);
    EXPECT_EQ(m->get_unit(1)->glyph.get_texture2d(), star);  // the space too
    EXPECT_EQ(m->get_unit(3)->glyph.get_texture2d(), nullptr);
    // Stars keep the same lines as the plain text, "0+4 4+1", because the break still splits them.
    EXPECT_EQ(lines_of(*m), "0+4 4+1");
    m->set_password(false);
    // Each unit has its own glyph back (the cache may make it anew).
    EXPECT_NE(m->get_unit(0)->glyph.get_texture2d(), nullptr);
    // After leaving password mode, each unit is off the star again; its texture need not be the
    // same object as before.
    EXPECT_NE(m->get_unit(0)->glyph.get_texture2d(), star);
    EXPECT_NE(m->get_unit(1)->glyph.get_texture2d(), star);
    EXPECT_EQ(str(m->get_text()), "a b\nc");
}

TEST_F(TextBox, EditsLayOutAsAFreshModelWould) {
    // Typing relays out only the lines an edit changes; after each edit the
    // lines and every unit's place equal those of a model made from the text.
    std::unique_ptr<model> m(make("ab cdefg hij\nklm\n\nnopqrstuvw xyz\nend", true, 6));
    // A fixed seed makes the 120 edits the same on every run, so a failing step can be replayed.
    unsigned seed = 7;
    auto next = [&seed](int n) {
        // A linear congruential step. Shifting off the low 8 bits and reducing modulo n gives a
        // value in 0..n-1.
        seed = seed * 1103515245u + 12345u;
        return int((seed >> 8) % unsigned(n));
    };
    const char* pieces[] = {"x", "\n", "yy z", "\nq\n", "longerword"};
    for (int step = 0; step < 120; ++step) {
        const int n = m->get_unit_count();
        // The caret can be put anywhere from 0 to the unit count, end included.
        m->set_caret_index(next(n + 1));
        switch (next(3)) {
        case 0: m->insert_text(pieces[next(5)]); break;
        case 1: m->delete_backward(); break;
        // Starts run up to n and lengths from 0 to 3, so ranges that run past the end or are empty
        // are exercised too.
        default: m->delete_range(next(n + 1), next(4)); break;
        }
        const std::string text = str(m->get_text());
        // A model built from scratch on the same text and width is the reference the edited model
        // must match.
        std::unique_ptr<model> fresh(make(text.c_str(), true, 6));
        ASSERT_EQ(lines_of(*m), lines_of(*fresh)) << step << ": " << text;
        for (int i = 0; i < m->get_line_count(); ++i) {
            ASSERT_NEAR(m->get_line(i)->rect.y, fresh->get_line(i)->rect.y, 0.01) << step;
            ASSERT_NEAR(m->get_line(i)->rect.width, fresh->get_line(i)->rect.width, 0.01) << step;
            ASSERT_NEAR(m->get_line(i)->rect.height, fresh->get_line(i)->rect.height, 0.01) << step;
        }
        for (int i = 0; i < m->get_unit_count(); ++i) {
            ASSERT_NEAR(m->get_unit(i)->position.x, fresh->get_unit(i)->position.x, 0.01) << step << " " << i;
            ASSERT_NEAR(m->get_unit(i)->position.y, fresh->get_unit(i)->position.y, 0.01) << step << " " << i;
            // The quad's corner is checked as well as the position, so vertex data that was not
            // moved with its unit still fails.
            ASSERT_NEAR(m->get_unit(i)->quad[2].y, fresh->get_unit(i)->quad[2].y, 0.01) << step << " " << i;
        }
    }
}

// ---- the reader ---------------------------------------------------------------------------------

TEST(TextBoxReader, SplitsTypedText) {
    struct row {
        const char* name;
        std::string text;
        std::vector<std::string> units;
    } rows[] = {
        {"CR runs skipped", "a\r\r\nb", {"a", "\n", "b"}},
        {"combining marks", "e\xCC\x81\xCC\x88x", {"e\xCC\x81\xCC\x88", "x"}},
        {"cut-off UTF-8", "ab\xE4\xB8", {"a", "b", "\xE4\xB8"}},
        {"bad continuation", "a\xC3(b", {"a", "\xC3(b"}},
        {"byte 0xFE ends", "a\xFE" "b", {"a"}},
        {"byte 0xFF ends", "\xFFz", {}},
        {"only CRs", "\r\r", {}},
        {"four-byte", "\xF0\x9F\x98\x80!", {"\xF0\x9F\x98\x80", "!"}},
        {"variation selector", "\xE2\x9D\xA4\xEF\xB8\x8F", {"\xE2\x9D\xA4\xEF\xB8\x8F"}},
    };
    for (const row& r : rows) {
        // The reader walks the bytes and returns one unit per call, a character together with any
        // marks that follow it.
        zor_drawable_textbox_reader reader(zorcstringref(r.text.data(), int(r.text.size())));
        std::vector<std::string> got;
        // A zero-length unit ends the loop, so "only CRs" yields nothing. Per the rows, CR bytes
        // are skipped, a cut-off sequence at the end comes back as one last unit, a bad
        // continuation takes the rest of the text as one unit, and bytes 0xFE or 0xFF stop
        // reading.
        for (zorcstringref u = reader.read(); u.get_length() > 0; u = reader.read())
            got.emplace_back(u.get_data(), size_t(u.get_length()));
        EXPECT_EQ(got, r.units) << r.name;
    }
}

TEST(TextBoxBlink, TriangleWave) {
    // A default model starts with the caret fully visible.
    model m;
    EXPECT_FLOAT_EQ(m.get_caret_alpha(), 1.0f);
    const struct {
        float dt;
        float alpha;
    } steps[] = {{0.25f, 0.5f}, {0.25f, 0.0f}, {0.25f, 0.5f}, {0.25f, 1.0f}, {0.5f, 0.0f}, {-1.0f, 0.0f}, {NAN, 0.0f}};
    for (const auto& s : steps) {
        m.tick(s.dt);
        EXPECT_NEAR(m.get_caret_alpha(), s.alpha, 1e-5) << s.dt;
    }
}

// ---- events -------------------------------------------------------------------------------------

TEST(TextBoxEvents, ToStringCloneAndEquality) {
    zor_event_textbox_active active;
    zor_event_textbox_closed closed;
    zor_event_textbox_affirm affirm("hi there");
    zor_event_textbox_affirm secret("pässword", true);
    EXPECT_EQ(str(active.to_string()), "zor_event_textbox_active");
    EXPECT_EQ(str(closed.to_string()), "zor_event_textbox_closed");
    EXPECT_EQ(str(affirm.to_string()), "zor.event.textbox.affirm { str:hi there}");
    // The password flag masks the text in to_string with one star per character: "pässword" has
    // eight characters, though the ä takes two bytes. The str field keeps the real text.
    EXPECT_EQ(str(secret.to_string()), "zor.event.textbox.affirm { str:********}");
    EXPECT_EQ(str(secret.str), "pässword");
    for (zor_event* e : std::vector<zor_event*>{&active, &closed, &affirm, &secret}) {
        e->set_consumed(true);
        // zor_hold takes ownership of the clone, so it is released when hold_c goes out of scope.
        zor_event* c = e->clone();
        const auto hold_c = zor_hold(c);
        EXPECT_STREQ(c->get_class_name(), e->get_class_name());
        EXPECT_EQ(str(c->to_string()), str(e->to_string()));
        // A clone starts unconsumed even when its source was consumed.
        EXPECT_FALSE(c->is_consumed());
        // equals also compares the consumed flag, so the two match only after the source is reset.
        EXPECT_FALSE(c->equals(e));  // the consumed flags differ
        e->set_consumed(false);
        EXPECT_TRUE(c->equals(e));
    }
    EXPECT_FALSE(affirm.equals(&secret));
    EXPECT_FALSE(active.equals(&closed));
}

// ---- the node with the input dispatcher ---------------------------------------------------------

// A platform keyboard that refuses to show.
struct refusing_keyboard : zor_input_interface {
    int is_valid() override { return 1; }
    // show_keyboard returns -1 here, a refusal, while the other calls return 0.
    int show_keyboard() override { return -1; }
    int hide_keyboard() override { return 0; }
    int set_caret_index(int) override { return 0; }
    int reserved_input_op() override { return 0; }
    int set_max_length(int) override { return 0; }
};

class TextBoxNode : public TextBox {
protected:
    void SetUp() override {
        TextBox::SetUp();
        // With the logical size equal to the window size, touch coordinates below are plain
        // pixels.
        zor_render_set_logica_size(zor_size{960, 640, 0});
        zor_render_set_window_size(zor_size{960, 640, 0});
        scene = zor_drawable_scene::get_root_scene();
        scene->set_size(zor_size{960, 640, 0});
        input->set_input_interface(&keyboard);
        // The box's frame spans x 100 to 400 and y 100 to 150, with "ab" at the start; the taps
        // and pixel checks below are placed from these numbers.
        box = new zor_drawable_textbox("ab", false, 0, false, 0, zor_spot{100, 100, 0},
                                       zor_rect{0, 0, 0, 300, 50, 0}, 20, "DejaVu Sans Mono", 0xff000000u,
                                       0xffffffffu, 0xff888888u);
        // The extra reference keeps the box alive after remove_child, so its queued events can
        // still be delivered.
        hold_box.reset(box);
        scene->append_child(box);
        for (const char* t : {zor_event_type_textbox_active, zor_event_type_textbox_affirm,
                              zor_event_type_textbox_closed})
            vtest::listen(box, "box", t, false, &log, [this](zor_drawable_node*, zor_event* e) {
                if (auto* a = dynamic_cast<zor_event_textbox_affirm*>(e)) affirmed.push_back(a->str.get_data());
            });
    }
    void TearDown() override {
        // Flushing before and after the teardown steps delivers every event they raise. The count
        // must end at zero so no record carries into the next test.
        scene->flush_event_records();
        scene->clear_children();
        hold_box.reset();
        input->close_keyboard();
        input->set_input_interface(nullptr);
        scene->flush_event_records();
        EXPECT_EQ(scene->get_record_count(), 0);
    }
    // As the engine routes a touch: the dispatcher first while it has a
    // target, then the root scene.
    void touch(const char* type, int id, float x, float y) {
        zor_touch_event* e = new zor_touch_event(type, id, x, y);
        const auto hold_e = zor_hold(e);
        // While a box has the keyboard, the dispatcher sees each touch first. The scene then gets
        // it either way, as the engine routes it.
        if (input->has_target()) {
            if (std::string(type) == zor_event_type_touch_start) input->touch_start(e);
            else if (std::string(type) == zor_event_type_touch_moved) input->touch_moved(e);
            else if (std::string(type) == zor_event_type_touch_ended) input->touch_ended(e);
        }
        scene->on_event(e);
    }
    void tap(int id, float x, float y) {
        touch(zor_event_type_touch_start, id, x, y);
        touch(zor_event_type_touch_ended, id, x, y);
    }
    // The next frame: queued events reach the box's listeners.
    std::string next_frame() {
        // The log is cleared first, so the result holds only what this flush delivered, joined
        // with commas.
        log.clear();
        scene->flush_event_records();
        std::string out;
        for (const std::string& l : log) out += (out.empty() ? "" : ",") + l;
        return out;
    }

    zor_input_dispatcher* input = zor_input_dispatcher::get_instance();
    // A view with no window serves as the keyboard; keyboard_visible reports whether the box's
    // show or hide calls reached it.
    zor_glviewer_ios viewer{nullptr, nullptr};
    zor_input_implement_ios keyboard{&viewer};
    zor_drawable_scene* scene = nullptr;
    zor_drawable_textbox* box = nullptr;
    zor_ref<zor_drawable_textbox> hold_box;
    vtest::event_log log;
    std::vector<std::string> affirmed;
};

TEST_F(TextBoxNode, TapTypeAndReturn) {
    // The tap is inside the frame but past "ab", so the box opens with the caret at the end, index
    // 2.
    tap(1, 390, 125);  // right of the text: the caret goes to the end
    EXPECT_EQ(input->get_target(), static_cast<zor_input_delegate*>(box));
    EXPECT_TRUE(box->is_active());
    EXPECT_TRUE(viewer.keyboard_visible());
    EXPECT_EQ(next_frame(), "box:zor.event.type.textbox.active:target");
    EXPECT_EQ(box->get_model()->get_caret_index(), 2);
    // A second tap while active does not reopen; it moves the caret.
    tap(2, 100 + 4 + 0.4f * A, 125);
    EXPECT_EQ(next_frame(), "");
    EXPECT_EQ(box->get_model()->get_caret_index(), 0);
    input->insert_text("xy");
    EXPECT_EQ(str(box->get_text()), "xyab");
    input->delete_backward();
    EXPECT_EQ(str(box->get_text()), "xab");
    // "c" goes in at caret 1. The break ends single-line input, so "d" is dropped, and one affirm
    // and then one close follow, carrying "xcab".
    input->insert_text("c\nd");  // a return in a single-line box ends input
    EXPECT_FALSE(input->has_target());
    EXPECT_FALSE(box->is_active());
    EXPECT_FALSE(viewer.keyboard_visible());
    EXPECT_EQ(str(box->get_text()), "xcab");
    EXPECT_EQ(next_frame(), "box:zor.event.type.textbox.affirm:target,box:zor.event.type.textbox.closed:target");
    EXPECT_EQ(affirmed, std::vector<std::string>{"xcab"});
}

TEST_F(TextBoxNode, DragMovesTheCaretAndATapOutsideCloses) {
    tap(1, 390, 125);
    next_frame();
    // A drag that starts inside follows the finger.
    touch(zor_event_type_touch_start, 2, 104 + 0.2f * A, 125);
    EXPECT_EQ(box->get_model()->get_caret_index(), 0);
    touch(zor_event_type_touch_moved, 2, 104 + 1.8f * A, 125);
    EXPECT_EQ(box->get_model()->get_caret_index(), 2);
    // A touch that began inside the box keeps input open wherever it ends.
    touch(zor_event_type_touch_ended, 2, 600, 400);  // ends outside, started inside: input goes on
    EXPECT_TRUE(box->is_active());
    // One that starts outside does not move it.
    touch(zor_event_type_touch_start, 3, 50, 50);
    touch(zor_event_type_touch_moved, 3, 104 + 0.2f * A, 125);
    EXPECT_EQ(box->get_model()->get_caret_index(), 2);
    touch(zor_event_type_touch_ended, 3, 104 + 0.2f * A, 125);  // ends inside: input goes on
    EXPECT_TRUE(box->is_active());
    EXPECT_EQ(next_frame(), "");
    // Only a touch that both starts and ends outside ends input; the affirm carries the unchanged
    // "ab".
    tap(4, 50, 50);  // starts and ends outside: input ends
    EXPECT_FALSE(box->is_active());
    EXPECT_FALSE(input->has_target());
    EXPECT_EQ(next_frame(), "box:zor.event.type.textbox.affirm:target,box:zor.event.type.textbox.closed:target");
    EXPECT_EQ(affirmed, std::vector<std::string>{"ab"});
}

TEST_F(TextBoxNode, ARefusedKeyboardLeavesTheBoxInactive) {
    refusing_keyboard no;
    input->set_input_interface(&no);
    // With the keyboard refused, the tap leaves no target, no active box, the caret at 0 and no
    // events.
    tap(1, 390, 125);
    EXPECT_FALSE(box->is_active());
    EXPECT_FALSE(input->has_target());
    EXPECT_EQ(box->get_model()->get_caret_index(), 0);
    EXPECT_EQ(next_frame(), "");
    // The real keyboard is put back so TearDown closes the interface the fixture owns.
    input->set_input_interface(&keyboard);
}

TEST_F(TextBoxNode, ABoxAtAnotherDepthOpens) {
    // A depth of 5 must not keep a tap at the same x and y from opening the box.
    box->set_position(zor_spot{100, 100, 5});
    tap(1, 390, 125);
    EXPECT_TRUE(box->is_active());
}

TEST_F(TextBoxNode, ADestroyedBoxClosesOnlyItsOwnKeyboard) {
    auto* other = new zor_drawable_textbox();
    auto hold_other = zor_hold(other);
    tap(1, 390, 125);
    ASSERT_EQ(input->get_target(), static_cast<zor_input_delegate*>(box));
    // Destroying a box that is not the target leaves the focused box and its keyboard alone.
    hold_other.reset();  // not the target: the box keeps the keyboard
    EXPECT_EQ(input->get_target(), static_cast<zor_input_delegate*>(box));
    EXPECT_TRUE(viewer.keyboard_visible());
    // The focused box leaving the stage ends its input, with its events.
    next_frame();
    // Removing the focused box from the scene ends its input; hold_box keeps it alive, so the
    // affirm and close events still arrive.
    scene->remove_child(box);
    EXPECT_FALSE(input->has_target());
    EXPECT_EQ(next_frame(), "box:zor.event.type.textbox.affirm:target,box:zor.event.type.textbox.closed:target");
}

TEST_F(TextBoxNode, PasswordAffirmPrintsStars) {
    box->set_password(true);
    std::vector<std::string> texts;
    vtest::listen(box, "pw", zor_event_type_textbox_affirm, false, nullptr,
                  [&](zor_drawable_node*, zor_event* e) { texts.push_back(e->to_string().get_data()); });
    tap(1, 390, 125);
    input->insert_text("\n");
    next_frame();
    // to_string prints two stars for "ab", while the listener's str field still gets the real
    // text.
    EXPECT_EQ(texts, std::vector<std::string>{"zor.event.textbox.affirm { str:**}"});
    EXPECT_EQ(affirmed, std::vector<std::string>{"ab"});
}

TEST_F(TextBoxNode, DrawsItsFrameTextAndCaret) {
    tap(1, 390, 125);
    // The draw goes to the recorder first, so the order of draw calls can be checked before any
    // pixels are read.
    box->draw(&recorder, screen, zor_matrix4f::identity(), zor_rect{0, 0, 0, 960, 640, 0},
              zor_premultiply_color4f(), true, 1.0f);
    const std::vector<std::string> names = recorded();
    const std::vector<std::string> want = {"fillrect", "fillrect", "push_global_clip", "clear",
                                           "draw_alone_texture", "draw_alone_texture", "pop_clip",
                                           "draw_cache_texture", "fillrect"};
    EXPECT_EQ(names, want);
    frame();
    // Border grey at the frame's edge, white inside, black text pixels in the text area.
    EXPECT_EQ(gl->pixel(101, 101).r, 0x88);
    EXPECT_EQ(gl->pixel(390, 140).r, 0xff);
    int dark = 0;
    // Dark pixels are counted over one line height and two advances from the text's corner at
    // (104, 104), where "ab" is drawn.
    for (int y = 104; y < 104 + int(L); ++y)
        for (int x = 104; x < 104 + int(2 * A); ++x) dark += gl->pixel(x, y).r < 0x40;
    EXPECT_GT(dark, 10);
}

TEST(KeyboardShift, MovesTheViewByTheOverlapOnly) {
    struct row {
        float keyboard, rect_y, rect_h, shift, notice;
    } rows[] = {
        {0, 100, 50, 0, 490},       // no keyboard: room below the box
        {300, 100, 50, 0, 490},     // room left below
        {300, 500, 50, 210, 210},   // covered: moved up by the overlap
        {640, 0, 640, 640, 640},
    };
    for (const row& r : rows) {
        // Per the rows, the shift is how far the box's bottom reaches below the keyboard's top.
        // For the covered row the bottom is 500 + 50 = 550 and the keyboard's top is 640 - 300 =
        // 340, so the shift is 550 - 340 = 210. With no shift, notice is the room below the box,
        // 640 - 150 = 490; when the view is shifted it equals the shift.
        const zor_keyboard_shift k = zor_compute_keyboard_shift(640, r.rect_y, r.rect_h, 640, r.keyboard);
        EXPECT_FLOAT_EQ(k.shift, r.shift) << r.keyboard << " " << r.rect_y;
        EXPECT_FLOAT_EQ(k.notice, r.notice) << r.keyboard << " " << r.rect_y;
    }
}

}  // namespace
