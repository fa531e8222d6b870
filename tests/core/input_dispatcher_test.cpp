// The keyboard focus: forwarding to the text-input target, and the order of
// input end and dropping the target when the keyboard closes.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/zor_event.h"
#include "engine/core/zor_input_dispatcher.h"
#include "fake_platform.h"

namespace {

// A text-input target that records what reaches it; typing "\n" closes the
// keyboard from inside, as a single-line text box does.
class recording_target : public zor_input_delegate, public vtest::call_recorder {
public:
    // Each override records its name and arguments through call_recorder, so tests can check order
    // and values.
    void on_input_begin(float s, float a, float b) override { record("on_input_begin", s, a, b); }
    // The text is recorded at input end so a test sees exactly what the box held when its input
    // ended.
    void on_input_end(float a, float b) override {
        record("on_input_end", a, b);
        // The text box reads its text here for the affirm event.
        record("get_text_at_end", text);
    }
    void insert(const zorcstringref& t) override { record("insert", t); }
    // A "\n" calls back into the dispatcher while it is still forwarding this call; it is recorded
    // but not added to text.
    void insert_text(const zorcstringref& t) override {
        record("insert_text", t);
        if (vtest::std_string(t) == "\n") zor_input_dispatcher::get_instance()->close_keyboard();
        else text += vtest::std_string(t);
    }
    void delete_range(int i, int n) override { record("delete_range", i, n); }
    void delete_backward() override { record("delete_backward"); }
    void delete_line() override { record("delete_line"); }
    void move_caret_to_end() override { record("move_caret_to_end"); }
    // Selection, input type and rect are fixed; only the rect's width of 30 is checked.
    int get_selection_start() override { return 0; }
    int get_selection_length() override { return 0; }
    zorcstring get_text() override { return zorcstring(text.c_str()); }
    void set_text(const zorcstringref& t) override { text = vtest::std_string(t); }
    zor_rect get_input_rect() override {
        zor_rect r;
        r.x = 1;
        r.y = 2;
        r.width = 30;
        r.height = 40;
        return r;
    }
    int get_input_type() override { return 0; }
    void on_input_touch_start(zor_touch_event* e) override { record("touch_start", e->get_id()); }
    void on_input_touch_moved(zor_touch_event* e) override { record("touch_moved", e->get_id()); }
    void on_input_touch_ended(zor_touch_event* e) override { record("touch_ended", e->get_id()); }
    void on_input_touch_cancelled(zor_touch_event* e) override { record("touch_cancelled", e->get_id()); }

