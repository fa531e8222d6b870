// The script movie clip below the program: ticked by the engine's ticker, its
// frame and loop-end functions run with their arguments; when its script
// object goes (destroyed or collected) while an engine holder keeps the clip,
// it calls nothing any more; animation references come back to their
// baseline.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "engine/core/zor_ref.h"
#include "engine/core/zor_ticker.h"
#include "engine/scene/zor_drawable_movieclip.h"
#include "engine/scene/zor_drawable_scene.h"
#include "lauxlib.h"
#include "lualib.h"
#include "script/qbind_animation.h"
#include "script/qbind_drawable.h"
#include "script/qbind_geometry.h"

namespace {

// A frame with a fixed 4 by 4 rectangle that draws nothing and reports no attributes, fire points
// or rectangles, so clips can step through it without a renderer.
class plain_frame : public zor_animation_frame {
public:
    zor_rect get_rect() override { return zor_rect{0, 0, 0, 4, 4, 0}; }
    void draw(zor_render_interface*, const zor_matrix4f&, const zor_matrix4f&, const zor_blend_func&,
              const zor_premultiply_color4f&, int, float) override {}
    int get_attribute_count() const override { return 0; }
    int get_firepoint_count() const override { return 0; }
    int get_rect_count() const override { return 0; }
    int get_attribute(int) const override { return 0; }
    zor_spot get_firepoint(int) const override { return {}; }
    zor_rect get_rect_at(int) const override { return {}; }
    const char* get_class_name() const override { return "plain_frame"; }
};

// One action of four frames, 25 ms apart, with id 1.
class plain_action : public zor_animation_action {
public:
    // Null for any index outside 0 to 3.
    zor_animation_frame* get_frame(int i) override { return i >= 0 && i < 4 ? &mframes[i] : nullptr; }
    int get_frame_count() const override { return 4; }
    int get_frame_interval() const override { return 25; }
    int get_id() const override { return 1; }
    zor_rect get_action_rect() const override { return zor_rect{0, 0, 0, 4, 4, 0}; }
    zor_rect get_extra_rect() const override { return {}; }
    const char* get_class_name() const override { return "plain_action"; }

private:
    plain_frame mframes[4];
};

// An animation with its single action at index 0 and none elsewhere, which AnimationValues relies
// on when it asks for the frame count of action 1 and gets 0.
class plain_animation : public zor_animation {
public:
    const char* get_class_name() const override { return "plain_animation"; }
    zorcstring get_name() const override { return zorcstring("plain"); }
    int get_action_count() const override { return 1; }
    zor_animation_action* get_action(int i) override { return i == 0 ? &maction : nullptr; }

private:
    plain_action maction;
};

// Shared by every clip the scripts make; TearDown expects its count back at 1, this holder alone,
// once the state is closed.
zor_ref<plain_animation> g_anim;
// Set by keep(); holds an engine clip past the life of its script object.
zor_ref<zor_drawable_movieclip> g_kept;

int l_anim(lua_State* L) { return qbind_push_animation(L, g_anim.get()); }

// keep(clip): the test holds the engine clip beside the script.
int l_keep(lua_State* L) {
    // The cast gives null for a drawable that is no movie clip, which empties g_kept; the tests
    // assert it is set.
    g_kept.reset(dynamic_cast<zor_drawable_movieclip*>(qbind_to_drawable(L, 1)));
    return 0;
}

class clip_script : public ::testing::Test {
protected:
    void SetUp() override {
        // The ticker comes up before the script state, and anim and keep become globals that the
        // chunks call.
        zor_ticker_init();
        g_anim.reset(new plain_animation());
        L = qbind_open_state();
        ASSERT_NE(L, nullptr);
        luaL_openlibs(L);
        qbind_open_register(L);
        qbind_open_geometry(L);
        qbind_open_drawable(L);
        qbind_open_animation(L);
        lua_register(L, "anim", l_anim);
        lua_register(L, "keep", l_keep);
    }
    void TearDown() override {
        // The engine holder goes first and the state is closed next, so every clip has let go of
        // the animation and left the ticker before the two counts are checked.
        g_kept.reset();
        qbind_close_state(L);
        EXPECT_EQ(g_anim->get_ref_count(), 1) << "a clip or value kept the animation";
        g_anim.reset();
        EXPECT_EQ(zor_ticker_count(), 0);
    }
    void run(const char* chunk) {
        int status = luaL_loadstring(L, chunk);
        // A load error skips the call; either failure leaves its message on top, printed with the
        // expectation, and the stack is emptied for the next chunk.
        if (status == 0) status = lua_pcall(L, 0, 0, 0);
        EXPECT_EQ(status, 0) << (lua_isstring(L, -1) ? lua_tostring(L, -1) : "?");
        lua_settop(L, 0);
    }
    std::string global(const char* name) {
        lua_getglobal(L, name);
        // Numbers count as strings here, so a count of 1 reads back as "1"; a missing global reads
        // "nil".
        std::string s = lua_isstring(L, -1) ? lua_tostring(L, -1) : lua_isnil(L, -1) ? "nil" : "?";
        lua_pop(L, 1);
        return s;
    }
    void ticks(int n) {
        // Each step is 26 ms, just over the action's 25 ms frame interval; 8 steps make 208 ms.
        for (int i = 0; i < n; ++i) zor_ticker_update(0.026f);
    }
    lua_State* L = nullptr;
};

TEST_F(clip_script, FunctionsRunFromTheTicker) {
    run(R"lua(
      log = ""
      clip = drawable.create_movieclip(anim(), 1, 0, {[1] = function(c, p, n) log = log .. p .. n .. " " end}, 1,
                                       function(c, p) log = log .. "end:" .. tostring(c == clip) .. p end)
      clip.frame_funcs_parmas = "f"
      clip.loopend_func_params = "e"
      clip:bind_func_onframe(3, function(c, p, n) log = log .. "last" .. n .. " " end)
      drawable.root():append_child(clip)
    )lua");
    ticks(8);
    // "f1 " comes from the table's frame function with params "f", "last4 " from the function
    // bound by bind_func_onframe(3, ...), and "end:truee" from the loop-end function, given the
    // clip itself and params "e", once for its one loop.
    EXPECT_EQ(global("log"), "f1 last4 end:truee");
    // Off the stage and destroyed, so TearDown finds the ticker empty.
    run("drawable.root():remove_child(clip) clip:destory() clip = nil");
}

TEST_F(clip_script, NothingIsCalledAfterTheScriptObjectGoes) {
    run(R"lua(
      calls = 0
      local c = drawable.create_movieclip(anim(), 1, 40, {[1] = function() calls = calls + 1 end,
                                                            [2] = function() calls = calls + 1 end}, -1,
                                          function() calls = calls + 100 end)
      keep(c)
      c:goto_and_stop(1)
      c:destory()
    )lua");
    ASSERT_NE(g_kept.get(), nullptr);
    // Only goto_and_stop(1) called a frame function before destory; the loop-end function never
    // ran.
    EXPECT_EQ(global("calls"), "1");
    EXPECT_EQ(g_kept->get_listener(), nullptr);
    // The engine clip plays on without its script object.
    const int loops = 1;
    // One loop, played on the stage for 8 ticks: the clip finishes, yet the count stays at 1 since
    // it has no listener.
    g_kept->reset_and_play(nullptr, &loops);
    g_kept->on_enter_stage();
    ticks(8);
    EXPECT_FALSE(g_kept->is_playing());
    EXPECT_EQ(global("calls"), "1");

    // The same when the script object is collected.
    g_kept->on_exit_stage();
    g_kept.reset();
    run(R"lua(
      do
        local c = drawable.create_movieclip(anim(), 1, 40, {[1] = function() calls = calls + 1 end})
        keep(c)
      end
      collectgarbage("collect")
      collectgarbage("collect")
    )lua");
    ASSERT_NE(g_kept.get(), nullptr);
    EXPECT_EQ(g_kept->get_listener(), nullptr);
    g_kept->reset_and_play(nullptr, &loops);
    g_kept->on_enter_stage();
    ticks(8);
    // Still 1: the collected clip's frame function never ran.
    EXPECT_EQ(global("calls"), "1");
    g_kept->on_exit_stage();
}

// Two values of one animation compare equal, yet animation.release empties only a: b still answers
// and makes a clip with frame_rate 40, loops -1 and current_frame 0.
TEST_F(clip_script, AnimationValues) {
    run(R"lua(
      local a, b = anim(), anim()
      assert(a == b, "two values of one animation are equal")
      assert(a:get_action_count() == 1)
      assert(a:get_frame_count(0) == 4 and a:get_frame_count(1) == 0)
      assert(a:get_frame_rectangle(0, 4) == nil)
      assert(a.no_such_method == nil)
      animation.release(a)
      assert(a:get_action_count() == 0 and tostring(a) == "animation: null")
      assert(drawable.create_movieclip(a) == nil, "a released value makes no clip")
      assert(b:get_frame_interval(0) == 25)
      local c = drawable.create_movieclip(b)
      assert(c.frame_rate == 40 and c.loops == -1 and c.current_frame == 0)
      c:destory()
    )lua");
}

}  // namespace
