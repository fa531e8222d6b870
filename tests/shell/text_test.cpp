// Text from fonts to pixels: the font implementation measured against
// FreeType itself, the font cache (shared pins, ageing on the engine's frame
// clock, nothing left after shutdown), styles, the layout of rendered text
// objects, the glyph texture cache, and text drawn on Mesa and read back.
// Fonts are pinned to tests/support/fonts.conf (DejaVu and WenQuanYi only).
#include <ft2build.h>
#include FT_FREETYPE_H
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "engine/app/zor_engine.h"
#include "engine/core/zor_file.h"
#include "engine/core/zor_input_dispatcher.h"
#include "engine/core/zor_ref.h"
#include "engine/graphics/zor_bitmap.h"
#include "engine/graphics/zor_font.h"
#include "engine/graphics/zor_glcommand_list.h"
#include "engine/graphics/zor_glyph_atlas.h"
#include "engine/graphics/zor_kept_quads.h"
#include "engine/graphics/zor_resident_quads.h"
#include "engine/graphics/zor_texture_chr.h"
#include "engine/graphics/zor_textual_object.h"
#include "engine/graphics/zor_textual_style.h"
#include "engine/scene/zor_drawable_textual.h"
#include "fake_platform.h"
#include "gl_font_frame_test.h"
#include "settable_clock.h"
#include "testkit.h"
#include "shell/zor_file_implement_ios.h"
#include "shell/zor_font_implement_ios.h"

