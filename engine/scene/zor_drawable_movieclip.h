// The movie clip: a node that plays one action of a frame animation, one
// frame at a time, ticked by the engine's ticker while it plays, and reports
// frame changes and the end of play to an optional listener.
//
// Timing: elapsed time accumulates; each whole frame interval that passes is
// one advance. An interval or rate of 0 or less (or not finite) is never
// taken, and one tick advances at most max_advances_per_tick frames, so a
// long pause cannot stall the frame.
#pragma once

#include <cstdint>

#include "engine/core/zor_ticker.h"
#include "engine/scene/zor_animation.h"
#include "engine/scene/zor_drawable_node.h"

class zor_drawable_movieclip;

// What a clip reports. The clip does not own its listener: whoever installs
// one clears it (set_listener(nullptr)) before it goes away.
class zor_drawable_movieclip_notifiy {
public:
    virtual ~zor_drawable_movieclip_notifiy() {}
    virtual void on_frame_changed(zor_drawable_movieclip* clip, int frame) = 0;
    virtual void on_play_end(zor_drawable_movieclip* clip) = 0;
};

class zor_drawable_movieclip : public zor_drawable_node, public zor_tick_object {
public:
    static constexpr int max_advances_per_tick = 64;
    // The interval a clip plays at when neither its action nor its caller
    // gives a usable one (30 frames per second).
    static constexpr float default_interval_ms = 1000.0f / 30.0f;

    // Plays `action` of `animation` (retained) `loops` times (-1 and 0: without
    // end); a rate above 0 overrides the action's interval. The clip starts
    // playing but joins the ticker only when shown or put on stage. A null
    // animation makes a clip that shows and plays nothing.
    zor_drawable_movieclip(zor_animation* animation, int action, int loops, zor_drawable_movieclip_notifiy* listener,
                           float frame_rate);
    ~zor_drawable_movieclip() override;

    const char* get_class_name() const override { return "zor_drawable_movieclip"; }
    int get_type_id() const override { return zor_drawable_type_movieclip; }
    zorcstring to_string() const override { return zorcstring("zor_drawable_movieclip{}"); }

    void show() override;
    void hide() override;
    void draw(zor_render_interface* renderer, const zor_matrix4f& view, const zor_matrix4f& parent,
              const zor_rect& view_rect, const zor_premultiply_color4f& color, bool dirty, float alpha) override;
    void on_bounds_changed() override;
    zor_rect frame_of_bounds() const override;
    void on_transform_changed() override { mark_frame_dirty(); }
    void join_ticker() override;
    void leave_ticker() override;
    void on_enter_stage() override;
    void on_exit_stage() override;
    void collect_hits(const zor_spot& point, const zor_matrix4f& parent_hit, bool dirty,
                      zor_list<zor_drawable_node*>& hits) override;
    // dt in seconds.
    void tick(float dt) override;

    int get_flip() const { return mflip; }
    // Stores the flags only; bounds follow at the next on_bounds_changed.
    void set_flip(int flip) { mflip = flip; }
    zor_animation* get_animation() const { return manimation.get(); }
    zor_animation_action* get_action() const { return maction; }
    int get_action_index() const { return maction_index; }
    int get_current_frame() const { return mcurrent; }
    int get_frame_count() const { return mframe_count; }
    int get_loops() const { return mloops; }
    // Stores loops only; the advances left are unchanged.
    void set_loops(int loops) { mloops = loops; }
    int get_remaining() const { return mremaining; }
    bool get_backward() const { return mbackward != 0; }
    void reverse() { mbackward = 1; }
    void clear_reverse() { mbackward = 0; }
    float get_frame_rate() const { return mframe_rate; }
    float get_frame_interval() const { return mframe_interval; }
    float get_elapsed() const { return melapsed; }
    bool is_playing() const { return mplaying != 0; }
    zor_drawable_movieclip_notifiy* get_listener() const { return mlistener; }
    void set_listener(zor_drawable_movieclip_notifiy* listener) { mlistener = listener; }

    // Each ignores values <= 0 and values whose counterpart would not be a
    // usable positive number.
    void set_frame_rate(float rate);
    void set_frame_interval(float ms);
    // Nothing when n is out of range or current; otherwise frame changed (n).
    void set_current_frame(int n);
    void goto_and_stop(int n);
    void reset();
    void play();
    void stop();
    // An optional new rate (ignored unless usable) and optional loops: with
    // loops a restart at the first frame (last when backward), else a reset;
    // then play.
    void reset_and_play(const float* rate, const int* loops);
    // Stopped at frame 0 of action n, endless loops, forward. Answers 1.
    int reset_and_set_action(int n);
    // 0 (and nothing changes) for a null animation; else as above with the
    // new animation.
    int reset_and_set_animation(zor_animation* animation, int n);
    // False when n is out of range or there is no action.
    bool get_frame_rect(int n, zor_rect& out) const;

protected:
    void next_frame();
    void end_play();
    void notify_frame(int n);
    // Frame count, interval and rate from the current action.
    void take_action_timing();
    // loops x frame count, kept inside int.
    int advances_for(int loops) const;

    int mflip = 0;
    int mloops = -1;
    int mcurrent = -1;
    int mframe_count = 0;
    float mframe_rate = 1000.0f / default_interval_ms;
    float mframe_interval = default_interval_ms;
    float melapsed = 0;
    uint8_t mplaying = 0;
    uint8_t mbackward = 0;
    int mremaining = 0;
    zor_ref<zor_animation> manimation;
    int maction_index = 0;
    zor_animation_action* maction = nullptr;
    zor_drawable_movieclip_notifiy* mlistener = nullptr;
};
