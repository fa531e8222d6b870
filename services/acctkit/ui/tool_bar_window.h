// The floating tool bar: a window of its own (level normal + 1, set by its
// owner) that folded is a 46 x 46 round icon stuck to the user's left or
// right edge. The player drags it along that edge or across to the other
// side; it snaps to the nearer side and fades to alpha 0.4 when left alone.
// A tap on the icon unfolds a white rounded bar with up to four item buttons
// (bind first when it is shown); the bar folds again after 10 s, on a second
// tap, before a rotation, or when the owner asks.
//
// The window turns itself: its places are computed in the screen's fixed
// portrait coordinates and turned for the current orientation, so across a
// rotation the icon keeps its side and its height as the user sees them.
// emptyView1, a hidden 46 x 46 view, keeps the folded window's placement
// (the window's transform and centre): a rectangle converted from it into the
// window's coordinates is, as numbers, the screen rectangle that rectangle
// covers in the folded window, which is how the window grows and shrinks
// around the icon.
//
// Fold states (itemBackgroundViewIsClosed / itemBackgroundViewIsOpened):
// folded (true/false), unfolding and folding (false/false), unfolded
// (false/true). An animation stage that is cut short (its animation removed)
// settles its sequence at once in the state it was heading for, so the bar
// never stays stuck between the two. Main thread only.
#pragma once

#include <cstdint>
#include <functional>
#include <map>
#include <memory>
#include <vector>

#include "services/acctkit/ui/zui_control.h"
#include "services/acctkit/ui/zui_screen.h"

class tool_bar_window_event_delegate {
public:
    virtual ~tool_bar_window_event_delegate() {}
    virtual void tool_bar_window_exit_click() = 0;
    virtual void tool_bar_window_call_click() = 0;
    virtual void tool_bar_window_shop_click() = 0;
    virtual void tool_bar_window_strategy_click() = 0;
    virtual void tool_bar_window_info_click() = 0;
    virtual void tool_bar_window_bind_click() = 0;
};

class tool_bar_window : public zui_window {
public:
    // Builds the window on the current screen (hidden, as every window
    // starts). Its timers and animation stages find the window again through
    // its shared pointer: make it with create().
    tool_bar_window();
    ~tool_bar_window() override;
    static std::shared_ptr<tool_bar_window> create() { return std::make_shared<tool_bar_window>(); }
    const char* kind() const override { return "tool_bar_window"; }

    // The owner's operations.
    void set_show_items(const std::vector<int>& ids);
    void set_show_bind(bool show);
    bool is_show() const { return !hidden(); }
    // Unhides; starts the fade timer unless the window has already faded.
    void show();
    // Hides and stops the fade timer (alpha back to 1).
    void hide();
    // Folds the bar at once, without animation.
    void close_bar();

    // Unfolds or folds (a tap on the icon, the auto-fold timer).
    void switchitemBackgroundViewShowState();
    // Lays the buttons and lines out for the side the window is on.
    void layoutItemContainerChild(bool left);
    // Snaps the window to the nearer side after a drag.
    void processMovedPosition();
    // The orientation is about to change: fold.
    void update_tool_bar_window_orientation_pre();
    // It has changed (previous: the orientation before; unknown without a notice).
    void update_tool_bar_window_orientation(zui_orientation previous);

    // The screen took a new size: the icon keeps its side and its relative
    // height (and an open bar folds).
    void screen_did_resize(const zui_size& previous);

    // The point (window coordinates) lies on the view and the view is there and visible.
    bool isClick(const zui_view* view, const zui_point& point) const;

    void startTransluence();
    void clearTransluence();
    void startCloseBarTimer();
    void clearCloseBarTimer();
    bool fade_timer_held() const { return mfade_held; }
    bool close_bar_timer_running() const { return mclose_running; }

    void touches_began(const zui_touch& t) override;
    void touches_moved(const zui_touch& t) override;
    void touches_ended(const zui_touch& t) override;
    void touches_cancelled(const zui_touch& t) override;

    tool_bar_window_event_delegate* delegate = nullptr;

    zui_point beginPoint;
    bool canMove = true;
    bool isMoved = false;
    std::shared_ptr<zui_image_view> barIconImageView;  // null when the artwork is missing
    zui_view_ref emptyView1;
    zui_view_ref itemBackgroundView;
    float itemBackgroundSize = 54;
    zui_rect itemBackgroundViewDefaultFrame;
    zui_rect itemBackgroundViewOpenedFrame;
    zui_transform itemBackgroundViewDefaultTransform;
    zui_transform itemBackgroundViewClosedTransform;
    zui_transform itemBackgroundViewOpeningTransform;
    bool itemBackgroundViewIsOpened = false;
    bool itemBackgroundViewIsClosed = true;
    zui_view_ref itemContainer;
    std::shared_ptr<zui_button> exitButton, callButton, shopButton, strategyButton, infoButton, bindButton;
    std::map<int, std::shared_ptr<zui_button>> allItemsButtonDict;
    std::vector<zui_view_ref> itemsLineAry;
    std::vector<std::shared_ptr<zui_button>> itemsButtonAry;
    std::vector<int> currentShowItems;
    bool isShowBind = false;

    static constexpr float faded_alpha = 0.4f;

private:
    void build();
    // The window's frame from a rectangle of the folded window's own coordinates.
    void place_from_reference(const zui_rect& local);
    void sync_reference();
    // Centres a window of the given size on the user's left or right edge in
    // o, at the fraction p of the height the user sees; false (nothing
    // moved) for an unknown orientation.
    bool place_on_side(zui_orientation o, bool left, float p, const zui_size& size);
    void finish_unfolding(bool left, float c);
    void settle_folded();
    // Runs fn on the window's next turn only while it lives and no later fold
    // sequence (or close_bar) has started since `generation`.
    std::function<void(bool)> stage(uint64_t generation, std::function<void(tool_bar_window&, bool)> fn);
    zui_orientation orientation() const;

    uint64_t mgeneration = 0;
    uint64_t mfade_gen = 0;
    bool mfade_held = false;
    uint64_t mclose_gen = 0;
    bool mclose_running = false;
    zui_screen* mobserved = nullptr;
    int mobs_will = 0, mobs_did = 0, mobs_resize = 0;
};
