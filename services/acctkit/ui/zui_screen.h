// zui's screen: the windows by level, the fixed portrait bounds and the
// current orientation, notices, the first responder and the keyboard,
// touch routing, the layout pass and animations.
//
// The screen's bounds never turn: they are short side x long side. What the
// user sees (the "user view", current_size) is the screen turned by the
// orientation; a window whose root view controller accepts the orientation
// has its root view turned and sized to the user view, and windows that
// turn themselves (the floating tool bar) compute their own transforms, as
// the account views do. Touches arrive in user-view points and are mapped
// onto the screen by the same turn.
//
// Time is the dispatcher's: animations end, and their completions run, as
// work posted to the account client's main queue (acct_main_queue), whose
// clock tests move by hand. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include "services/acctkit/ui/zui_view.h"

class acct_main_queue;

// Window levels: the normal level, the status bar's and the alert's; the
// account windows sit at normal + 1 ... normal + 20.
constexpr double zui_window_level_normal = 0;
constexpr double zui_window_level_status_bar = 1000;
constexpr double zui_window_level_alert = 2000;

class zui_view_controller {
public:
    virtual ~zui_view_controller() {}
    const zui_view_ref& view() const { return mview; }
    void set_view(const zui_view_ref& v) { mview = v; }
    // Defaults: portrait only.
    virtual bool should_autorotate_to(zui_orientation o) const { return o == zui_orientation::portrait; }
    virtual zui_orientation_mask supported_orientations() const { return zui_mask_of(zui_orientation::portrait); }
    virtual bool should_autorotate() const { return true; }

private:
    zui_view_ref mview;
};

class zui_window : public zui_view {
public:
    // Registers with the current screen (zui_screen::current()).
    explicit zui_window(const zui_rect& frame);
    ~zui_window() override;
    const char* kind() const override { return "window"; }
    zui_window* window() override { return this; }

    double level() const { return mlevel; }
    void set_level(double level) { mlevel = level; }
    // Shows the window in front of the others of its level and makes it the key window.
    void make_key_and_visible();
    // Shows or hides; a window shown again comes to the front of its level.
    void show() { set_hidden(false); }
    void hide() { set_hidden(true); }
    void set_hidden(bool h) override;
    bool is_key_window() const;
    uint64_t order() const { return morder; }
    // The screen it joined when it was made (nullptr: none was current).
    const zui_screen* joined_screen() const { return mscreen; }

    // The root view controller's view fills the window and turns with the
    // orientations the controller accepts.
    void set_root_view_controller(const std::shared_ptr<zui_view_controller>& vc);
    const std::shared_ptr<zui_view_controller>& root_view_controller() const { return mroot; }
    // Places the root view for the screen's orientation (the screen calls it).
    void place_root_view();

private:
    friend class zui_screen;
    double mlevel = zui_window_level_normal;
    uint64_t morder = 0;
    zui_screen* mscreen = nullptr;
    std::weak_ptr<bool> mscreen_alive;
    std::shared_ptr<zui_view_controller> mroot;
    zui_orientation mroot_orientation = zui_orientation::portrait;
};

struct zui_notice {
    std::string name;
    // Orientation notices: the orientation before the change.
    zui_orientation previous = zui_orientation::unknown;
    // Keyboard notices: the keyboard's frame on the screen (no on-screen
    // keyboard here: a zero-height strip at the bottom).
    zui_rect keyboard_frame;
    // Size notices: the screen's portrait size before the change.
    zui_size previous_size;
};
extern const char* const zui_notice_orientation_will_change;
extern const char* const zui_notice_orientation_did_change;
extern const char* const zui_notice_keyboard_did_show;
extern const char* const zui_notice_keyboard_did_hide;
// The screen took a new size (the game's view was resized).
extern const char* const zui_notice_screen_did_resize;

enum class zui_idiom { phone, pad };

class zui_screen {
public:
    // portrait: the screen's size in points (either order; kept short side
    // first). queue: the dispatcher whose clock and posts run animations.
    zui_screen(const zui_size& size, acct_main_queue* queue, double scale = 2.0);
    ~zui_screen();
    zui_screen(const zui_screen&) = delete;
    zui_screen& operator=(const zui_screen&) = delete;

    // The screen made last and still alive (the account views read it).
    static zui_screen* current();

