// The input-events module below the scene: keypad and touch objects pushed by
// qbind_push_event, their keys, "consume", the text forms, the reference the
// userdata holds, and the touches the headless runner reads from its options.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/zor_event.h"
#include "engine/core/zor_ref.h"
#include "script_kit.h"
#include "script/qbind_events.h"
#include "script/qbind_geometry.h"
#include "shell/zor_runner.h"

namespace {

// An async event type the input module does not bind, used to check that qbind_push_event pushes
// nil for it.
class other_event : public zor_async_event {
public:
    const char* get_class_name() const override { return "other_event"; }
    zorcstring to_string() const override { return "other"; }
    zor_event* clone() const override { return new other_event(); }
    bool equals(const zor_event*) const override { return false; }
    void run() override {}
};

class InputEventsTest : public ::testing::Test {
protected:
    void SetUp() override {
        qbind_open_geometry(s.get());
        qbind_open_input_events(s.get());
    }
    // Calls the global `listener` with the event; "" or the error.
    std::string deliver(zor_event* e) {
        lua_State* L = s.get();
        lua_getglobal(L, "listener");
        qbind_push_event(L, e);
        std::string error;
        // Pops the error so the stack stays balanced. A non-string error is reported as "?".
        if (lua_pcall(L, 1, 0, 0) != 0) {
            error = lua_tostring(L, -1) ? lua_tostring(L, -1) : "?";
            lua_pop(L, 1);
        }
        return error;
    }
    vtest::script_state s;
};

TEST_F(InputEventsTest, KeypadEventKeysAndConsume) {
    // The listener reads keys, tries to overwrite keycode, reads the touch-only key id, then
    // consumes the event and reads its type again.
    ASSERT_EQ(s.run("function listener(e) got = e code = e.keycode kind = e.type text = tostring(e)\n"
                    "  e.keycode = 1 after_write = e.keycode id = e.id\n"
                    "  e.consume(e) blank = e.type end"),
              "");
    auto* e = new zor_keypd_event(zor_event_type_keypd_down, 42);
    const auto hold_e = zor_hold(e);
    ASSERT_EQ(deliver(e), "");
    EXPECT_EQ(s.eval("code"), "42");
    EXPECT_EQ(s.eval("kind"), "zor.event.type.keypd.down");
    EXPECT_EQ(s.eval("text"), "zor_keypd_event { type:zor.event.type.keypd.down, keycode:42");
    // Writes to keycode are ignored, so it stays 42.
    EXPECT_EQ(s.eval("after_write"), "42");
    EXPECT_EQ(s.eval("id"), "nil");  // a touch key on a keypad event
    // Consuming clears the event's type, which reads as an empty string both from the script and
    // on the C++ side.
    EXPECT_EQ(s.eval("blank"), "");
    EXPECT_TRUE(e->is_consumed());
    EXPECT_EQ(std::string(e->get_type().c_str()), "");
    EXPECT_EQ(s.eval("get_typename(got)"), "zor.event.keypd");
    // The userdata holds its own reference until it is collected.
    EXPECT_EQ(e->get_ref_count(), 2);
    ASSERT_EQ(s.run("got = nil collectgarbage('collect') collectgarbage('collect')"), "");
    EXPECT_EQ(e->get_ref_count(), 1);
}

TEST_F(InputEventsTest, OtherEventsPushNil) {
    ASSERT_EQ(s.run("function listener(e) got = tostring(e) end"), "");
    other_event* o = new other_event();
    auto hold_o = zor_hold(o);
    ASSERT_EQ(deliver(o), "");
    EXPECT_EQ(s.eval("got"), "nil");
    // No userdata was made for the unknown event, so only the test's hold references it. A null
    // event also arrives as nil.
    EXPECT_EQ(o->get_ref_count(), 1);
    hold_o.reset();
    ASSERT_EQ(deliver(nullptr), "");
    EXPECT_EQ(s.eval("got"), "nil");
}

TEST_F(InputEventsTest, TouchPointsEqualityAndReleasedText) {
    ASSERT_EQ(s.run("n = 0 function listener(e) n = n + 1 if n == 1 then first = e else second = e end end"), "");
    auto* e = new zor_touch_event(zor_event_type_touch_moved, 3, 10.5f, -4.0f, 7.0f);
    const auto hold_e = zor_hold(e);
    e->set_local_point(1.5f, 2.5f, 9.0f);
    ASSERT_EQ(deliver(e), "");
    ASSERT_EQ(deliver(e), "");
    // Each push makes a new userdata. == compares the events they hold, while rawequal sees two
    // objects.
    EXPECT_EQ(s.eval("first == second"), "true");  // two userdata, one event
    EXPECT_EQ(s.eval("rawequal(first, second)"), "false");
    // Both the stage and the local point read z as 0 here.
    EXPECT_EQ(s.eval("first.stage.x .. ',' .. first.stage.y .. ',' .. first.stage.z"), "10.5,-4,0");
    EXPECT_EQ(s.eval("first['local'].x .. ',' .. first['local'].y .. ',' .. first['local'].z"), "1.5,2.5,0");
    EXPECT_EQ(s.eval("first.id"), "3");
    EXPECT_EQ(s.eval("first[true]"), "nil");
    EXPECT_EQ(s.eval("first.consume == second.consume"), "true");
    // consume ignores what is not an event.
    ASSERT_EQ(s.run("first.consume(5) first.consume() first.consume({})"), "");
    EXPECT_FALSE(e->is_consumed());
    // Calling __gc by hand releases the event early. The userdata then prints as null, has no keys
    // and equals nothing.
    ASSERT_EQ(s.run("getmetatable(first).__gc(first) released = tostring(first)"), "");
    EXPECT_EQ(s.eval("released"), "touch_event{ null }");
    EXPECT_EQ(s.eval("first.id"), "nil");
    EXPECT_EQ(s.eval("first == second"), "false");
    ASSERT_EQ(s.run("first, second = nil collectgarbage('collect') collectgarbage('collect')"), "");
    // The later collection of the already-released userdata does not release again, so the count
    // ends at 1, not 0.
    EXPECT_EQ(e->get_ref_count(), 1);
}

TEST(InputEventsStates, EachStateKeepsItsOwnConsume) {
    auto* e = new zor_touch_event(zor_event_type_touch_start, 1, 0, 0);
    const auto hold_e = zor_hold(e);
    vtest::script_state kept;
    qbind_open_input_events(kept.get());
    {
        vtest::script_state gone;
        // A second state opens and closes the module. The consume bound in kept must still work
        // afterwards.
        qbind_open_input_events(gone.get());
    }
    lua_State* L = kept.get();
    qbind_push_event(L, e);
    lua_setglobal(L, "e");
    ASSERT_EQ(kept.run("e.consume(e)"), "");
    EXPECT_TRUE(e->is_consumed());
    ASSERT_EQ(kept.run("e = nil collectgarbage('collect')"), "");
}

TEST(RunTouchOption, ParsesOnlyWholeTouches) {
    struct parse_case {
        const char* text;
        bool ok;
        int frame;
        const char* type;
        int id;
        float x, y;
    };
    // The format is frame:type:id:x:y. Rows are refused for an unknown type, id 0, a negative
    // frame, four or six fields, a nan coordinate or empty text.
    const parse_case cases[] = {
        {"0:start:1:170:140", true, 0, zor_event_type_touch_start, 1, 170, 140},
        {"3:moved:2:-1.5:2.25", true, 3, zor_event_type_touch_moved, 2, -1.5f, 2.25f},
        {"1:ended:1:0:0", true, 1, zor_event_type_touch_ended, 1, 0, 0},
        {"1:cancelled:4:0:0", true, 1, zor_event_type_touch_cancelled, 4, 0, 0},
        {"1:leave:1:0:0", false, 0, "", 0, 0, 0},
        {"1:start:0:0:0", false, 0, "", 0, 0, 0},
        {"-1:start:1:0:0", false, 0, "", 0, 0, 0},
        {"1:start:1:0", false, 0, "", 0, 0, 0},
        {"1:start:1:0:0:9", false, 0, "", 0, 0, 0},
        {"1:start:1:nan:0", false, 0, "", 0, 0, 0},
        {"", false, 0, "", 0, 0, 0},
    };
    for (const parse_case& c : cases) {
        zor_run_touch t;
        ASSERT_EQ(zor_parse_run_touch(c.text, &t), c.ok) << c.text;
        // For refused rows only the return value is checked, not the fields of t.
        if (!c.ok) continue;
        EXPECT_EQ(t.frame, c.frame) << c.text;
        EXPECT_EQ(t.type, c.type) << c.text;
        EXPECT_EQ(t.id, c.id) << c.text;
        EXPECT_FLOAT_EQ(t.x, c.x) << c.text;
        EXPECT_FLOAT_EQ(t.y, c.y) << c.text;
    }
}

}  // namespace
