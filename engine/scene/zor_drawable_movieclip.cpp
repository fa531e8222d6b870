/*
 * Drives a movie clip through the frames of one animation action. The constructor and the
 * reset_and_set_* calls pick the action and take its frame count and interval. The play controls
 * set mplaying and join or leave the engine ticker, and tick turns elapsed seconds into frame
 * advances. mremaining counts the advances left before play ends: a positive count reaches 0 and
 * ends play, while 0 or a negative count only falls further and never ends it. Drawing and hit
 * tests use the action rect, mirrored by the flip bits.
 */
#include "engine/scene/zor_drawable_movieclip.h"

#include <climits>
#include <cmath>

#include "engine/core/zor_list.h"
#include "engine/core/zor_render_interface.h"

namespace {

// An interval in ms that the tick loop can work with.
bool usable_interval(float ms) { return std::isfinite(ms) && ms > 0 && std::isfinite(1000.0f / ms); }

// Example: loops 3 on a 1,000,000,000-frame action is 3e9 as int64 and comes back as INT_MAX-1.
int clamp_int(int64_t v) {
    // One short of the ends, so that the +1 of a constructor start and the
    // -1 of an advance stay inside int.
    if (v > INT_MAX - 1) return INT_MAX - 1;
    if (v < INT_MIN + 1) return INT_MIN + 1;
    return int(v);
}

}  // namespace

zor_drawable_movieclip::zor_drawable_movieclip(zor_animation* animation, int action, int loops,
                                               zor_drawable_movieclip_notifiy* listener, float frame_rate)
    : mloops(loops), manimation(animation), maction_index(action), mlistener(listener) {
    mmix_color = 0;
    if (manimation) {
        mplaying = 1;
        maction = manimation->get_action(action);
    }
    // Without an action the frame count stays 0 and the header's default interval stands.
    if (maction) take_action_timing();
    // The caller's rate is applied after the action's timing, so it replaces it.
    if (frame_rate > 0) set_frame_rate(frame_rate);
    // The clip starts before its first frame: the first advance only brings
    // frame 0, so a counted play gets one more advance and shows every frame.
    mremaining = advances_for(loops);
    // Loops 2 on a 5-frame action give 10, then 11. Loops -1 give -5 and loops 0 give 0; tick
    // never brings either count to 0, so both play without end.
    if (mremaining > 0) ++mremaining;
    on_bounds_changed();
}

zor_drawable_movieclip::~zor_drawable_movieclip() {
    // Leaves the ticker before the members are released.
    leave_ticker();
    zor_drawable_node::on_exit_stage();
    manimation.reset();
    maction = nullptr;
}

int zor_drawable_movieclip::advances_for(int loops) const { return clamp_int(int64_t(loops) * mframe_count); }

void zor_drawable_movieclip::take_action_timing() {
    mframe_count = maction ? maction->get_frame_count() : 0;
    if (!maction) return;
    const float interval = float(maction->get_frame_interval());
    // An unusable action interval is ignored, and the previous interval and rate stay.
    if (usable_interval(interval)) {
        mframe_interval = interval;
        mframe_rate = 1000.0f / interval;
    }
}

void zor_drawable_movieclip::set_frame_rate(float rate) {
    if (!(rate > 0) || !usable_interval(1000.0f / rate)) return;
    mframe_rate = rate;
    mframe_interval = 1000.0f / rate;
}

void zor_drawable_movieclip::set_frame_interval(float ms) {
    if (!usable_interval(ms)) return;
    mframe_interval = ms;
    mframe_rate = 1000.0f / ms;
}

void zor_drawable_movieclip::notify_frame(int n) {
    if (mlistener) mlistener->on_frame_changed(this, n);
}

void zor_drawable_movieclip::set_current_frame(int n) {
    if (n < 0 || n >= mframe_count || n == mcurrent) return;
    mcurrent = n;
    notify_frame(n);
}

void zor_drawable_movieclip::goto_and_stop(int n) {
    if (n < 0 || n >= mframe_count) return;
    if (n != mcurrent) {
        // Moving the frame changes the advances left: playing forward from frame 4 to 1 adds 3,
        // from 1 to 4 takes 3 away, so play still ends on the same frame count. Backward play uses
        // the opposite sign.
        const int64_t s = mbackward ? -1 : 1;
        mremaining = clamp_int(int64_t(mremaining) + s * (int64_t(mcurrent) - n));
        mcurrent = n;
        notify_frame(n);
    }
    stop();
}