    zui_rect bounds() const { return {0, 0, msize.w, msize.h}; }
    double scale() const { return mscale; }
    zui_idiom idiom() const { return midiom; }
    void set_idiom(zui_idiom i) { midiom = i; }
    // A new size (a resized window); windows keep their frames, and a
    // did-resize notice tells those that place themselves.
    void set_size(const zui_size& size);
    // A new density (pixels a point) of the view the screen lies on; the
    // pictures drawn for the old one are drawn again at it.
    void set_scale(double scale) {
        if (scale > 0) mscale = scale;
    }

    zui_orientation orientation() const { return morientation; }
    // Posts will-change, turns the windows that follow the orientation,
    // posts did-change. The same orientation changes nothing.
    void set_orientation(zui_orientation o);
    // The user view's size: the screen turned by the orientation.
    zui_size current_size() const;
    // User-view point -> screen point.
    zui_transform user_to_screen() const;

    // Windows.
    void register_window(zui_window* w);
    void unregister_window(zui_window* w);
    // Visible windows, back to front (level, then the order they were shown).
    std::vector<zui_window*> visible_windows() const;
    zui_window* key_window() const { return mkey; }
    void set_key_window(zui_window* w) { mkey = w; }
    uint64_t next_order() { return ++morder; }

    // Notices.
    typedef std::function<void(const zui_notice&)> observer;
    int observe(const std::string& name, observer fn);
    void unobserve(int id);
    void post(const zui_notice& notice);

    // First responder and keyboard. The keyboard hook hears true when the
    // first responder appears (text input on) and false when it goes.
    zui_view* first_responder() const { return mresponder; }
    bool make_first_responder(zui_view* v);
    bool resign_first_responder(zui_view* v);
    void set_keyboard_hook(std::function<void(bool shown)> hook) { mkeyboard_hook = std::move(hook); }
    bool keyboard_shown() const { return mresponder != nullptr; }

    // Input in user-view points. Each answers true when zui took the event
    // (the engine must not see it).
    bool touch_began(int id, const zui_point& user);
    bool touch_moved(int id, const zui_point& user);
    bool touch_ended(int id, const zui_point& user);
    bool touch_cancelled(int id);
    // Keyboard text for the first responder; false when there is none.
    bool insert_text(const std::string& text);
    bool delete_backward();
    bool set_marked_text(const std::string& text);
    bool press_return();
    // The window a touch at this user point would go to (null: none).
    zui_window* window_at(const zui_point& user) const;

    // The layout pass over every window.
    void layout();

    // Animations: the changes made inside `changes` to centres, bounds,
    // frames, transforms and alphas move there over `seconds`; completion
    // hears true when they ran to their end and false when they were removed.
    void animate(double seconds, const std::function<void()>& changes,
                 std::function<void(bool finished)> completion = {});
    void remove_all_animations(zui_view* v);
    bool is_animating(const zui_view* v) const;
    // What the view shows now: its model values moved back along a running animation.
    zui_view::presentation presentation_of(const zui_view* v) const;
    size_t running_animations() const;

    acct_main_queue* queue() const { return mqueue; }
    int64_t now_ms() const;
    // Whether the screen must be drawn again (something animates).
    bool wants_frames() const;

private:
    friend class zui_view;
    friend class zui_window;
    struct touch_state;
    struct anim_group;
    struct anim;
    void record_change(zui_view* v);
    void end_group(const std::shared_ptr<anim_group>& g);
    void cancel_anim(anim& a);
    zui_point to_window(const zui_window* w, const zui_point& screen_point) const;

    zui_size msize;
    acct_main_queue* mqueue;
    double mscale;
    zui_idiom midiom = zui_idiom::phone;
    zui_orientation morientation = zui_orientation::portrait;
    std::vector<zui_window*> mwindows;
    zui_window* mkey = nullptr;
    uint64_t morder = 0;
    std::map<int, std::pair<std::string, observer>> mobservers;
    int mnext_observer = 1;
    zui_view* mresponder = nullptr;
    std::function<void(bool)> mkeyboard_hook;
    std::map<int, std::unique_ptr<touch_state>> mtouches;
    std::vector<std::unique_ptr<anim>> manims;
    // While an animate block runs: the views changed and their values before.
    bool mrecording = false;
    std::vector<std::pair<std::weak_ptr<zui_view>, zui_view::presentation>> mrecorded;
    std::shared_ptr<bool> malive;
};