namespace {

const char* const k_dejavu = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

// FreeType's own measurement: the sum of the hinted advances at `px` pixels
// per em, and the line height (ascender minus descender, rounded up).
struct ft_measure {
    float w = 0, h = 0;
};
ft_measure freetype_measure(const char* file, float px, const std::vector<uint32_t>& points) {
    ft_measure m;
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    if (FT_Init_FreeType(&lib) != 0) return m;
    if (FT_New_Face(lib, file, 0, &face) == 0) {
        FT_Set_Char_Size(face, 0, FT_F26Dot6(std::lround(px * 64)), 72, 72);
        long pen = 0;
        for (uint32_t cp : points)
            if (FT_Load_Char(face, cp, FT_LOAD_DEFAULT | FT_LOAD_NO_BITMAP) == 0) pen += face->glyph->advance.x;
        m.w = float(pen) / 64.0f;
        m.h = float((face->size->metrics.ascender - face->size->metrics.descender + 63) >> 6);
        FT_Done_Face(face);
    }
    FT_Done_FreeType(lib);
    return m;
}

std::vector<uint32_t> ascii(const std::string& s) { return std::vector<uint32_t>(s.begin(), s.end()); }

zor_textual_style style_of(const zor_font& f, uint32_t color = 0xFFFFFFFFu) {
    return zor_textual_style(f, color, false, 0, zor_spot{0, 0, 0}, 0, false, 0, 0, zor_size{0, 0, 0}, 0);
}

// Forwards the text object's texture draws into the frame being recorded.
class list_renderer : public vtest::fake_render_interface {
public:
    explicit list_renderer(zor_glcommand_list* l) : mlist(l) {}
    void draw_alone_texture(const zor_matrix4f& view, const zor_matrix4f& world, const zor_blend_func& blend,
                            const zor_vertices& vertices, const zor_vindices& indices, zor_texture2d* texture,
                            const zor_premultiply_color4f& mix, float alpha) override {
        mlist->append_draw_alone_texture(view, world, blend, vertices, indices, texture, mix, alpha);
    }
    void begin_keeping(zor_kept_quads* keep) override { mlist->begin_keeping(keep); }
    bool draw_kept(const zor_kept_quads& keep) override { return mlist->append_kept(keep); }
    zor_glcommand_list* mlist;
};

class Text : public vtest::gl_font_frame_test {
protected:
    void TearDown() override {
        // Every object a test made is gone with its holders, and with it its
        // cache entries (styles included).
        EXPECT_EQ(zor_textual_object::get_live_count(), 0);
        EXPECT_EQ(zor_textual_object::get_cache_text_count(), 0);
        EXPECT_EQ(zor_textual_object::get_cache_style_count(), 0);
    }
    zor_font dejavu(float size) { return zor_font::get_font("DejaVu Sans", size); }

};

// ---- the font implementation --------------------------------------------------------------

TEST_F(Text, SystemFaceMeasuresAsFreeTypeDoes) {
    ASSERT_TRUE(fonts->is_valid());
    for (float size : {12.0f, 32.0f, 64.0f}) {
        for (const std::string text : {"Hello, World", "vantrel 0123", "AVAWAY.", "i"}) {
            zor_font_pin* pin = fonts->create_font("DejaVu Sans", size);
            ASSERT_NE(pin, nullptr) << size;
            zor_size got;
            ASSERT_EQ(fonts->measure_text(pin, zorcstringref(text.c_str()), got), 0);
            const ft_measure want = freetype_measure(k_dejavu, size, ascii(text));
            EXPECT_FLOAT_EQ(got.w, want.w) << text << " at " << size;
            EXPECT_FLOAT_EQ(got.h, want.h) << text << " at " << size;
            fonts->release_font(pin);
        }
    }
}

TEST_F(Text, FaceNamesAndRegistrations) {
    EXPECT_EQ(fonts->get_default_font_name(), "Thonburi-Bold");
    EXPECT_FLOAT_EQ(fonts->get_default_font_size(), 32.0f);
    // The default name resolves through the program's own alias; the
    // existence check stays exact.
    EXPECT_EQ(fonts->has_font("Thonburi-Bold"), 1);
    EXPECT_EQ(fonts->has_font("DejaVu Sans"), 1);             // a family
    EXPECT_EQ(fonts->has_font("DejaVu Sans Bold"), 1);        // a full name
    EXPECT_EQ(fonts->has_font("DejaVuSans-Bold"), 1);         // a PostScript name
    EXPECT_EQ(fonts->has_font("dejavu sans"), 0);             // case counts
    EXPECT_EQ(fonts->has_font("Helvetica"), 0);               // fontconfig would substitute; we do not
    EXPECT_EQ(fonts->has_font(""), 0);
    EXPECT_EQ(fonts->create_font("Helvetica", 20), nullptr);
    EXPECT_EQ(fonts->remove_font("never appended"), -2);
    // Sizes are capped: a huge request is made at the cap.
    zor_font_pin* big = fonts->create_font("DejaVu Sans", 1.0e6f);
    ASSERT_NE(big, nullptr);
    float size = 0;
    EXPECT_EQ(fonts->get_font_size(big, size), 0);
    EXPECT_FLOAT_EQ(size, zor_font_implement_ios::max_font_size);
    fonts->release_font(big);
    zor_size s;
    EXPECT_EQ(fonts->measure_text(nullptr, "x", s), -1);
    EXPECT_EQ(fonts->get_font_size(nullptr, size), -1);
}

TEST_F(Text, SystemFaceRendersStraightAlpha) {
    zor_font_pin* pin = fonts->create_font("DejaVu Sans", 32);
    ASSERT_NE(pin, nullptr);
    zor_bitmap b;
    ASSERT_EQ(fonts->render_text_colored(pin, "Ag", 0xFF3366CCu, b), 0);
    zor_size m;
    fonts->measure_text(pin, "Ag", m);
    EXPECT_EQ(b.width, int(m.w));
    EXPECT_EQ(b.height, int(m.h));
    ASSERT_TRUE(b.is_valid());
    int partial = 0, full = 0;
    for (int i = 0; i < b.width * b.height; ++i) {
        const uint8_t* p = b.pixels.get_data() + i * 4;
        if (p[3] == 0) continue;
        // Straight alpha: the colour itself wherever there is coverage.
        ASSERT_EQ(p[0], 0x33);
        ASSERT_EQ(p[1], 0x66);
        ASSERT_EQ(p[2], 0xCC);
        (p[3] == 255 ? full : partial)++;
    }
    EXPECT_GT(partial, 0);
    EXPECT_GT(full, 0);
    fonts->release_font(pin);
}

TEST_F(Text, ChineseRendersThroughTheFallbackChain) {
    zor_font_pin* pin = fonts->create_font("DejaVu Sans", 32);
    ASSERT_NE(pin, nullptr);
    // "中文" has no glyphs in DejaVu Sans: the chain finds them in WenQuanYi.
    const std::string text = "A\xE4\xB8\xAD\xE6\x96\x87";
    zor_size m;
    ASSERT_EQ(fonts->measure_text(pin, zorcstringref(text.c_str()), m), 0);
    zor_size a;
    fonts->measure_text(pin, "A", a);
    const float cjk = (m.w - a.w) / 2;  // each Chinese character's advance
    EXPECT_GT(cjk, 25.0f);
    zor_bitmap b;
    ASSERT_EQ(fonts->render_text_colored(pin, zorcstringref(text.c_str()), 0xFFFFFFFFu, b), 0);
    // Coverage in each of the three boxes: the Latin letter and both Chinese characters.
    int boxes[3] = {0, 0, 0};
    for (int y = 0; y < b.height; ++y)
        for (int x = 0; x < b.width; ++x) {
            if (b.pixels.get_data()[(y * b.width + x) * 4 + 3] < 128) continue;
            const float fx = float(x);
            const int box = fx < a.w ? 0 : fx < a.w + cjk ? 1 : 2;
            boxes[box]++;
        }
    for (int i = 0; i < 3; ++i) EXPECT_GT(boxes[i], 20) << "box " << i;
    fonts->release_font(pin);
}

// A font file a game registers is opened with FreeType at 0.7 of the size at
// 96 dpi; it measures each glyph by its bitmap width.
TEST_F(Text, FileFaceRegisteredFromGameFiles) {
    vtest::temp_dir tmp;
    std::filesystem::create_directories(tmp.file("res/fonts"));
    std::filesystem::copy_file(k_dejavu, tmp.file("res/fonts/mine.ttf"));
    zor_file_roots roots;
    roots.resource = tmp.file("res");
    roots.data_home = tmp.file("data");
    roots.cache_home = tmp.file("cache");
    zor_file_implement_ios files(roots);
    zor_file_init(&files);
    EXPECT_EQ(fonts->append_font("Mine", "/resource/fonts"), -1);
    EXPECT_EQ(fonts->append_font("Mine", "/resource/fonts/none.ttf"), -1);
    EXPECT_EQ(fonts->has_font("Mine"), 0);
    EXPECT_EQ(fonts->append_font("Mine", "/resource/fonts/mine.ttf"), 0);
    EXPECT_EQ(fonts->has_font("Mine"), 1);
    zor_font_pin* pin = fonts->create_font("Mine", 32);
    ASSERT_NE(pin, nullptr);
    zorcstring name;
    EXPECT_EQ(fonts->get_font_name(pin, name), 0);
    EXPECT_EQ(name, "Mine");

    // FreeType's own numbers for the same face and character size.
    FT_Library lib = nullptr;
    FT_Face face = nullptr;
    ASSERT_EQ(FT_Init_FreeType(&lib), 0);
    ASSERT_EQ(FT_New_Face(lib, k_dejavu, 0, &face), 0);
    ASSERT_EQ(FT_Set_Char_Size(face, 0, long(32 * 64 * 0.7f), 96, 0), 0);
    float width = 0;
    for (char c : std::string("AVA")) {
        ASSERT_EQ(FT_Load_Char(face, FT_ULong(c), FT_LOAD_RENDER | FT_LOAD_NO_BITMAP), 0);
        width += float(face->glyph->bitmap.width);
    }
    const int line = int(face->size->metrics.height >> 6);
    FT_Done_Face(face);
    FT_Done_FreeType(lib);
    zor_size m;
    ASSERT_EQ(fonts->measure_text(pin, "AVA", m), 0);
    EXPECT_FLOAT_EQ(m.w, width);
    EXPECT_FLOAT_EQ(m.h, float(line));

    // A space is a transparent cell of the fallback width (32 / 3) by the line height.
    zor_bitmap space;
    ASSERT_EQ(fonts->render_text_colored(pin, " ", 0xFF00FF00u, space), 0);
    EXPECT_EQ(space.width, 10);
    EXPECT_EQ(space.height, line);
    int lit = 0;
    for (int i = 0; i < space.width * space.height; ++i) lit += space.pixels.get_data()[i * 4 + 3] != 0;
    EXPECT_EQ(lit, 0);
    // Several characters draw as wide as they measure, in the colour.
    zor_bitmap text;
    ASSERT_EQ(fonts->render_text_colored(pin, "AVA", 0xFF00FF00u, text), 0);
    EXPECT_EQ(text.width, int(width));
    int covered = 0;
    for (int i = 0; i < text.width * text.height; ++i) {
        const uint8_t* p = text.pixels.get_data() + i * 4;
        if (p[3] == 0) continue;
        ++covered;
        ASSERT_EQ(p[1], 255);
        ASSERT_EQ(p[0] + p[2], 0);
    }
    EXPECT_GT(covered, 100);
    fonts->release_font(pin);
    EXPECT_EQ(fonts->remove_font("Mine"), 0);
    EXPECT_EQ(fonts->remove_font("Mine"), -2);
    zor_file_init(nullptr);
}

// ---- the font cache ------------------------------------------------------------------------

TEST_F(Text, EqualRequestsShareOnePin) {
    const int before = zor_font::get_cache_count();
    {
        zor_font a = zor_font::get_font("DejaVu Sans", 20.0f);
        zor_font b = zor_font::get_font("DejaVu Sans", 20.009f);
        zor_font c = zor_font::get_font("DejaVu Sans", 20.02f);
        zor_font d = zor_font::get_font("DejaVu Sans Bold", 20.0f);
        ASSERT_TRUE(a.is_valid());
        EXPECT_TRUE(a == b);
        EXPECT_FALSE(a == c);
        EXPECT_FALSE(a == d);
        EXPECT_EQ(a.get_pin()->get_ref_count(), 3);  // a, b and the cache
        zor_font none = zor_font::get_font("No Such Face", 20);
        EXPECT_FALSE(none.is_valid());
        EXPECT_EQ(none.get_name(), "");
        EXPECT_EQ(none.get_size(), 0.0f);
        // An empty name and size 0 take the default face and size, in a pin of their own.
        zor_font def = zor_font::get_font("", 0);
        EXPECT_EQ(def.get_name(), "Thonburi-Bold");
        EXPECT_FLOAT_EQ(def.get_size(), 32.0f);
        EXPECT_FALSE(def == zor_font::get_default_font());
    }
    EXPECT_GE(zor_font::get_cache_count(), before + 3);
}

// The engine's frame step drives the expiry with the unscaled frame time of
// its clock; a settable clock makes 30 s pass without sleeping.
TEST_F(Text, CachedPinAgesOutAfterThirtySecondsOfFrameTime) {
    zor_font::shutdown();
    vtest::settable_clock clock;
    vtest::fake_platform platform;
    vtest::fake_kchain_interface placeholder;
    platform.bitmap = reinterpret_cast<zor_bitmap_interface*>(&placeholder);
    zor_platform_table table = platform.table();
    table.font = fonts;
    vtest::fake_app app;
    {
        zor_engine engine;
        engine.set_gl(false);  // the expiry needs no GL programs
        engine.set_clock([&] { return clock.now_us(); });
        ASSERT_EQ(engine.set_app(&app), 1);
        ASSERT_EQ(engine.init(table, zor_size{960, 640, 0}, 4, 15), 0);
        ASSERT_EQ(engine.start(nullptr), 1);
        engine.set_time_scale(0);  // the expiry ignores the time scale
        engine.on_frame();
        zor_font held = zor_font::get_font("DejaVu Sans", 18);
        zor_font_pin_ref* pin = held.get_pin();
        auto hold_pin = zor_hold(pin);
        zor_font idle = zor_font::get_font("DejaVu Serif", 18);
        idle.clear();
        const int cached = zor_font::get_cache_count();
        for (int second = 1; second <= 29; ++second) {
            clock.advance_ms(1000);
            engine.on_frame();
        }
        EXPECT_EQ(zor_font::get_cache_count(), cached);
        // A request in between sets the time to live back to 30 s.
        zor_font again = zor_font::get_font("DejaVu Serif", 18);
        again.clear();
        clock.advance_ms(2000);
        engine.on_frame();
        EXPECT_EQ(zor_font::get_cache_count(), cached);
        clock.advance_ms(29000);
        engine.on_frame();
        EXPECT_EQ(zor_font::get_cache_count(), cached - 1);  // the idle serif face is gone
        EXPECT_EQ(pin->get_ref_count(), 3);  // held, watched and cached: never ages
        held.clear();
        clock.advance_ms(31000);
        engine.on_frame();
        EXPECT_EQ(pin->get_ref_count(), 2);  // watched and cached: ageing now
        EXPECT_EQ(zor_font::get_cache_count(), cached - 1);
        hold_pin.reset();
        clock.advance_ms(31000);
        engine.on_frame();
        EXPECT_EQ(zor_font::get_cache_count(), cached - 2);
        engine.close();
        engine.clear_app();
        engine.shutdown();
    }
    // Shutdown leaves no pin behind (the leak check of the sanitizer build
    // would name one), and expiry after it does nothing.
    EXPECT_EQ(zor_font::get_cache_count(), 0);
    EXPECT_FALSE(zor_font::get_current_font().is_valid());
    zor_font::update_cache(100);
    EXPECT_EQ(zor_font::setup(fonts), 0);
    zor_input_dispatcher::get_instance()->set_input_interface(nullptr);
}

// ---- styles ----------------------------------------------------------------------------------

TEST_F(Text, StyleHashAndEquality) {
    const zor_font f20 = dejavu(20.0f), f2005 = dejavu(20.05f), f201 = dejavu(20.1f);
    const zor_textual_style a = style_of(f20), b = style_of(f2005), c = style_of(f201);
    EXPECT_EQ(a.get_hash(), b.get_hash());  // 200 and 200
    EXPECT_FALSE(a.equals(b));              // different pins
    EXPECT_NE(a.get_hash(), c.get_hash());  // 200 and 201
    zor_textual_style d = a, e = a;
    d.set_shadow_offset(zor_spot{0, 0, 0.5f});
    EXPECT_EQ(d.get_hash(), a.get_hash());
    EXPECT_FALSE(d.equals(a));
    e.set_shadow_offset(zor_spot{-3, 0, 0});
    EXPECT_EQ(e.get_hash(), a.get_hash());  // negative offsets hash like 0
    EXPECT_FALSE(e.equals(a));
    zor_textual_style g = a;
    g.set_fontsize(20.005f);
    EXPECT_TRUE(g.get_font() == a.get_font());
    zor_font::set_current_font(f20);
    EXPECT_TRUE(zor_textual_style().equals(style_of(f20)));
    zor_font::set_current_by_default();
}

// ---- rendered text objects -------------------------------------------------------------------

TEST_F(Text, CursorUnits) {
    struct unit_case {
        std::string text;
        std::vector<std::pair<std::string, int>> units;
    } cases[] = {
        {"x\r\ny", {{"x", 1}, {"\n", 4}, {"y", 1}}},
        {"e\xCC\x81", {{"e\xCC\x81", 2}}},
        {"e\xF0\x9F\x98\x80", {{"e", 1}, {"\xF0\x9F\x98\x80", 1}}},
        {"a b\t", {{"a", 1}, {" ", 3}, {"b", 1}, {"\t", 5}}},
        {"\x80z", {{"\x80", -1}, {"z", 1}}},
        {"a\xE4\xB8", {{"a", 1}, {"\xE4\xB8", -1}}},
    };
    for (const unit_case& c : cases) {
        zor_utf8_cursor cur(zorcstringref(c.text.c_str(), int(c.text.size())));
        std::vector<std::pair<std::string, int>> got;
        for (zor_textual_char u = cur.next(); u.kind != 0; u = cur.next())
            got.emplace_back(std::string(u.text.get_data(), u.text.get_length()), u.kind);
        EXPECT_EQ(got, c.units) << c.text;
    }
}

TEST_F(Text, LayoutLinesAndAlignment) {
    const zor_font f = dejavu(24);
    const zor_size wa = f.measure_text("a"), wb = f.measure_text("W"), wn = f.measure_text("n");
    const float h = wa.h, P = 2;
    struct layout_case {
        const char* name;
        const char* text;
        bool multiline;
        zor_size layout;
        int align;
        zor_size size;
        zor_spot spot;
        int lines;
    } cases[] = {
        {"single line", "aW", false, {0, 0, 0}, 0, {wa.w + wb.w, h, 0}, {0, 0, 0}, 1},
        {"empty", "", false, {0, 0, 0}, 0, {0, 0, 0}, {0, 0, 0}, 0},
        {"fits one line", "aW", true, {wa.w + wb.w + 1, 0, 0}, 0, {wa.w + wb.w, h, 0}, {0, 0, 0}, 0},
        {"wraps once", "aW", true, {wa.w + wb.w, 0, 0}, 0, {std::max(wa.w, wb.w), 2 * h + P, 0}, {0, 0, 0}, 1},
        {"wraps twice", "aWn", true, {wb.w, 0, 0}, 0, {wb.w, 3 * h + 2 * P, 0}, {0, 0, 0}, 2},
        {"line feed", "a\nn", true, {500, 0, 0}, 0, {std::max(wa.w, wn.w), P + 2 * h, 0}, {0, 0, 0}, 0},
        {"centred", "aW", false, {200, 100, 0}, 15, {wa.w + wb.w, h, 0},
         {(200 - wa.w - wb.w) / 2, (100 - h) / 2, 0}, 1},
        {"right bottom", "aW", false, {200, 100, 0}, 10, {wa.w + wb.w, h, 0}, {200 - wa.w - wb.w, 100 - h, 0}, 1},
        {"left top", "aW", false, {200, 100, 0}, 5, {wa.w + wb.w, h, 0}, {0, 0, 0}, 1},
    };
    for (const layout_case& c : cases) {
        const zor_textual_style s(f, 0xFFFFFFFFu, false, 0, zor_spot{0, 0, 0}, 0, c.multiline, P, 0, c.layout,
                                  c.align);
        const zor_ref<zor_textual_object> o(zor_textual_object::find_or_create(s, c.text));
        ASSERT_NE(o.get(), nullptr);
        EXPECT_FLOAT_EQ(o->get_size().w, c.size.w) << c.name;
        EXPECT_FLOAT_EQ(o->get_size().h, c.size.h) << c.name;
        EXPECT_FLOAT_EQ(o->get_spot().x, c.spot.x) << c.name;
        EXPECT_FLOAT_EQ(o->get_spot().y, c.spot.y) << c.name;
        EXPECT_EQ(o->get_line_count(), c.lines) << c.name;
    }
}

// Glyphs of fixed sizes, so the layout can be checked on the round numbers
// of its documented examples: 'a' 10 x 20, 'b' 12 x 22, 'c' 12 x 20, 'd' 10 x 12,
// each drawn as a solid box of its cell (so its ink is the whole cell).
struct fixed_font : zor_font_interface {
    int is_valid() override { return 1; }
    int has_font(const zorcstringref&) override { return 1; }
    int append_font(const zorcstringref&, const zorcstringref&) override { return -1; }
    int remove_font(const zorcstringref&) override { return -2; }
    zorcstring get_default_font_name() override { return zorcstring("Fixed"); }
    float get_default_font_size() override { return 20; }
    zor_font_pin* create_font(const zorcstringref&, float) override { return reinterpret_cast<zor_font_pin*>(this); }
    void release_font(zor_font_pin*) override {}
    int get_font_name(zor_font_pin*, zorcstring& out) override { return out = "Fixed", 0; }
    int get_font_size(zor_font_pin*, float& out) override { return out = 20, 0; }
    int measure_text(zor_font_pin*, const zorcstringref& text, zor_size& out) override {
        out = zor_size{0, 0, 0};
        for (int i = 0; i < text.get_length(); ++i) {
            const char c = text.get_data()[i];
            const float w = c == 'a' || c == 'd' ? 10 : 12, h = c == 'b' ? 22 : c == 'd' ? 12 : 20;
            out.w += w;
            out.h = std::max(out.h, h);
        }
        return 0;
    }
    int measure_char(zor_font_pin* p, zor_size& out) override { return measure_text(p, "I", out); }
    int render_text(zor_font_pin*, const zorcstringref&, zor_size&, zor_size&, zor_buffer&) override { return -1; }
    int render_text_colored(zor_font_pin* p, const zorcstringref& text, uint32_t argb, zor_bitmap& out) override {
        zor_size m;
        measure_text(p, text, m);
        const uint32_t w = uint32_t(m.w), h = uint32_t(m.h);
        if (w == 0 || h == 0) return -1;
        std::vector<uint8_t> px(size_t(w) * h * 4);
        for (size_t i = 0; i < size_t(w) * h; ++i) {
            px[i * 4 + 0] = uint8_t(argb >> 16), px[i * 4 + 1] = uint8_t(argb >> 8);
            px[i * 4 + 2] = uint8_t(argb), px[i * 4 + 3] = uint8_t(argb >> 24);
        }
        out.assign_pixels(zor_usize{w, h}, 1, px.data(), int32_t(px.size()), ZOR_BUFFER_COPY);
        return 0;
    }
};

TEST_F(Text, LayoutOfTheDocumentedExamples) {
    fixed_font fixed;
    zor_font::shutdown();
    ASSERT_EQ(zor_font::setup(&fixed), 0);
    const zor_font f = zor_font::get_font("Fixed", 20);
    auto make = [&](const char* text, bool multiline, zor_size layout, int align, bool shadow = false) {
        const zor_textual_style s(f, 0xFFFFFFFFu, shadow, shadow ? 3 : 0, zor_spot{5, 6, 0}, 0xFF000000u, multiline,
                                  2, 0, layout, align);
        return zor_ref<zor_textual_object>(zor_textual_object::find_or_create(s, text));
    };
    auto at = [](const zor_ref<zor_textual_object>& o, int unit) {
        const zor_spot p = o->get_unit_spot(unit);
        return std::make_pair(p.x, p.y);
    };
    using xy = std::pair<float, float>;
    zor_ref<zor_textual_object> single = make("ab", false, zor_size{0, 0, 0}, 0);
    EXPECT_FLOAT_EQ(single->get_size().w, 22);
    EXPECT_FLOAT_EQ(single->get_size().h, 22);
    EXPECT_EQ(single->get_line_count(), 1);
    zor_ref<zor_textual_object> wrapped = make("ac", true, zor_size{20, 0, 0}, 0);
    EXPECT_EQ(at(wrapped, 1), xy(0, 22));
    EXPECT_FLOAT_EQ(wrapped->get_size().w, 12);
    EXPECT_FLOAT_EQ(wrapped->get_size().h, 42);
    EXPECT_EQ(wrapped->get_line_count(), 1);
    zor_ref<zor_textual_object> fed = make("a\na", true, zor_size{100, 0, 0}, 0);
    EXPECT_EQ(fed->get_line_count(), 0);
    EXPECT_EQ(at(fed, 2), xy(0, 22));
    zor_ref<zor_textual_object> centred = make("aaaa", false, zor_size{100, 50, 0}, 15);
    EXPECT_FLOAT_EQ(centred->get_spot().x, 30);
    EXPECT_FLOAT_EQ(centred->get_spot().y, 15);
    EXPECT_EQ(at(centred, 0), xy(30, 15));
    zor_ref<zor_textual_object> right = make("aaaa", false, zor_size{100, 50, 0}, 2);
    EXPECT_FLOAT_EQ(right->get_spot().x, 60);
    EXPECT_FLOAT_EQ(right->get_spot().y, 0);
    // Each glyph's quad covers its ink (here its whole cell) and one clear
    // texel around it; with shadow radius 3 the shadow's quad covers the ink
    // grown by 3 and that texel, at the shadow offset.
    zor_ref<zor_textual_object> shadowed = make("d", false, zor_size{0, 0, 0}, 0, true);
    const zor_vertex* tv = shadowed->get_vertices().pvertices;
    const zor_vertex* sv = shadowed->get_shadow_vertices().pvertices;
    ASSERT_NE(tv, nullptr);
    ASSERT_NE(sv, nullptr);
    EXPECT_FLOAT_EQ(tv[0].x, -1);
    EXPECT_FLOAT_EQ(tv[0].y, -1);
    EXPECT_FLOAT_EQ(tv[2].x - tv[0].x, 12);
    EXPECT_FLOAT_EQ(tv[2].y - tv[0].y, 14);
    EXPECT_FLOAT_EQ(sv[0].x, 5 - 3 - 1);
    EXPECT_FLOAT_EQ(sv[0].y, 6 - 3 - 1);
    EXPECT_FLOAT_EQ(sv[2].x - sv[0].x, 18);
    EXPECT_FLOAT_EQ(sv[2].y - sv[0].y, 20);
    // The texture spans as many texels as the quads span pixels.
    ASSERT_EQ(shadowed->get_runs().size(), 2u);
    const float shadow_side = shadowed->get_runs()[0].page->get_texture_size().w;
    const float glyph_side = shadowed->get_runs()[1].page->get_texture_size().w;
    EXPECT_TRUE(shadowed->get_runs()[0].shadow);
    EXPECT_FLOAT_EQ((sv[2].u - sv[0].u) * shadow_side, 18);
    EXPECT_FLOAT_EQ((tv[2].v - tv[0].v) * glyph_side, 14);
    for (zor_ref<zor_textual_object>* o : {&single, &wrapped, &fed, &centred, &right, &shadowed}) o->reset();
    zor_font::shutdown();
    ASSERT_EQ(zor_font::setup(fonts), 0);
}

TEST_F(Text, ObjectsAreSharedAndLeaveTheCache) {
    const zor_textual_style s = style_of(dejavu(30));
    zor_textual_object* a = zor_retain(zor_textual_object::find_or_create(s, "ooo"));
    zor_textual_object* b = zor_retain(zor_textual_object::find_or_create(style_of(s.get_font()), "ooo"));
    EXPECT_EQ(a, b);
    // Three equal letters: three quads on one atlas cell.
    ASSERT_EQ(a->get_vertices().count, 12);
    EXPECT_FLOAT_EQ(a->get_vertices().pvertices[0].u, a->get_vertices().pvertices[8].u);
    EXPECT_EQ(zor_textual_object::get_cache_text_count(), 1);
    a->release();
    EXPECT_EQ(zor_textual_object::get_live_count(), 1);
    b->release();
    // A text with an inner NUL is the text up to it, found and removed as such.
    zor_textual_object* z = zor_retain(zor_textual_object::find_or_create(s, zorcstringref("ab\0cd", 5)));
    EXPECT_EQ(z, zor_textual_object::find_or_create(s, "ab"));
    EXPECT_EQ(z->get_vertices().count, 8);
    z->release();
    // A text longer than the cap is laid out up to the cap (16-bit indices).
    const std::string longest(zor_textual_object::max_units + 100, 'l');
    zor_textual_object* l = zor_retain(zor_textual_object::find_or_create(s, longest.c_str()));
    EXPECT_EQ(l->get_vertices().count, zor_textual_object::max_units * 4);
    EXPECT_EQ(l->get_indices().pindices[l->get_indices().count - 1], uint16_t((zor_textual_object::max_units - 1) * 4));
    l->release();
    // The empty text: nothing to draw.
    zor_textual_object* e = zor_retain(zor_textual_object::find_or_create(s, ""));
    EXPECT_TRUE(e->get_runs().empty());
    EXPECT_TRUE(e->get_vertices().empty());
    e->release();
}

TEST_F(Text, ShadowedStringOnMesa) {
    // A full block glyph: solid text colour inside, the shadow beside it.
    const zor_textual_style s(dejavu(40), 0xFF00FF00u, true, 2, zor_spot{30, 20, 0}, 0xFFFF0000u, false, 0, 0,
                              zor_size{0, 0, 0}, 0);
    const zor_ref<zor_textual_object> o(zor_textual_object::find_or_create(s, "\xE2\x96\x88"));
    ASSERT_TRUE(o->has_shadow());
    const zor_size size = o->get_size();
    ASSERT_GT(size.w, 10.0f);
    list_renderer r(exchange.recording());
    const zor_matrix4f world = zor_matrix4f::make_translate(100, 100, 0);
    o->draw(&r, screen, world, zor_blend_func::for_mode(0), zor_premultiply_color4f(0, 0, 0, 1), 1.0f);
    frame();
    // Inside the block, away from its edges: the text colour.
    const int bx = 100 + int(size.w / 2);
    int by = -1;
    for (int y = 100; y < 100 + int(size.h); ++y)
        if (gl->pixel(bx, y).g > 240) {
            by = y + 6;
            break;
        }
    ASSERT_GE(by, 0) << "no text colour in the block's column";
    const vtest::rgba text = gl->pixel(bx, by);
    EXPECT_NEAR(text.r, 0, 2);
    EXPECT_NEAR(text.g, 255, 2);
    // Right of the block by the offset, still inside the shadow's copy of it:
    // the shadow colour; left of the block nothing.
    const vtest::rgba shadow = gl->pixel(bx + int(size.w / 2) + 20, by + 20);
    EXPECT_GT(shadow.r, 200);
    EXPECT_LT(shadow.g, 30);
    const vtest::rgba outside = gl->pixel(90, by);
    EXPECT_EQ(outside.r + outside.g + outside.b, 0);
}

// Texts of one face and size draw from one glyph atlas: each glyph is
// rasterised once, a text that changes is laid out from the glyphs already
// there, a space has no quad, and a screen of texts with their shadows is
// one draw.
TEST_F(Text, TextsOfOneFaceShareGlyphsAndMergeIntoOneDraw) {
    const zor_font f = dejavu(23);
    const zor_textual_style s(f, 0xFFFFFFFFu, true, 2, zor_spot{3, 3, 0}, 0xC0000000u, false, 0, 0,
                              zor_size{0, 0, 0}, 0);
    zor_glyph_atlas* atlas = f.get_pin()->get_glyph_atlas();
    const int before = atlas->rasterised_count();
    std::vector<zor_ref<zor_textual_object>> texts;
    for (int i = 0; i < 100; ++i)
        texts.emplace_back(zor_textual_object::find_or_create(s, ("Score " + std::to_string(i)).c_str()));
    // "S", "c", "o", "r", "e", " " and the ten digits.
    EXPECT_EQ(atlas->rasterised_count() - before, 16);
    // "Score 12": eight units, seven with ink, each with its shadow.
    EXPECT_EQ(texts[12]->get_vertices().count, 7 * 4);
    EXPECT_EQ(texts[12]->get_shadow_vertices().count, 7 * 4);
    for (const zor_ref<zor_textual_object>& t : texts)
        for (const zor_textual_object::run& r : t->get_runs()) EXPECT_EQ(r.page, atlas->page(0));
    // A new score rasterises nothing.
    const zor_ref<zor_textual_object> changed(zor_textual_object::find_or_create(s, "Score 100"));
    EXPECT_EQ(atlas->rasterised_count() - before, 16);
    texts.push_back(changed);
    // Every text and its shadow in one frame: one draw; without merging,
    // two a text.
    for (bool batch : {true, false}) {
        exchange.recording()->append_clear(zor_color4f(0, 0, 0, 0));
        options.batch = batch;
        list_renderer r(exchange.recording());
        for (size_t i = 0; i < texts.size(); ++i)
            texts[i]->draw(&r, screen, zor_matrix4f::make_translate(float(i % 8) * 110, float(i / 8) * 45, 0),
                           zor_blend_func::for_mode(0), zor_premultiply_color4f(0, 0, 0, 1), 1.0f);
        frame();
        if (batch) EXPECT_EQ(draw_calls, 1);
        else EXPECT_EQ(draw_calls, 2 * int(texts.size()));
    }
    options.batch = true;
}

// Kept texts stay in GL's buffer from the frame that made them: a frame in
// which nothing changed sends GL no glyph quad, one in which a text changed
// within its room, hid or came back sends that text's quads only, one in
// which a text outgrew its room lays every room anew in the frame's order;
// and every frame has the pixels and the draw calls (one) of the same frame
// drawn without keeping. The rooms of texts no longer drawn are given back,
// and the buffer goes with the last.
TEST_F(Text, KeptTextsStayInGlAndOnlyWhatChangedIsSent) {
    const zor_textual_style s(dejavu(23), 0xFFFFFFFFu, true, 2, zor_spot{3, 3, 0}, 0xC0000000u, false, 0, 0,
                              zor_size{0, 0, 0}, 0);
    constexpr int n = 60;
    // What the frame sends GL of glyph quads.
    enum sent_quads { none, its_quads, all };
    const struct {
        const char* name;
        int text;           // the text changed (-1: none)
        const char* label;  // its new text (null: the same)
        bool shown;
        sent_quads sent;
    } steps[] = {
        {"first frame", -1, nullptr, true, all},
        {"nothing changed", -1, nullptr, true, none},
        {"a text changed within its room", 12, "Score 1212", true, its_quads},
        {"a text hidden", 20, nullptr, false, its_quads},
        {"the text shown again", 20, nullptr, true, its_quads},
        {"a text outgrew its room", 30, "Score 3030303030303030", true, all},
        {"nothing changed again", -1, nullptr, true, none},
    };
    std::vector<std::string> labels(n);
    std::vector<bool> shown(n);
    std::vector<zor_ref<zor_textual_object>> texts(n);
    const auto start = [&] {
        for (int i = 0; i < n; ++i) {
            labels[i] = "Score " + std::to_string(i);
            shown[i] = true;
            texts[i].reset(zor_textual_object::find_or_create(s, labels[i].c_str()));
        }
    };
    const auto apply = [&](int k) {
        const int i = steps[k].text;
        if (i < 0) return;
        shown[i] = steps[k].shown;
        if (steps[k].label) texts[i].reset(zor_textual_object::find_or_create(s, steps[k].label));
    };
    const auto quads_of = [&](int i) {
        return (texts[i]->get_vertices().count + texts[i]->get_shadow_vertices().count) / 4;
    };
    std::vector<std::unique_ptr<zor_kept_quads>> keeps;
    for (int i = 0; i < n; ++i) keeps.emplace_back(new zor_kept_quads());
    const auto draw = [&](bool keeping) {
        exchange.recording()->append_clear(zor_color4f(0, 0, 0, 0));
        list_renderer r(exchange.recording());
        for (int i = 0; i < n; ++i)
            if (shown[i])
                texts[i]->draw(&r, screen, zor_matrix4f::make_translate(float(i % 6) * 150, float(i / 6) * 60, 0),
                               zor_blend_func::for_mode(0), zor_premultiply_color4f(0, 0, 0, 1), 1.0f,
                               keeping ? keeps[size_t(i)].get() : nullptr);
        frame();
        return gl->view();
    };
    // Every step drawn without keeping first (a frame that keeps nothing
    // gives every room back).
    std::vector<std::vector<uint8_t>> pictures;
    std::vector<int> calls;
    start();
    for (size_t k = 0; k < std::size(steps); ++k) {
        apply(int(k));
        pictures.push_back(draw(false));
        calls.push_back(draw_calls);
    }
    start();
    int total = 0;
    for (int i = 0; i < n; ++i) total += quads_of(i);
    for (size_t k = 0; k < std::size(steps); ++k) {
        apply(int(k));
        const std::vector<uint8_t> got = draw(true);
        EXPECT_EQ(vtest::differing_pixels(got, pictures[k], 0), 0u) << steps[k].name;
        EXPECT_EQ(draw_calls, calls[k]) << steps[k].name;
        EXPECT_EQ(calls[k], 1) << steps[k].name;
        const int sent = zor_glcommand_list::last_frame_uploaded_texture_quads();
        switch (steps[k].sent) {
        case none: EXPECT_EQ(sent, 0) << steps[k].name; break;
        case its_quads:
            EXPECT_GT(sent, 0) << steps[k].name;
            EXPECT_LE(sent, zor_resident_quads::room_for(quads_of(steps[k].text))) << steps[k].name;
            break;
        case all: EXPECT_GE(sent, total) << steps[k].name; break;
        }
    }
    // No text drawn any more: every room and the buffer go.
    keeps.clear();
    std::fill(shown.begin(), shown.end(), false);
    draw(true);
    int rooms = -1;
    unsigned buffer = 1;
    gl->on_render([&] {
        zor_resident_quads* resident = zor_glprogram_selector::instance()->batch()->resident();
        rooms = resident ? resident->rooms_held() : -1;
        buffer = resident ? resident->buffer() : 1;
    });
    EXPECT_EQ(rooms, 0);
    EXPECT_EQ(buffer, 0u);
    for (zor_ref<zor_textual_object>& t : texts) t.reset();
    EXPECT_EQ(zor_kept_quads::live_count(), 0);
}

// The atlas draws what each unit's own bitmap drawn alone in its cell draws
// (the text box's glyph textures, the way texts were drawn before the atlas):
// the same pixels, also scaled and between pixels; a translucent colour may
// round one step apart (the atlas multiplies the coverage by the colour's
// alpha as it draws, the unit's bitmap holds the product in 8 bits).
TEST_F(Text, AtlasTextDrawsWhatEachUnitsOwnBitmapDraws) {
    const struct {
        const char* name;
        const char* text;
        uint32_t color;
        zor_matrix4f world;
        zor_premultiply_color4f mix;
        float alpha;
        int tolerance;  // per channel
    } cases[] = {
        {"plain", "Hello, World", 0xFFFFFFFFu, zor_matrix4f::make_translate(100, 100, 0), {0, 0, 0, 1}, 1, 0},
        {"coloured", "AVAWAY. gjq", 0xFF3366CCu, zor_matrix4f::make_translate(60, 200, 0), {0, 0, 0, 1}, 1, 0},
        {"translucent", "Tap the sky", 0x80FFD166u, zor_matrix4f::make_translate(300, 300, 0), {0, 0, 0, 1}, 0.7f,
         1},
        {"mixed", "mix 42", 0xFFFFFFFFu, zor_matrix4f::make_translate(500, 80, 0), {0.2f, 0.1f, 0, 0.5f}, 1, 1},
        {"scaled between pixels", "Scaled",  0xFF20E040u,
         zor_matrix4f(zor_matrix4f::make_translate(420.4f, 380.7f, 0), zor_matrix4f::make_scale(1.5f, 1.5f, 1)),
         {0, 0, 0, 1}, 1, 0},
    };
    const zor_blend_func normal = zor_blend_func::for_mode(0);
    auto snapshot = [&] {
        std::vector<vtest::rgba> px;
        for (int y = 0; y < 640; ++y)
            for (int x = 0; x < 960; ++x) px.push_back(gl->pixel(x, y));
        return px;
    };
    zor_texture_chr_cache* cache = zor_texture_chr::cache_instance();
    for (const auto& c : cases) {
        const zor_textual_style s = style_of(dejavu(30), c.color);
        const zor_ref<zor_textual_object> o(zor_textual_object::find_or_create(s, c.text));
        exchange.recording()->append_clear(zor_color4f(0, 0, 0, 0));
        list_renderer r(exchange.recording());
        o->draw(&r, screen, c.world, normal, c.mix, c.alpha);
        frame();
        const std::vector<vtest::rgba> atlas = snapshot();

        exchange.recording()->append_clear(zor_color4f(0, 0, 0, 0));
        std::vector<zor_texture> held;
        zor_utf8_cursor cursor(zorcstringref(c.text));
        int unit = 0;
        uint16_t indices[6] = {0, 3, 2, 2, 1, 0};
        for (zor_textual_char u = cursor.next(); u.kind != 0; u = cursor.next(), ++unit) {
            zor_texture t = zor_texture_chr::find_or_create(cache, u.text, s.get_font(), c.color);
            zor_texture2d* t2 = t.get_texture2d();
            if (!t2) continue;
            held.push_back(t);
            const zor_spot at = o->get_unit_spot(unit);
            const zor_size image = t2->get_image_size(), size = t2->get_texture_size();
            const float tu = image.w / size.w, tv = image.h / size.h;
            zor_vertex q[4] = {{at.x, at.y, 0, 0, 0, 0, 0, 0, 0},
                               {at.x + image.w, at.y, 0, tu, 0, 0, 0, 0, 0},
                               {at.x + image.w, at.y + image.h, 0, tu, tv, 0, 0, 0, 0},
                               {at.x, at.y + image.h, 0, 0, tv, 0, 0, 0, 0}};
            exchange.recording()->append_draw_alone_texture(screen, c.world, normal, zor_vertices(q, 4), zor_vindices(indices, 6),
                                              t2, c.mix, c.alpha);
        }
        frame();
        const std::vector<vtest::rgba> own = snapshot();
        int inked = 0, beyond = 0, worst = 0;
        for (size_t i = 0; i < own.size(); ++i) {
            const int d = std::max({std::abs(own[i].r - atlas[i].r), std::abs(own[i].g - atlas[i].g),
                                    std::abs(own[i].b - atlas[i].b), std::abs(own[i].a - atlas[i].a)});
            inked += own[i].a != 0;
            beyond += d > c.tolerance;
            worst = std::max(worst, d);
        }
        EXPECT_GT(inked, 200) << c.name;
        EXPECT_EQ(beyond, 0) << c.name << " worst " << worst;
    }
}

// ---- the text node ----------------------------------------------------------------------------

TEST_F(Text, NodeRefreshesOnlyOnChange) {
    const zor_ref<zor_drawable_textual> n(new zor_drawable_textual("abc", style_of(dejavu(20))));
    EXPECT_TRUE(n->is_text_dirty());
    const zor_size first = n->get_text_size();
    EXPECT_FALSE(n->is_text_dirty());
    zor_textual_object* held = n->get_textual_object();
    n->set_text("abc");
    n->set_fontsize(20.005f);
    EXPECT_FALSE(n->is_text_dirty());
    n->set_text("abcd");
    EXPECT_TRUE(n->is_text_dirty());
    EXPECT_GT(n->get_text_size().w, first.w);
    EXPECT_NE(n->get_textual_object(), held);
    n->set_layout_size(zor_size{200, 0, 0});
    EXPECT_FLOAT_EQ(n->get_bounds().width, 200);
    EXPECT_FLOAT_EQ(n->get_bounds().height, first.h);
}

// A node whose object could not be made and whose text changes later is
// refreshed by draw, not left invisible until something measures it.
TEST_F(Text, NodeWithoutObjectRefreshesInDraw) {
    const zor_ref<zor_drawable_textual> n(new zor_drawable_textual("", style_of(dejavu(20))));
    n->get_text_size();
    n->set_text("visible");
    list_renderer r(exchange.recording());
    n->draw(&r, screen, zor_matrix4f(), zor_rect{0, 0, 0, 960, 640, 0}, zor_premultiply_color4f(0, 0, 0, 1), true,
            1.0f);
    EXPECT_FALSE(n->is_text_dirty());
    EXPECT_NE(n->get_textual_object(), nullptr);
}

// ---- the glyph texture cache ------------------------------------------------------------------

TEST_F(Text, GlyphCacheBucketsAndRemoval) {
    zor_texture_chr_cache* cache = zor_texture_chr::cache_instance();
    const zor_font f = dejavu(20.7f);
    const uint32_t color = 0xFF102030u;
    // Find four characters whose keys fall into one bucket.
    std::vector<std::string> same;
    uint32_t bucket = 0;
    for (uint32_t cp = 0x4E00; same.size() < 4 && cp < 0x9FFF; ++cp) {
        const char utf8[4] = {char(0xE0 | (cp >> 12)), char(0x80 | ((cp >> 6) & 0x3F)), char(0x80 | (cp & 0x3F)), 0};
        const uint32_t b = zor_texture_chr::hash_key(utf8, "DejaVu Sans", 20, color) % 1024;
        if (same.empty()) bucket = b;
        if (b == bucket) same.push_back(utf8);
    }
    ASSERT_EQ(same.size(), 4u);
    const int before = cache->count;
    std::vector<zor_texture> held;
    for (const std::string& s : same) held.push_back(zor_texture_chr::find_or_create(cache, s.c_str(), f, color));
    for (const zor_texture& t : held) ASSERT_TRUE(t.is_valid());
    EXPECT_EQ(cache->count, before + 4);
    // Each is found again; the same key in fonts of 20.2 and 20.7 points is one entry.
    for (size_t i = 0; i < same.size(); ++i)
        EXPECT_EQ(zor_texture_chr::find_or_create(cache, same[i].c_str(), dejavu(20.2f), color).get_texture2d(),
                  held[i].get_texture2d());
    EXPECT_EQ(cache->count, before + 4);
    auto* head = static_cast<zor_texture_chr*>(cache->buckets[bucket]);
    ASSERT_EQ(head, held[3].get_texture2d());  // the newest is the bucket head
    // Remove a middle entry, then the head: the bucket keeps the others.
    held[1] = zor_texture();
    EXPECT_EQ(cache->count, before + 3);
    EXPECT_EQ(cache->buckets[bucket], head);
    held[3] = zor_texture();
    EXPECT_EQ(cache->buckets[bucket], held[2].get_texture2d());
    for (int i : {0, 2}) {
        auto* e = static_cast<zor_texture_chr*>(held[size_t(i)].get_texture2d());
        EXPECT_EQ(cache->find(same[size_t(i)].c_str(), "DejaVu Sans", 20, color, e->get_hash()), e);
    }
    EXPECT_EQ(cache->find(same[1].c_str(), "DejaVu Sans", 20, color,
                          zor_texture_chr::hash_key(same[1].c_str(), "DejaVu Sans", 20, color)),
              nullptr);
    // The last entries leave: the bucket is empty again, and a new request renders afresh.
    held.clear();
    EXPECT_EQ(cache->buckets[bucket], nullptr);
    EXPECT_EQ(cache->count, before);
    zor_texture again = zor_texture_chr::find_or_create(cache, same[0].c_str(), f, 0xFF000000u);
    EXPECT_EQ(cache->count, before + 1);
    EXPECT_GT(again.get_texture2d()->get_image_size().w, 0.0f);
}

}  // namespace
