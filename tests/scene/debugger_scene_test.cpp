// The debug overlay: flags, panel sizes and item lifetimes over a text
// provider whose lines have known sizes (10 units a character, 20 high), the
// scale grid's vertices, and what a frame records.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "engine/graphics/zor_render_state.h"
#include "engine/scene/zor_debugger_scene.h"
#include "fake_platform.h"

namespace {

// A line of text: 10 units per byte wide, 20 high.
class fake_text : public zor_object_ref {
public:
    explicit fake_text(const std::string& t) : text(t) { ++live; }
    ~fake_text() override { --live; }
    const char* get_class_name() const override { return "fake_text"; }
    std::string text;
    static int live;
};
int fake_text::live = 0;

struct drawn_line {
    std::string text;
    float y;
};

class fake_provider : public zor_debugger_text_provider {
public:
    zor_ref<zor_object_ref> acquire(const zor_textual_style&, const zorcstring& text) override {
        ++acquired;
        return zor_ref<zor_object_ref>(
            new fake_text(std::string(text.get_data() ? text.get_data() : "", text.get_length())));
    }
    zor_size measure(zor_object_ref* t) override {
        return zor_size{10.0f * float(static_cast<fake_text*>(t)->text.size()), 20, 0};
    }
    void draw(zor_object_ref* t, zor_render_interface*, const zor_matrix4f&, const zor_matrix4f& world,
              const zor_blend_func&) override {
        drawn.push_back({t ? static_cast<fake_text*>(t)->text : std::string("(none)"), world.m[13]});
    }
    int live_count() override { return 7; }
    int acquired = 0;
    std::vector<drawn_line> drawn;
};

class DebuggerScene : public ::testing::Test {
protected:
    DebuggerScene() : saved(zor_render_get_logica_size()) { overlay.set_size(zor_size{960, 640, 0}); }
    ~DebuggerScene() override { zor_render_set_logica_size(saved); }
    // Every line the overlay made must go with its reset.
    void TearDown() override {
        overlay.reset();
        EXPECT_EQ(fake_text::live, 0) << "a line outlived the overlay's reset";
    }
    std::string text_of(const zor_debuger_item& item) const {
        return item.text ? static_cast<fake_text*>(item.text.get())->text : std::string("(none)");
    }
    zor_size panel() const { return overlay.get_panel_size(); }
    std::vector<std::string> drawn_texts() const {
        std::vector<std::string> out;
        for (const drawn_line& d : provider.drawn) out.push_back(d.text);
        return out;
    }