    std::string text;
};

// d is the process-wide dispatcher, so TearDown detaches any target left and clears the interface,
// keeping each test from seeing the last one's state.
class InputDispatcher : public ::testing::Test {
protected:
    void SetUp() override { d->set_input_interface(&input); }
    void TearDown() override {
        if (d->get_target()) d->detach(d->get_target());
        d->set_input_interface(nullptr);
    }
    zor_input_dispatcher* d = zor_input_dispatcher::get_instance();
    vtest::fake_input_interface input;
    recording_target box;
};

TEST_F(InputDispatcher, RefusedShowDropsTheTarget) {
    // A refused show (-1) is returned to the caller, no target is kept and the box is never
    // called.
    input.answer("show_keyboard", -1);
    EXPECT_EQ(-1, d->open_keyboard(&box));
    EXPECT_FALSE(d->has_target());
    EXPECT_TRUE(box.calls().empty());
    input.answer("show_keyboard", 0);
    EXPECT_EQ(0, d->open_keyboard(&box));
    EXPECT_EQ(&box, d->get_target());
    // Both the refused and the accepted open asked the platform to show the keyboard.
    EXPECT_EQ(2, input.count("show_keyboard"));
}

TEST_F(InputDispatcher, ForwardsNoticesTextAndTouchesToTheTarget) {
    d->open_keyboard(&box);
    // The shown notice reaches the box as on_input_begin with the same three numbers.
    d->on_keyboard_shown(12.5f, 300, 216);
    d->insert_text("ab");
    d->delete_backward();
    zor_touch_event start(zor_event_type_touch_start, 4, 0, 0);
    zor_touch_event ended(zor_event_type_touch_ended, 4, 0, 0);
    d->touch_start(&start);
    d->touch_ended(&ended);
    EXPECT_EQ((std::vector<std::string>{"on_input_begin", "insert_text", "delete_backward", "touch_start",
                                        "touch_ended"}),
              box.ops());
    EXPECT_EQ((std::vector<std::string>{"12.5", "300", "216"}), box.last_args("on_input_begin"));
    EXPECT_EQ(30.0f, d->get_target_rect().width);
    // Length and caret settings go to the platform input interface, not to the box.
    d->set_max_length(16);
    d->set_caret_index(2);
    EXPECT_EQ((std::vector<std::string>{"16"}), input.last_args("set_max_length"));
    EXPECT_EQ((std::vector<std::string>{"2"}), input.last_args("set_caret_index"));
}

// Every forward is dropped without a target, and the target rect reads as all zeros.
TEST_F(InputDispatcher, WithoutATargetNothingIsForwarded) {
    d->insert_text("x");
    d->delete_backward();
    d->on_keyboard_shown(1, 2, 3);
    d->on_keyboard_hidden(1, 2);
    zor_touch_event start(zor_event_type_touch_start, 1, 0, 0);
    d->touch_start(&start);
    zor_rect r = d->get_target_rect();
    EXPECT_EQ(0.0f, r.x);
    EXPECT_EQ(0.0f, r.width);
    EXPECT_TRUE(box.calls().empty());
}

// The box closes the keyboard itself (return key in a single-line box): its
// input end still reaches it, once, before the target is dropped, with the
// text typed so far.
TEST_F(InputDispatcher, TargetClosingTheKeyboardStillGetsItsInputEnd) {
    d->open_keyboard(&box);
    d->insert_text("hello");
    // Typing "\n" makes the box close the keyboard from inside insert_text.
    d->insert_text("\n");
    EXPECT_FALSE(d->has_target());
    EXPECT_EQ(1, input.count("hide_keyboard"));
    ASSERT_EQ(1, box.count("on_input_end"));
    EXPECT_EQ((std::vector<std::string>{"hello"}), box.last_args("get_text_at_end"));
    // The platform's hidden notice arrives later: nobody is left to end.
    d->on_keyboard_hidden(0, 0);
    EXPECT_EQ(1, box.count("on_input_end"));
}

TEST_F(InputDispatcher, HiddenNoticeDuringHideEndsInputOnce) {
    d->open_keyboard(&box);
    // The fake platform reports the keyboard hidden while hide_keyboard is still running, so the
    // dispatcher is re-entered mid-close.
    input.on_call("hide_keyboard", [this] { d->on_keyboard_hidden(7, 8); });
    d->close_keyboard();
    ASSERT_EQ(1, box.count("on_input_end"));
    // The single input end carries the hidden notice's 7 and 8.
    EXPECT_EQ((std::vector<std::string>{"7", "8"}), box.last_args("on_input_end"));
    EXPECT_FALSE(d->has_target());
}

TEST_F(InputDispatcher, HiddenNoticeEndsInputAndDropsTheTarget) {
    d->open_keyboard(&box);
    d->on_keyboard_hidden(3, 4);
    EXPECT_EQ(1, box.count("on_input_end"));
    EXPECT_FALSE(d->has_target());
    // Text after the target is dropped goes nowhere.
    d->insert_text("late");
    EXPECT_EQ(0, box.count("insert_text"));
}

TEST_F(InputDispatcher, AnotherTargetTakingTheKeyboardEndsTheFirst) {
    recording_target other;
    d->open_keyboard(&box);
    // Opening for another target ends the first one's input; the new target gets none.
    d->open_keyboard(&other);
    EXPECT_EQ(1, box.count("on_input_end"));
    EXPECT_EQ(&other, d->get_target());
    EXPECT_EQ(0, other.count("on_input_end"));
}

TEST_F(InputDispatcher, DetachDropsAGoingTargetWithoutCallingIt) {
    recording_target other;
    d->open_keyboard(&box);
    d->detach(&other);  // not the target: nothing
    EXPECT_EQ(&box, d->get_target());
    // Detaching the target hides the keyboard but does not call the target's input end.
    d->detach(&box);
    EXPECT_FALSE(d->has_target());
    EXPECT_EQ(1, input.count("hide_keyboard"));
    EXPECT_EQ(0, box.count("on_input_end"));
}

TEST_F(InputDispatcher, WithoutAPlatformKeyboardNothingOpens) {
    d->set_input_interface(nullptr);
    // Any nonzero result counts as failure; no target is kept.
    EXPECT_NE(0, d->open_keyboard(&box));
    EXPECT_FALSE(d->has_target());
}

}  // namespace
