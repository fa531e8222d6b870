// Keyboard text from SDL's queue to a text box: the shell launched headless
// (SDL's event queue without a window), a text box on the engine's root
// scene, a click that focuses it, then an input method's composition
// (SDL_TEXTEDITING), its committed text (SDL_TEXTINPUT), backspace and return
// pushed into SDL's queue as the platform would. The input method's window
// follows the caret (the view's text-input rectangle).
#include <gtest/gtest.h>

#include <SDL2/SDL.h>

#include <memory>
#include <string>
#include <vector>

#include "engine/app/zor_engine.h"
#include "engine/core/zor_input_dispatcher.h"
#include "engine/scene/zor_drawable_scene.h"
#include "engine/scene/zor_drawable_textbox.h"
#include "fake_platform.h"
#include "shell_kit.h"
#include "scene_kit.h"
#include "testkit.h"
#include "shell/zor_app_delegate.h"
#include "shell/zor_font_implement_ios.h"
#include "shell/zor_glviewer_ios.h"

namespace {

std::string str(const zorcstring& s) { return std::string(s.get_data() ? s.get_data() : "", size_t(s.get_length())); }

class ShellTextBox : public ::testing::Test {
protected:
    void SetUp() override {
        vtest::pin_test_fonts();
        // a 960 x 640 design: window points are design / 10
        zor_launch_options o = vtest::headless_launch(tmp, fakes, &engine);
        o.services.font = &fonts;
        o.on_exit = [](int) {};
        delegate.reset(new zor_app_delegate(o));
        ASSERT_TRUE(delegate->did_finish_launching()) << delegate->render()->error();
        box = new zor_drawable_textbox("ab", false, 0, false, 0, zor_spot{100, 100, 0},
                                       zor_rect{0, 0, 0, 300, 50, 0}, 20, "DejaVu Sans Mono", 0xff000000u,
                                       0xffffffffu, 0xff888888u);
        zor_drawable_scene::get_root_scene()->append_child(box);
        for (const char* t : {zor_event_type_textbox_active, zor_event_type_textbox_affirm,
                              zor_event_type_textbox_closed})
            vtest::listen(box, "box", t, false, &log, [this](zor_drawable_node*, zor_event* e) {
                if (auto* a = dynamic_cast<zor_event_textbox_affirm*>(e)) affirmed.push_back(str(a->str));
            });
    }
    void TearDown() override {
        zor_drawable_scene::get_root_scene()->clear_children();
        delegate.reset();
        zor_input_dispatcher::get_instance()->set_input_interface(nullptr);
    }
    void frame() {
        delegate->pump_events();
        engine.on_frame();
    }
    int ime_x() {
        int x, y, w, h;
        delegate->events()->text_input_rect(x, y, w, h);
        return x;
    }

    vtest::temp_dir tmp;
    vtest::fake_platform fakes;
    zor_font_implement_ios fonts;
    zor_engine engine;
    std::unique_ptr<zor_app_delegate> delegate;
    zor_drawable_textbox* box = nullptr;
    vtest::event_log log;
    std::vector<std::string> affirmed;
};

TEST_F(ShellTextBox, ComposedTextReachesTheBoxOnceWhenCommitted) {
    ASSERT_NE(delegate->events(), nullptr);
    ASSERT_TRUE(vh_window::push_sdl_mouse_button(true, 38, 12));  // design (380, 120): right of the text
    ASSERT_TRUE(vh_window::push_sdl_mouse_button(false, 38, 12));
    frame();
    ASSERT_TRUE(box->is_active());
    ASSERT_TRUE(delegate->events()->text_input_active());
    frame();
    EXPECT_EQ(log, (vtest::event_log{"box:zor.event.type.textbox.active:target"}));
    const int at_end = ime_x();
    EXPECT_GT(at_end, 10);  // right of the box's left edge (design 100)

    // The composition stays with the view until it is committed.
    ASSERT_TRUE(vh_window::push_sdl_editing("ni"));
    frame();
    EXPECT_EQ(str(box->get_text()), "ab");
    EXPECT_EQ(delegate->viewer()->marked_text(), "ni");
    ASSERT_TRUE(vh_window::push_sdl_text("\xE4\xBD\xA0"));  // the committed character
    frame();
    EXPECT_EQ(str(box->get_text()), "ab\xE4\xBD\xA0");
    EXPECT_EQ(delegate->viewer()->marked_text(), "");
    EXPECT_GT(ime_x(), at_end);  // the input method's window moved with the caret

    ASSERT_TRUE(vh_window::push_sdl_key(SDLK_BACKSPACE));
    frame();
    EXPECT_EQ(str(box->get_text()), "ab");
    EXPECT_EQ(ime_x(), at_end);

    // A return ends input; the composition still open is committed first.
    // (The shell's frame takes SDL's events before the engine's step, so the
    // events queued by the return arrive in that same step.)
    log.clear();
    ASSERT_TRUE(vh_window::push_sdl_editing("x"));
    ASSERT_TRUE(vh_window::push_sdl_key(SDLK_RETURN));
    frame();
    EXPECT_FALSE(box->is_active());
    EXPECT_FALSE(delegate->events()->text_input_active());
    EXPECT_EQ(str(box->get_text()), "abx");
    EXPECT_EQ(log, (vtest::event_log{"box:zor.event.type.textbox.affirm:target",
                                     "box:zor.event.type.textbox.closed:target"}));
    EXPECT_EQ(affirmed, std::vector<std::string>{"abx"});

    // Keys while no box has the keyboard change nothing.
    ASSERT_TRUE(vh_window::push_sdl_text("zz"));
    ASSERT_TRUE(vh_window::push_sdl_key(SDLK_BACKSPACE));
    frame();
    EXPECT_EQ(str(box->get_text()), "abx");
}

}  // namespace