void zor_drawable_movieclip::reset() {
    if (mframe_count > 0) {
        if (!mbackward && mcurrent != 0) {
            // A forward reset to frame 0 hands back the advances spent since then, e.g. current 3
            // adds 3.
            mremaining = clamp_int(int64_t(mremaining) + mcurrent);
            mcurrent = 0;
            notify_frame(0);
        } else if (mbackward && mcurrent != mframe_count - 1) {
            // A backward reset goes to the last frame: 10 frames with current 4 adds 10-1-4 = 5.
            mremaining = clamp_int(int64_t(mremaining) + (int64_t(mframe_count) - 1 - mcurrent));
            mcurrent = mframe_count - 1;
            notify_frame(mcurrent);
        }
    }
    stop();
}

void zor_drawable_movieclip::play() {
    mplaying = 1;
    join_ticker();
}

void zor_drawable_movieclip::stop() {
    // Already stopped: returns without touching the ticker or melapsed.
    if (!mplaying) return;
    mplaying = 0;
    leave_ticker();
    // The partial interval is dropped, so a later play waits a full interval before its next
    // advance.
    melapsed = 0;
}

void zor_drawable_movieclip::reset_and_play(const float* rate, const int* loops) {
    if (rate) set_frame_rate(*rate);
    if (loops) {
        mloops = *loops;
        // No +1 here because mcurrent is already on the first frame: 2 loops of 5 frames show 10
        // frames in 9 advances, and the 10th ends play.
        mremaining = advances_for(mloops);
        mplaying = 1;
        melapsed = 0;
        if (mframe_count > 0) {
            mcurrent = mbackward ? mframe_count - 1 : 0;
            notify_frame(mcurrent);
        }
    } else {
        reset();
    }
    // Set again after reset, which leaves the clip stopped, so both branches end playing and in
    // the ticker.
    mplaying = 1;
    join_ticker();
}

int zor_drawable_movieclip::reset_and_set_action(int n) {
    // Loops go back to -1, so the new action plays without end once started; the clip is left
    // stopped.
    mloops = -1;
    mcurrent = 0;
    melapsed = 0;
    mplaying = 0;
    mbackward = 0;
    maction_index = n;
    maction = manimation ? manimation->get_action(n) : nullptr;
    // Without an action the clip has no frames to advance through.
    take_action_timing();
    // With mloops -1 this is minus the frame count, a negative count that never ends play.
    mremaining = advances_for(mloops);
    on_bounds_changed();
    return 1;
}

int zor_drawable_movieclip::reset_and_set_animation(zor_animation* animation, int n) {
    if (!animation) return 0;
    manimation.reset(animation);
    return reset_and_set_action(n);
}

bool zor_drawable_movieclip::get_frame_rect(int n, zor_rect& out) const {
    if (!maction || n < 0 || n >= maction->get_frame_count()) return false;
    zor_animation_frame* f = maction->get_frame(n);
    if (!f) return false;
    const zor_rect r = f->get_rect();
    out.x = r.x;
    out.y = r.y;
    out.width = r.width;
    out.height = r.height;
    return true;
}

void zor_drawable_movieclip::next_frame() {
    // Forward wraps from the last frame, or from any out-of-range value such as the starting -1,
    // to 0. Backward wraps from 0 or an out-of-range value to the last frame.
    if (!mbackward) mcurrent = (mcurrent >= mframe_count - 1 || mcurrent < 0) ? 0 : mcurrent + 1;
    else mcurrent = (mcurrent > 0 && mcurrent < mframe_count) ? mcurrent - 1 : mframe_count - 1;
    notify_frame(mcurrent);
}

void zor_drawable_movieclip::end_play() {
    mplaying = 0;
    leave_ticker();
    if (mlistener) mlistener->on_play_end(this);
}

