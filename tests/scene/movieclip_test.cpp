// Movie-clip playback driven by the ticker over the settable clock: the
// frame and end-of-play reports of each start path, leftover time, backward
// play, loop counts, go-to-and-stop, flip, hide and show, and the refusals
// that keep the tick loop finite (intervals and rates of 0 or less, a long
// pause, a null animation).
#include <gtest/gtest.h>

#include <cmath>
#include <climits>
#include <string>
#include <vector>

#include "engine/core/zor_list.h"
#include "engine/core/zor_ref.h"
#include "engine/core/zor_ticker.h"
#include "engine/scene/zor_drawable_movieclip.h"
#include "fake_platform.h"
#include "settable_clock.h"

namespace {

// Shared record of strings: the listener adds frame numbers and "end", and the fake frames add one
// line for each draw call.
typedef std::vector<std::string> log_t;

// A frame 10 + index wide and 5 high that reports every draw as its index, flip, alpha and red
// tint, the last two as whole percentages. For example, frame 1 drawn with flip 1, alpha 0.5 and
// red 0.5 gives "draw 1 flip 1 alpha 50 tint 50".
class fake_frame : public zor_animation_frame {
public:
    fake_frame(int i, log_t* log) : mindex(i), mlog(log) {}
    // Frame 3 is therefore 13 wide, the width the go-to-and-stop test reads back through
    // get_frame_rect.
    zor_rect get_rect() override { return zor_rect{0, 0, 0, float(10 + mindex), 5, 0}; }
    void draw(zor_render_interface*, const zor_matrix4f&, const zor_matrix4f&, const zor_blend_func&,
              const zor_premultiply_color4f& c, int flip, float alpha) override {
        // int() truncates, so 0.499 would log as 49. The values used here, 0.5 and 1, give exact
        // percentages.
        mlog->push_back("draw " + std::to_string(mindex) + " flip " + std::to_string(flip) + " alpha " +
                        std::to_string(int(alpha * 100)) + " tint " + std::to_string(int(c.r * 100)));
    }
    int get_attribute_count() const override { return 0; }
    int get_firepoint_count() const override { return 0; }
    int get_rect_count() const override { return 0; }
    int get_attribute(int) const override { return 0; }
    zor_spot get_firepoint(int) const override { return {}; }
    zor_rect get_rect_at(int) const override { return {}; }
    const char* get_class_name() const override { return "fake_frame"; }

private:
    int mindex;
    log_t* mlog;
};

// Holds a fixed number of frames that all share one interval in milliseconds. get_frame gives null
// outside 0 to count - 1.
class fake_action : public zor_animation_action {
public:
    fake_action(int frames, int interval, log_t* log) : minterval(interval) {
        // Frames are stored by value and the vector never grows after this, so the pointers
        // get_frame returns stay valid.
        for (int i = 0; i < frames; ++i) mframes.emplace_back(i, log);
    }
    zor_animation_frame* get_frame(int i) override {
        return i >= 0 && i < int(mframes.size()) ? &mframes[size_t(i)] : nullptr;
    }
    int get_frame_count() const override { return int(mframes.size()); }
    int get_frame_interval() const override { return minterval; }
    int get_id() const override { return 1; }
    // The action rectangle is 8 wide, which is where the mirrored frame x of 92 comes from (100 -
    // 8) in the flip test.
    zor_rect get_action_rect() const override { return zor_rect{0, 0, 0, 8, 6, 0}; }
    zor_rect get_extra_rect() const override { return {}; }
    const char* get_class_name() const override { return "fake_action"; }

private:
    std::vector<fake_frame> mframes;
    int minterval;
};

// Owns one fake_action for each (frame count, interval) pair and deletes them when it is
// destroyed.
class fake_animation : public zor_animation {
public:
    fake_animation(std::vector<std::pair<int, int>> actions, log_t* log) {
        for (auto& a : actions) mactions.push_back(new fake_action(a.first, a.second, log));
    }
    ~fake_animation() override {
        for (fake_action* a : mactions) delete a;
    }
    const char* get_class_name() const override { return "fake_animation"; }
    zorcstring get_name() const override { return zorcstring("fake"); }
    int get_action_count() const override { return int(mactions.size()); }
    // The null for an out-of-range index is what leaves the clip with no frames after
    // reset_and_set_action(9).
    zor_animation_action* get_action(int i) override {
        return i >= 0 && i < int(mactions.size()) ? mactions[size_t(i)] : nullptr;
    }

private:
    std::vector<fake_action*> mactions;
};

// Records each frame change as its number and each play end as "end". When the reported frame
// equals stop_at, it stops the clip from inside the callback.
class log_listener : public zor_drawable_movieclip_notifiy {
public:
    explicit log_listener(log_t* log) : mlog(log) {}
    void on_frame_changed(zor_drawable_movieclip* clip, int frame) override {
        mlog->push_back(std::to_string(frame));
        if (stop_at == frame) clip->stop();
    }
    void on_play_end(zor_drawable_movieclip*) override { mlog->push_back("end"); }
    // -100 matches no frame these tests reach, so by default the listener never stops a clip.
    int stop_at = -100;

private:
    log_t* mlog;
};

class MovieClip : public ::testing::Test {
protected:
    // Resets the ticker and builds three actions: 4 frames at 25 ms, 3 frames at 25 ms, and 2
    // frames with interval 0.
    void SetUp() override {
        zor_ticker_init();
        anim.reset(new fake_animation({{4, 25}, {3, 25}, {2, 0}}, &draws));
    }
    void TearDown() override {
        // Every clip must have left the ticker (on_exit_stage, hide or an end of play) and been
        // released before each test ends.
        EXPECT_EQ(zor_ticker_count(), 0) << "a clip stayed in the ticker";
        // The one remaining reference is the fixture's own, so any clip still holding the
        // animation raises this count.
        EXPECT_EQ(anim->get_ref_count(), 1) << "a clip kept the animation";
        anim.reset();
    }
    // A clip held by the test.
    zor_ref<zor_drawable_movieclip> make(int action, int loops, float rate = 0) {
        // With rate 0 the action's own interval is used: 25 ms on action 0 gives get_frame_rate()
        // 40.
        return zor_ref<zor_drawable_movieclip>(new zor_drawable_movieclip(anim.get(), action, loops, &listener, rate));
    }
    // n frames of ms each.
    void ticks(int n, int ms) {
        for (int i = 0; i < n; ++i) stepper.step_ms(ms);
    }

