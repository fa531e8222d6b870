// zui drawn on Mesa and compared with stored pictures (zui_shot_test.h): a
// label on a panel, buttons pressed and not, text fields with text, and an
// alert over a scrolled list.
#include <gtest/gtest.h>

#include <cstdlib>
#include <functional>
#include <vector>

#include "services/acctkit/ui/view_const.h"
#include "services/acctkit/ui/tool_bar_window.h"
#include "services/acctkit/ui/view_util.h"
#include "services/acctkit/ui/zui_alert.h"
#include "services/acctkit/ui/zui_control.h"
#include "services/acctkit/ui/zui_draw.h"
#include "services/acctkit/ui/zui_driver.h"
#include "engine/graphics/zor_font.h"
#include "engine/graphics/zor_textual_object.h"
#include "zui_shot_test.h"
#include "testkit.h"
#include "host/vh_png.h"
#include "shell/zor_font_implement_ios.h"

namespace {

// Builds on the shot fixture with two helpers, a root view on a new turning window and a themed
// button, and owns every window a test makes so that TearDown can drop them all.
class ZuiDraw : public vtest::zui_shot_test {
protected:
    // Every alert still listed as showing is dismissed with index -1 before the windows go, so no
    // alert is left over for the next test's pictures.
    void TearDown() override {
        for (auto& a : zui_alert::showing()) a->dismiss(-1);
        windows.clear();
    }

    // A full-screen window at a level whose root view follows the orientation.
    zui_view* root(double level = 5) {
        // turning_window has already shown the window. Keeping its shared_ptr in windows holds it
        // alive for the whole test, because root hands back only a raw pointer to the view.
        auto w = turning_window(level);
        windows.push_back(w);
        // The returned pointer stays valid only while windows owns the window, which is until
        // TearDown clears it.
        return w->root_view_controller()->view().get();
    }

    // The driver finds the button through the control id. Its font, colours and corner radius come
    // from view_const.
    std::shared_ptr<zui_button> theme_button(const zui_rect& f, const std::string& title, const std::string& id) {
        auto b = std::make_shared<zui_button>(f);
        b->set_title(title);
        b->set_title_font(view_const::font_button_default());
        b->set_title_color(zui_color::white());
        b->set_corner_radius(view_const::corner_radius_button());
        b->set_background_color(view_const::background_color_button_default());
        b->set_control_id(id);
        // One handler for all touch events recolours the button. It gets the select colour while
        // the touch is tracked and inside, and the default colour otherwise. So a press shows the
        // select colour, and lifting or dragging out restores the default, which the pressed and
        // released pictures check.
        b->add_target(zui_all_touch_events, [](zui_control* c, unsigned) {
            c->set_background_color(c->is_tracking() && c->is_touch_inside()
                                        ? view_const::background_color_button_select()
                                        : view_const::background_color_button_default());
        });
        return b;
    }

    // The card of the login choice: title, two buttons, the header logo.
    void build_buttons() {
        // The card is 294 x 224 points, centred at (240, 160), the middle of the 480 x 320
        // landscape screen.
        zui_view* r = root();
        auto card = std::make_shared<zui_view>(zui_rect(0, 0, 294, 224));
        card->set_center({240, 160});
        card->set_background_color(view_const::background_color());
        card->set_corner_radius(view_const::corner_radius());
        r->add_subview(card);
        auto title = std::make_shared<zui_label>(zui_rect(0, 0, 294, 60));
        title->set_text("请选择您的登录方式");
        title->set_alignment(zui_text_align::center);
        title->set_font(view_const::font_button_default());
        title->set_text_color({0.156f, 0.541f, 0.67f, 1});
        card->add_subview(title);
        auto guest = theme_button({0, 0, 244, 37}, "游客登录", "guest");
        // Both buttons are centred at x 147, half the card's 294 width. Their centres are at y 79
        // and y 133, 54 apart.
        guest->set_center({147, 79});
        card->add_subview(guest);
        auto account = theme_button({0, 0, 244, 37}, "帐号密码登录", "account");
        account->set_center({147, 133});
        card->add_subview(account);
        zui_view_ref logo = view_util::tessaryIcon(294);
        card->add_subview(logo);
        // The logo is placed from its own frame after it is added. x = w/2 puts its left edge at
        // 0, and y = 224 - h/2 sets its bottom on the card's bottom edge.
        logo->set_center({logo->frame().w / 2, 224 - logo->frame().h / 2});
    }