    zor_size saved;
    fake_provider provider;
    zor_debugger_scene overlay{&provider};
    vtest::fake_render_interface render;
};

TEST_F(DebuggerScene, NamesFlagsAndVisibility) {
    EXPECT_STREQ(overlay.get_class_name(), "zor_debuger_label");
    EXPECT_STREQ(overlay.get_items().get_class_name(), "zor_list");
    const char* const names[3] = {"frame pre sec", "texture count", "textual count"};
    for (int i = 0; i < 3; ++i) EXPECT_STREQ(overlay.get_builtin(i).name.c_str(), names[i]);
    EXPECT_TRUE(overlay.get_frame_pre_sec_visible());
    EXPECT_FALSE(overlay.get_texture_count_visible());
    EXPECT_FALSE(overlay.get_textual_count_visible());
    EXPECT_FALSE(overlay.get_label_visible());
    EXPECT_FALSE(overlay.get_scale_visible());

    overlay.set_label_visible(true);
    EXPECT_TRUE(overlay.get_scale_visible());
    overlay.set_scale_visible(false);
    EXPECT_TRUE(overlay.get_label_visible());
    EXPECT_FALSE(overlay.get_scale_visible());

    overlay.set_texture_count_visible(true);
    EXPECT_TRUE(overlay.get_texture_count_visible());
    EXPECT_TRUE(overlay.get_frame_pre_sec_visible());
    EXPECT_FALSE(overlay.get_textual_count_visible());

    // Nothing is drawn while both are hidden.
    overlay.set_label_visible(false);
    overlay.render(&render, 60);
    EXPECT_TRUE(render.calls().empty());
}

// Each case runs its steps on a fresh overlay and checks the panel size.
struct panel_case {
    const char* name;
    void (*steps)(zor_debugger_scene& o);
    float w, h;
};

const panel_case k_panel_cases[] = {
    {"nothing set yet", [](zor_debugger_scene&) {}, 0, 0},
    // "frame pre sec:1" is 15 bytes: the panel is exactly that line.
    {"only the fps line", [](zor_debugger_scene& o) { o.update_frame_pre_sec(1); }, 150, 20},
    {"fps and a named line", [](zor_debugger_scene& o) { o.update_frame_pre_sec(1), o.set_value("hp", "10"); },
     150, 42},
    {"a wider named line", [](zor_debugger_scene& o) {
         o.update_frame_pre_sec(1), o.set_value("hp", "10"), o.set_value("position", "1024,768,0");
     }, 190, 64},
    {"fps hidden", [](zor_debugger_scene& o) {
         o.update_frame_pre_sec(1), o.set_value("hp", "10"), o.set_frame_pre_sec_visible(false);
     }, 50, 22},
    {"a deleted line is not counted", [](zor_debugger_scene& o) {
         o.update_frame_pre_sec(1), o.set_value("position", "1024,768,0"), o.del_value("POSITION");
     }, 150, 20},
    {"a deleted line set back to its value counts again", [](zor_debugger_scene& o) {
         o.update_frame_pre_sec(1), o.set_value("position", "1024,768,0"), o.del_value("position"),
             o.set_value("Position", "1024,768,0");
     }, 190, 42},
    {"deleting a name nobody has", [](zor_debugger_scene& o) { o.set_value("hp", "10"), o.del_value("mp"); },
     50, 22},
};

TEST_F(DebuggerScene, PanelSizes) {
    for (const panel_case& c : k_panel_cases) {
        fake_provider p;
        zor_debugger_scene o(&p);
        c.steps(o);
        EXPECT_EQ(o.get_panel_size().w, c.w) << c.name;
        EXPECT_EQ(o.get_panel_size().h, c.h) << c.name;
        // The panel quad covers the panel.
        const zor_vertex* q = o.get_panel_quad().pvertices;
        ASSERT_NE(q, nullptr);
        EXPECT_EQ(q[2].x, c.w) << c.name;
        EXPECT_EQ(q[2].y, c.h) << c.name;
        EXPECT_EQ(q[0].x, 0) << c.name;
        EXPECT_EQ(q[3].y, c.h) << c.name;
    }
    EXPECT_EQ(fake_text::live, 0);
}

TEST_F(DebuggerScene, NamesAreCaseFoldedAndValuesExact) {
    overlay.set_value("a", "1");
    overlay.set_value("A", "2");
    ASSERT_EQ(overlay.get_items().get_count(), 1);
    const zor_debuger_item& item = *overlay.get_items().get_head()->value;
    EXPECT_STREQ(item.name.c_str(), "a");
    EXPECT_STREQ(item.value.c_str(), "2");
    EXPECT_EQ(text_of(item), "a:2");
    EXPECT_EQ(provider.acquired, 2);

    // The same text again builds nothing; a value differing in case does.
    overlay.set_value("A", "2");
    EXPECT_EQ(provider.acquired, 2);
    overlay.set_value("a", "x");
    overlay.set_value("a", "X");
    EXPECT_EQ(provider.acquired, 4);
    EXPECT_EQ(text_of(item), "a:X");
    // Only ASCII letters fold: another name is another line.
    overlay.set_value("b", "1");
    EXPECT_EQ(overlay.get_items().get_count(), 2);
    EXPECT_EQ(fake_text::live, 2);  // the replaced lines were let go
}

TEST_F(DebuggerScene, DeletedLinesGoAtTheNextRender) {
    overlay.set_label_visible(true);
    overlay.set_scale_visible(false);
    overlay.set_value("hp", "10");
    overlay.set_value("mp", "3");
    overlay.set_value("HP", "10");
    overlay.del_value("Hp");
    // Still listed, no longer counted, not drawn.
    EXPECT_EQ(overlay.get_items().get_count(), 2);
    EXPECT_TRUE(overlay.get_items().get_head()->value->removed);
    EXPECT_EQ(fake_text::live, 2);

    overlay.render(&render, 0);
    EXPECT_EQ(overlay.get_items().get_count(), 1);
    EXPECT_STREQ(overlay.get_items().get_head()->value->name.c_str(), "mp");
    EXPECT_EQ(fake_text::live, 2);  // mp and the fps line
    EXPECT_EQ(drawn_texts(), (std::vector<std::string>{"frame pre sec:0", "mp:3"}));

    // A hidden panel frees deleted lines too.
    overlay.set_label_visible(false);
    overlay.del_value("mp");
    overlay.render(&render, 0);
    EXPECT_EQ(overlay.get_items().get_count(), 0);
    EXPECT_EQ(fake_text::live, 1);
}

TEST_F(DebuggerScene, AFrameRecordsThePanelThenEachLineBelowTheLast) {
    overlay.set_label_visible(true);
    overlay.set_scale_visible(false);
    overlay.set_textual_count_visible(true);
    overlay.set_value("hp", "10");
    overlay.set_value("stage", "forest");
    overlay.render(&render, 59.7f);
    EXPECT_EQ(render.ops(), (std::vector<std::string>{"fillrect"}));
    EXPECT_EQ(drawn_texts(), (std::vector<std::string>{"frame pre sec:59", "textual count:7", "hp:10",
                                                       "stage:forest"}));
    const float ys[4] = {0, 20, 40, 62};
    for (int i = 0; i < 4; ++i) EXPECT_EQ(provider.drawn[size_t(i)].y, ys[i]) << i;
    // The counters were refreshed before the panel was recorded.
    EXPECT_EQ(panel().w, 160);
    EXPECT_EQ(panel().h, 84);

    // An unchanged counter builds no new line.
    const int acquired = provider.acquired;
    overlay.render(&render, 59.2f);
    EXPECT_EQ(provider.acquired, acquired);
    overlay.render(&render, 61);
    EXPECT_EQ(provider.acquired, acquired + 1);
}

TEST_F(DebuggerScene, GridOf250By120) {
    zor_render_set_logica_size(zor_size{250, 120, 0});
    overlay.set_scale_visible(true);
    overlay.render(&render, 0);
    EXPECT_EQ(render.ops(), (std::vector<std::string>{"drawline"}));
    const zor_vertices& v = overlay.get_grid_vertices();
    const zor_vindices& ix = overlay.get_grid_indices();
    // Columns at x = 0, 100, 200 and rows at y = 0, 100.
    ASSERT_EQ(v.count, 110);
    ASSERT_EQ(ix.count, 110);
    for (int i = 0; i < 110; ++i) ASSERT_EQ(ix.pindices[i], i);
    EXPECT_EQ(overlay.get_size().w, 250);

    struct segment {
        int first;  // index of the segment's first vertex
        float x1, y1, x2, y2;
    };
    const segment segments[] = {
        {0, 0, 0, 0, 120},          // the first column
        {2, 1, 0, 1, 120},          // and its second line
        {4, 10, 0, 10, 10},         // its first tick
        {20, 90, 0, 90, 10},        // its last tick
        {22, 100, 0, 100, 120},     // the second column
        {44, 200, 0, 200, 120},     // the third
        {64, 290, 0, 290, 10},      // the third's last tick, beyond the width
        {66, 0, 0, 250, 0},         // the first row
        {68, 0, 1, 250, 1},
        {70, 0, 10, 10, 10},        // its first tick
        {88, 0, 100, 250, 100},     // the second row
        {108, 0, 190, 10, 190},     // its last tick
    };
    for (const segment& s : segments) {
        const zor_vertex& a = v.pvertices[s.first];
        const zor_vertex& b = v.pvertices[s.first + 1];
        EXPECT_EQ(a.x, s.x1) << s.first;
        EXPECT_EQ(a.y, s.y1) << s.first;
        EXPECT_EQ(b.x, s.x2) << s.first;
        EXPECT_EQ(b.y, s.y2) << s.first;
    }

    // Built once; rebuilt when the design size changes.
    const zor_vertex* first = v.pvertices;
    overlay.render(&render, 0);
    EXPECT_EQ(overlay.get_grid_vertices().pvertices, first);
    zor_render_set_logica_size(zor_size{960, 640, 0});
    overlay.render(&render, 0);
    EXPECT_EQ(overlay.get_grid_vertices().count, (9 + 6 + 2) * 22);

    // The engine hands a new design size to the overlay before the next
    // frame: the grid still follows it.
    zor_render_set_logica_size(zor_size{250, 120, 0});
    overlay.set_size(zor_size{250, 120, 0});
    overlay.render(&render, 0);
    EXPECT_EQ(overlay.get_grid_vertices().count, 110);
}

TEST_F(DebuggerScene, HugeDesignSizesKeepTheGridWithin16BitIndices) {
    const zor_size sizes[] = {{200000, 200000, 0}, {1e9f, 300, 0}, {148900, 148900, 0}};
    for (const zor_size& s : sizes) {
        zor_render_set_logica_size(s);
        overlay.set_scale_visible(true);
        overlay.render(&render, 0);
        const zor_vindices& ix = overlay.get_grid_indices();
        ASSERT_GT(ix.count, 0);
        EXPECT_LE(ix.count, 65536) << s.w;
        // Every index names its own vertex: none wrapped around.
        EXPECT_EQ(ix.pindices[ix.count - 1], ix.count - 1) << s.w;
        EXPECT_EQ(overlay.get_grid_vertices().count, ix.count);
    }
    // Below the cap nothing is cut: 148,799 wide has its 1487 columns.
    zor_render_set_logica_size(zor_size{148799, 300, 0});
    overlay.render(&render, 0);
    EXPECT_EQ(overlay.get_grid_indices().count, (1487 + 3 + 2) * 22);
}

TEST_F(DebuggerScene, SizeChangesOnlyBeyondTheTolerance) {
    const zor_matrix4f before = overlay.get_overlay_matrix();
    overlay.set_size(zor_size{960, 640 + 1e-8f, 0});
    EXPECT_EQ(std::memcmp(before.m, overlay.get_overlay_matrix().m, sizeof before.m), 0);
    overlay.set_size(zor_size{480, 320, 0});
    EXPECT_NE(std::memcmp(before.m, overlay.get_overlay_matrix().m, sizeof before.m), 0);
    EXPECT_EQ(overlay.get_size().w, 480);
}

TEST(DebuggerIndices, ResetMakesZeroedOwnedIndices) {
    zor_vindices ix;
    EXPECT_EQ(ix.reset(0), -1);
    EXPECT_EQ(ix.reset(-3), -1);
    EXPECT_TRUE(ix.empty());
    ASSERT_EQ(ix.reset(5), 0);
    EXPECT_EQ(ix.count, 5);
    EXPECT_EQ(ix.owned, 1);
    for (int i = 0; i < 5; ++i) EXPECT_EQ(ix.pindices[i], 0);
    ix.pindices[4] = 9;
    ASSERT_EQ(ix.reset(2), 0);
    EXPECT_EQ(ix.count, 2);
    EXPECT_EQ(ix.pindices[1], 0);
    EXPECT_EQ(ix.reset(0), -1);
    EXPECT_EQ(ix.count, 2);  // unchanged
}

}  // namespace