void zor_drawable_movieclip::tick(float dt) {
    // A hidden clip or one without frames accumulates nothing, and a NaN or infinite dt is dropped
    // so melapsed stays finite.
    if (!mplaying || !mvisible || mframe_count <= 0 || !std::isfinite(dt)) return;
    melapsed += dt;
    // The interval is in ms and dt in seconds: at 30 fps the step is about 0.0333, so a dt of 0.09
    // gives 2 advances and keeps about 0.0233.
    const float step = mframe_interval / 1000.0f;
    // Most ticks of a clip show the same frame: nothing more to do.
    if (!(melapsed > step)) return;
    // A listener may stop, change or drop the clip while it runs.
    const zor_ref<zor_drawable_movieclip> hold(this);
    int advances = 0;
    // mplaying is checked on each round because a listener called from next_frame may stop the
    // clip.
    while (mplaying && melapsed > step) {
        // After 64 advances in one tick the rest is cut to less than one interval: a 10 s stall at
        // 30 fps shows 64 frames, not 300.
        if (advances == max_advances_per_tick) {
            melapsed = std::fmod(melapsed, step);
            break;
        }
        ++advances;
        melapsed -= step;
        // The floor holds the count at INT_MIN+1, so an endless clip can run forever without
        // wrapping.
        if (mremaining > INT_MIN + 1) --mremaining;
        // The advance that brings the count to 0 ends play without moving the frame, so the last
        // frame shown stays.
        if (mremaining == 0) {
            end_play();
            break;
        }
        next_frame();
    }
}

void zor_drawable_movieclip::join_ticker() {
    // Only a playing clip joins; play, show and entering the stage all go through here.
    if (mplaying) zor_ticker_add(static_cast<zor_tick_object*>(this));
}

void zor_drawable_movieclip::leave_ticker() { zor_ticker_remove(static_cast<zor_tick_object*>(this)); }

void zor_drawable_movieclip::on_enter_stage() {
    zor_drawable_node::on_enter_stage();
    join_ticker();
}

void zor_drawable_movieclip::on_exit_stage() {
    leave_ticker();
    zor_drawable_node::on_exit_stage();
}

void zor_drawable_movieclip::show() {
    zor_drawable_node::show();
    join_ticker();
}

void zor_drawable_movieclip::hide() {
    zor_drawable_node::hide();
    leave_ticker();
}

namespace {

// The action rect as drawn: mirrored about the origin per flip bit.
zor_rect mirrored(const zor_rect& r, int flip) {
    zor_rect m = r;
    // Bit 1 mirrors x: a rect at x -10 with width 30 (spanning -10..20) becomes x -20, spanning
    // -20..10.
    if (flip & 1) m.x = -(r.width + r.x);
    if (flip & 2) m.y = -(r.height + r.y);
    return m;
}

}  // namespace

void zor_drawable_movieclip::on_bounds_changed() {
    if (maction) {
        const zor_rect a = maction->get_action_rect();
        // The bounds take only the action rect's x, y, width and height, with z and depth 0.
        mbounds = zor_rect{a.x, a.y, 0, a.width, a.height, 0};
    } else {
        mbounds = zor_rect{};
    }
    // The parent hears of the change only when the stored frame really changed.
    if (store_frame(frame_of_bounds())) zor_drawable_node::on_bounds_changed();
}

zor_rect zor_drawable_movieclip::frame_of_bounds() const {
    return maction ? compute_frame(mirrored(mbounds, mflip)) : zor_rect{};
}

void zor_drawable_movieclip::draw(zor_render_interface* renderer, const zor_matrix4f& view,
                                  const zor_matrix4f& parent, const zor_rect& view_rect,
                                  const zor_premultiply_color4f& color, bool dirty, float alpha) {
    // Culled by what is drawn: the mirrored rect when flipped.
    const zor_rect drawn = mirrored(mbounds, mflip);
    float effective = 0;
    if (!begin_draw(parent, view_rect, dirty, alpha, &drawn, effective)) return;
    // A frame index outside the action, such as -1 before the first advance, draws nothing, and
    // the border is skipped as well.
    if (!manimation || !maction || mcurrent < 0 || mcurrent >= maction->get_frame_count()) return;
    if (zor_animation_frame* f = maction->get_frame(mcurrent))
        f->draw(renderer, view, mworld, blend_for_mode(mblend_mode), compose_color(color, mmix_color), mflip,
                effective);
    draw_border(renderer, view);
}

void zor_drawable_movieclip::collect_hits(const zor_spot& point, const zor_matrix4f& parent_hit, bool dirty,
                                          zor_list<zor_drawable_node*>& hits) {
    // The clip counts as hittable only while it has an action.
    collect_leaf_hit(point, parent_hit, dirty, mbounds, hits, maction != nullptr);
}