    // Owners of the windows made by root, cleared in TearDown.
    std::vector<std::shared_ptr<zui_window>> windows;
};

TEST_F(ZuiDraw, Label) {
    zui_view* r = root();
    auto panel = std::make_shared<zui_view>(zui_rect(60, 60, 360, 200));
    panel->set_background_color(view_const::background_color());
    panel->set_corner_radius(view_const::corner_radius());
    r->add_subview(panel);
    // A wide label with an explicit font, centred text and a coloured text.
    auto big = std::make_shared<zui_label>(zui_rect(0, 20, 360, 40));
    big->set_text("欢迎回来，玩家");
    big->set_font(zui_font::system(20));
    big->set_alignment(zui_text_align::center);
    big->set_text_color({0.156f, 0.541f, 0.67f, 1});
    panel->add_subview(big);
    // This label sets only its text colour, so its font and alignment are the label's defaults.
    auto left = std::make_shared<zui_label>(zui_rect(20, 80, 320, 30));
    left->set_text("Account 游客or帐号");
    left->set_text_color({0.5f, 0.5f, 0.5f, 1});
    panel->add_subview(left);
    // Right-aligned on a white background, so the label's own fill shows against the panel.
    auto right = std::make_shared<zui_label>(zui_rect(20, 120, 320, 30));
    right->set_text("同意并接受");
    right->set_font(zui_font::system(14));
    right->set_alignment(zui_text_align::right);
    right->set_background_color({1, 1, 1, 1});
    panel->add_subview(right);
    compare("zui_label", shoot());
}

TEST_F(ZuiDraw, ButtonsPressedAndNot) {
    build_buttons();
    // The idle picture is kept as the baseline for both the pressed and the released pictures.
    const std::vector<uint8_t> idle = shoot();
    compare("zui_buttons", idle);
    zui_point p;
    ASSERT_TRUE(d.center_of("account", p));
    // down without up leaves the touch tracking inside the button, so the handler paints the
    // select colour.
    d.down(p);
    const std::vector<uint8_t> pressed = shoot();
    compare("zui_buttons_pressed", pressed);
    // The comparison sees a pressed button: the two pictures are far apart.
    EXPECT_GT(vtest::differing_pixels(idle, pressed, k_tolerance), 20 * k_max_differing);
    // Lifting at the same point ends the touch inside. The handler restores the default colour, so
    // the released picture must be within k_max_differing of the idle one.
    d.up(p);
    const std::vector<uint8_t> released = shoot();
    EXPECT_LE(vtest::differing_pixels(idle, released, k_tolerance), k_max_differing) << "released: back to normal";
    // Drawing again makes no new textures or texts.
    const int cached = zui_render_cache_count();
    shoot();
    EXPECT_EQ(zui_render_cache_count(), cached);
}

TEST_F(ZuiDraw, TextFieldsWithText) {
    zui_view* r = root();
    auto card = std::make_shared<zui_view>(zui_rect(93, 40, 294, 160));
    card->set_background_color(view_const::background_color());
    card->set_corner_radius(view_const::corner_radius());
    r->add_subview(card);
    const char* captions[2] = {"帐号:", "密码:"};
    std::shared_ptr<zui_text_field> fields[2];
    for (int i = 0; i < 2; ++i) {
        // The rows sit at y 30 and 76, 46 apart, and each is 37 high.
        auto row = std::make_shared<zui_view>(zui_rect(25, 30 + i * 46, 244, 37));
        row->set_border_color(view_const::border_color_view_input());
        row->set_border_width(view_const::border_width());
        row->set_corner_radius(view_const::corner_radius_view_input());
        row->set_background_color(zui_color::white());
        card->add_subview(row);
        // A 30-high caption at y 3.5 and a 20-high field at y 8.5 are each centred in the 37-high
        // row: (37-30)/2 = 3.5 and (37-20)/2 = 8.5.
        auto caption = std::make_shared<zui_label>(zui_rect(8, 3.5, 60, 30));
        caption->set_text(captions[i]);
        caption->set_font(view_const::font_label_name());
        caption->set_text_color({0.33f, 0.33f, 0.33f, 1});
        row->add_subview(caption);
        fields[i] = std::make_shared<zui_text_field>(zui_rect(60, 8.5, 170, 20));
        fields[i]->set_font(view_const::font_input_default());
        // These ids are what d.tap looks the fields up by.
        fields[i]->set_control_id(i == 0 ? "account" : "password");
        row->add_subview(fields[i]);
    }
    fields[1]->set_secure(true);
    fields[0]->set_placeholder("请输入帐号");
    // Taken before typing. The typed picture must differ from it by more than k_max_differing.
    const std::vector<uint8_t> empty = shoot();
    // Tapping a field focuses it, and d.type goes to whichever field holds the focus.
    ASSERT_TRUE(d.tap("account"));
    d.type("player01");
    ASSERT_TRUE(d.tap("password"));
    d.type("秘密123");
    // The password field gives up the focus, so neither field is first responder when the picture
    // is taken.
    fields[1]->resign_first_responder();
    const std::vector<uint8_t> typed = shoot();
    compare("zui_text_fields", typed);
    EXPECT_GT(vtest::differing_pixels(empty, typed, k_tolerance), k_max_differing);
}

TEST_F(ZuiDraw, AlertOverAScrolledList) {
    zui_view* r = root();
    // The list is 126 high, three 42-point rows.
    auto list = std::make_shared<zui_scroll_view>(zui_rect(118, 60, 244, 126));
    list->set_background_color(zui_color::white());
    list->set_corner_radius(view_const::corner_radius_view_input());
    list->set_border_width(1);
    list->set_border_color(view_const::border_color_view_input());
    r->add_subview(list);
    for (int i = 0; i < 5; ++i) {
        auto row = std::make_shared<zui_label>(zui_rect(0, i * 42, 244, 42));
        row->set_text("  player0" + std::to_string(i + 1) + "@example.com");
        row->set_text_color({0.2f, 0.2f, 0.2f, 1});
        row->set_background_color(i % 2 ? zui_color(0.95f, 0.95f, 0.95f, 1) : zui_color::white());
        list->add_subview(row);
    }
    // The content height is 5 * 42 + 1 = 211, one point more than the five rows.
    list->set_content_size({244, 5 * 42 + 1});
    // Scrolled 30 points, which is within the maximum of 211 - 126 = 85. The first row is
    // therefore cut at the top.
    list->set_content_offset({0, 30});
    // The alert is drawn over the list. TearDown dismisses it.
    zui_alert::show("提示", "网络连接失败，请稍后再试", {"取消", "重试"});
    compare("zui_alert_over_list", shoot());
}

// The floating tool bar unfolded on the user's left edge with four items
// (bind first), over a dark game window; folded, only the icon and the small
// background behind it remain, which the comparison tells apart.
TEST_F(ZuiDraw, ToolBarUnfolded) {
    // The root sits at the normal level, so the tool bar at one level higher stays above it.
    zui_view* r = root(zui_window_level_normal);
    r->set_background_color({0.2f, 0.25f, 0.3f, 1});
    auto bar = tool_bar_window::create();
    bar->set_level(zui_window_level_normal + 1);
    bar->set_show_bind(true);
    bar->set_show_items({1, 2, 3, 4, 5});
    bar->show();
    // Held with the other windows, so TearDown drops the bar too.
    windows.push_back(bar);
    // The driver settles before looking up the icon, so its frame is laid out.
    d.settle();
    zui_point icon;
    ASSERT_TRUE(d.center_of("tool_bar.icon", icon));
    d.tap(icon);
    // The driver clock moves 1000 ahead so the unfolding finishes before the opened flag is
    // checked.
    d.advance(1000);
    ASSERT_TRUE(bar->itemBackgroundViewIsOpened);
    const std::vector<uint8_t> unfolded = shoot();
    compare("tool_bar_unfolded", unfolded);
    // A second tap on the same icon folds the bar, with the same 1000 of driver time allowed for
    // it.
    d.tap(icon);
    d.advance(1000);
    ASSERT_TRUE(bar->itemBackgroundViewIsClosed);
    const std::vector<uint8_t> folded = shoot();
    EXPECT_GT(vtest::differing_pixels(unfolded, folded, k_tolerance), 20 * k_max_differing);
}

}  // namespace