    // log is declared before listener, and clock before stepper, so each object exists before the
    // member that takes its address.
    log_t log, draws;
    log_listener listener{&log};
    zor_ref<fake_animation> anim;
    vtest::settable_clock clock;
    vtest::frame_stepper stepper{clock};
};

TEST_F(MovieClip, BothStartPathsShowEveryFrame) {
    // Started by the constructor: nothing until the first interval, then
    // frames 0 to 3 and the end on frame 3.
    zor_ref<zor_drawable_movieclip> c = make(0, 1);
    EXPECT_TRUE(c->is_playing());
    EXPECT_EQ(zor_ticker_count(), 0) << "joins only when put on stage";
    c->on_enter_stage();
    EXPECT_EQ(zor_ticker_count(), 1);
    EXPECT_EQ(c->get_current_frame(), -1);
    // A 26 ms tick passes one 25 ms interval, and the 1 ms leftovers only add up to an extra
    // advance after 25 ticks. So ticks 1 to 4 report frames 0 to 3 plus the end, and the last
    // three ticks show that nothing follows the end.
    ticks(7, 26);
    EXPECT_EQ(log, (log_t{"0", "1", "2", "3", "end"}));
    EXPECT_EQ(c->get_current_frame(), 3);
    EXPECT_FALSE(c->is_playing());
    EXPECT_EQ(zor_ticker_count(), 0);

    // reset_and_play with loops 1: frame 0 at once, then 1 to 3, end on 3.
    log.clear();
    const int one = 1;
    // A null rate pointer keeps the current rate. Frame 0 is reported at once, so three ticks are
    // enough for frames 1 to 3 and the end.
    c->reset_and_play(nullptr, &one);
    EXPECT_EQ(log, (log_t{"0"}));
    ticks(6, 26);
    EXPECT_EQ(log, (log_t{"0", "1", "2", "3", "end"}));
    EXPECT_EQ(c->get_current_frame(), 3);
    // Drops the test's reference so that TearDown sees the animation's count fall back to 1.
    c.reset();
}

TEST_F(MovieClip, LeftoverTimeAndFrameRates) {
    zor_ref<zor_drawable_movieclip> c = make(0, -1);
    c->on_enter_stage();
    // 60 / 25 gives two advances with 10 ms left over, read back in seconds. The frame rate is
    // 1000 / 25 = 40.
    ticks(1, 60);  // a 60 ms tick at 25 ms: two advances, 10 ms kept
    EXPECT_EQ(log, (log_t{"0", "1"}));
    EXPECT_NEAR(c->get_elapsed(), 0.010f, 1e-5f);
    EXPECT_FLOAT_EQ(c->get_frame_rate(), 40);

    // Rates and intervals of 0 or less, or not finite, are never taken.
    c->set_frame_rate(0);
    c->set_frame_rate(-3);
    c->set_frame_rate(INFINITY);
    c->set_frame_interval(0);
    c->set_frame_interval(NAN);
    const float zero = 0, negative = -5, nan = NAN;
    c->reset_and_play(&zero, nullptr);
    c->reset_and_play(&negative, nullptr);
    c->reset_and_play(&nan, nullptr);
    // After all eight refused calls above, the interval is still the action's 25 ms.
    EXPECT_FLOAT_EQ(c->get_frame_interval(), 25);
    const float ten = 10;
    c->reset_and_play(&ten, nullptr);
    // The first argument of reset_and_play is a frame rate, so 10 per second becomes 1000 / 10 =
    // 100 ms.
    EXPECT_FLOAT_EQ(c->get_frame_interval(), 100);
    c->stop();
    c.reset();

    // An action whose interval is 0 plays at the default rate.
    zor_ref<zor_drawable_movieclip> z = make(2, -1);
    EXPECT_FLOAT_EQ(z->get_frame_interval(), zor_drawable_movieclip::default_interval_ms);
    z->on_enter_stage();
    log.clear();
    ticks(1, 100);
    EXPECT_EQ(log.size(), 3u);
    z->on_exit_stage();
    z.reset();

    // A long pause at 1 ms a frame: at most max_advances_per_tick advances.
    zor_ref<zor_drawable_movieclip> fast = make(0, -1);
    fast->set_frame_interval(1);
    fast->on_enter_stage();
    log.clear();
    ticks(1, 3600 * 1000);
    // One hour at 1 ms per frame would be 3.6 million advances. The tick stops at the cap and
    // drops what is left, so elapsed ends below one interval and the next tick does not try to
    // catch up.
    EXPECT_EQ(int(log.size()), zor_drawable_movieclip::max_advances_per_tick);
    EXPECT_LT(fast->get_elapsed(), 0.001f);
    fast->on_exit_stage();
    fast.reset();
}

TEST_F(MovieClip, BackwardPlayAndLoopCounts) {
    zor_ref<zor_drawable_movieclip> c = make(1, -1);
    c->reset_and_set_action(1);  // stopped at frame 0 of the 3-frame action
    EXPECT_FALSE(c->is_playing());
    c->reverse();
    c->play();
    ticks(4, 26);
    // Starting from frame 0, the first backward advance wraps to the last frame, 2, and later
    // advances wrap again after 0.
    EXPECT_EQ(log, (log_t{"2", "1", "0", "2"}));
    c->stop();
    c.reset();

    struct loop_case {
        int loops;
        bool constructor;
        size_t frames;  // frame reports before the end; 0: endless
    };
    const loop_case cases[] = {
        {-1, true, 0}, {0, true, 0}, {1, true, 4}, {3, true, 12}, {-1, false, 0}, {0, false, 0}, {3, false, 12},
    };
    for (const loop_case& k : cases) {
        log.clear();
        zor_ref<zor_drawable_movieclip> m = make(0, k.constructor ? k.loops : -1);
        m->on_enter_stage();
        if (!k.constructor) m->reset_and_play(nullptr, &k.loops);
        ticks(20, 26);
        const std::string what = std::to_string(k.loops) + (k.constructor ? " from the constructor" : " restarted");
        if (k.frames == 0) {
            // The restarted path gets one more report because reset_and_play reports frame 0 at
            // once, and the 20 ticks add one frame each.
            EXPECT_EQ(log.size(), k.constructor ? 20u : 21u) << what;
            EXPECT_TRUE(m->is_playing()) << what;
        } else {
            ASSERT_EQ(log.size(), k.frames + 1) << what;
            EXPECT_EQ(log.back(), "end") << what;
            // Each finite run ends on the last frame, 3, before "end".
            EXPECT_EQ(log[log.size() - 2], "3") << what;
        }
        m->on_exit_stage();
        m.reset();
    }

    // Loop counts whose advances do not fit an int are kept inside it.
    zor_ref<zor_drawable_movieclip> big = make(0, INT_MAX);
    EXPECT_GT(big->get_remaining(), 0);
    const int most = INT_MIN;
    big->reset_and_play(nullptr, &most);
    EXPECT_LT(big->get_remaining(), 0);
    big->stop();
    big.reset();
}

TEST_F(MovieClip, GotoAndStopCurrentFrameAndTheListener) {
    zor_ref<zor_drawable_movieclip> c = make(0, -1);
    c->on_enter_stage();
    ticks(1, 26);
    c->goto_and_stop(2);
    // goto_and_stop reports the new frame, stops the clip and takes it out of the ticker.
    EXPECT_EQ(log, (log_t{"0", "2"}));
    EXPECT_FALSE(c->is_playing());
    EXPECT_EQ(zor_ticker_count(), 0);
    c->goto_and_stop(4);
    c->goto_and_stop(-1);
    c->set_current_frame(-1);
    c->set_current_frame(4);
    c->set_current_frame(2);
    // Frames 4 and -1 are out of range and are ignored. Setting the frame to the current frame, 2,
    // reports nothing.
    EXPECT_EQ(log, (log_t{"0", "2"}));
    c->set_current_frame(1);
    EXPECT_EQ(log.back(), "1");
    zor_rect r;
    EXPECT_TRUE(c->get_frame_rect(3, r));
    EXPECT_FLOAT_EQ(r.width, 13);
    EXPECT_FALSE(c->get_frame_rect(4, r));

    // A listener that stops the clip ends the advances of that tick.
    log.clear();
    listener.stop_at = 3;
    c->play();
    // From frame 1, a 200 ms tick would allow eight advances, but the listener stops the clip on
    // frame 3 and the remaining advances are dropped.
    ticks(1, 200);
    EXPECT_EQ(log, (log_t{"2", "3"}));
    EXPECT_FALSE(c->is_playing());

    // Without a listener the clip still plays.
    c->set_listener(nullptr);
    c->play();
    ticks(1, 26);
    // From frame 3 with endless loops, one advance wraps to frame 0.
    EXPECT_EQ(c->get_current_frame(), 0);
    c->on_exit_stage();
    c.reset();
}

TEST_F(MovieClip, FlipHideShowAndDraw) {
    zor_ref<zor_drawable_movieclip> c = make(0, -1);
    c->set_position(zor_spot{100, 50, 0});
    EXPECT_FLOAT_EQ(c->get_frame().x, 100);
    c->set_flip(1);
    c->on_bounds_changed();
    // The mirrored frame starts 8 to the left of the position, because the action rectangle is 8
    // wide.
    EXPECT_FLOAT_EQ(c->get_frame().x, 92) << "the frame is mirrored";
    EXPECT_FLOAT_EQ(c->get_bounds().x, 0) << "the bounds are not";
    zor_list<zor_drawable_node*> hits, none;
    c->collect_hits(zor_spot{104, 53, 0}, zor_matrix4f_identity, true, hits);
    c->collect_hits(zor_spot{96, 53, 0}, zor_matrix4f_identity, true, none);
    // Hits follow the unmirrored bounds: 104 lies within 100 to 108, while 96 lies only within the
    // mirrored frame, 92 to 100.
    EXPECT_EQ(hits.get_count(), 1);
    EXPECT_EQ(none.get_count(), 0);

    vtest::fake_render_interface r;
    const zor_rect view{0, 0, 0, 960, 640, 0};
    const zor_premultiply_color4f plain(0, 0, 0, 1);
    c->draw(&r, zor_matrix4f_identity, zor_matrix4f_identity, view, plain, true, 1);
    EXPECT_TRUE(draws.empty()) << "nothing before the first frame";
    c->on_enter_stage();
    ticks(2, 26);
    c->set_mix_color(0x80ff0000u);
    c->set_alpha(0.5f);
    c->draw(&r, zor_matrix4f_identity, zor_matrix4f_identity, view, plain, true, 1);
    // Two ticks put the clip on frame 1. The draw then carries the flip, the clip's alpha of 0.5,
    // and a red tint of 50.
    ASSERT_EQ(draws, (log_t{"draw 1 flip 1 alpha 50 tint 50"}));

    // Hidden: out of the ticker; shown: on from the same frame and time.
    c->hide();
    // Hiding takes the clip out of the ticker, so the next three ticks leave its frame at 1 and
    // its elapsed time unchanged.
    EXPECT_EQ(zor_ticker_count(), 0);
    const float kept = c->get_elapsed();
    ticks(3, 26);
    EXPECT_EQ(c->get_current_frame(), 1);
    c->show();
    EXPECT_EQ(zor_ticker_count(), 1);
    EXPECT_FLOAT_EQ(c->get_elapsed(), kept);
    ticks(1, 26);
    // After show, one more 26 ms tick advances from the kept frame 1 and kept elapsed time to
    // frame 2.
    EXPECT_EQ(c->get_current_frame(), 2);
    c->on_exit_stage();
    c.reset();
}

TEST_F(MovieClip, NullAnimationsAreRefused) {
    // A clip with no animation refuses play and drawing, and reports no frames.
    auto* c = new zor_drawable_movieclip(nullptr, 0, 1, &listener, 0);
    const auto hold_c = zor_hold(c);
    EXPECT_FALSE(c->is_playing());
    c->on_enter_stage();
    c->play();
    ticks(3, 100);
    EXPECT_TRUE(log.empty());
    zor_rect r;
    EXPECT_FALSE(c->get_frame_rect(0, r));
    // Setting a null animation again is refused with 0.
    EXPECT_EQ(c->reset_and_set_animation(nullptr, 0), 0);
    vtest::fake_render_interface renderer;
    c->draw(&renderer, zor_matrix4f_identity, zor_matrix4f_identity, zor_rect{0, 0, 0, 960, 640, 0},
            zor_premultiply_color4f(0, 0, 0, 1), true, 1);
    EXPECT_TRUE(draws.empty());
    // A later animation makes it a normal clip; a missing action leaves no frames.
    EXPECT_EQ(c->reset_and_set_animation(anim.get(), 1), 1);
    EXPECT_EQ(c->get_frame_count(), 3);
    // Action 9 does not exist. The call still returns 1 but leaves the clip with zero frames.
    EXPECT_EQ(c->reset_and_set_action(9), 1);
    EXPECT_EQ(c->get_frame_count(), 0);
    EXPECT_FALSE(c->get_frame_rect(0, r));
    // on_enter_stage above put the clip in the ticker, so it must leave before TearDown checks the
    // ticker count.
    c->on_exit_stage();
}

}  // namespace
