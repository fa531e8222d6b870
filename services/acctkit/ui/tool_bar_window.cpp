/*
 * Builds and drives the floating tool bar. build creates the hidden reference view, the icon, the
 * background and the item container, wires each button to the delegate and subscribes to the
 * screen's rotation and resize notices. Unfolding and folding run as chains of screen animations
 * whose completions are wrapped by stage, so that bumping mgeneration (a new sequence or
 * close_bar) voids older completions. Touches either drag the folded window and snap it to the
 * nearer side, or toggle the bar when they land on the icon. The fade and auto-fold timers post
 * delayed tasks and cancel them by generation counters.
 */
#include "services/acctkit/ui/tool_bar_window.h"

#include <cmath>

#include "platform/zor_main_queue.h"
#include "services/acctkit/ui/orientation_view_controllers.h"
#include "services/acctkit/ui/view_util.h"

namespace {

// The idle time before the window fades to faded_alpha; the next constant is the delay before an
// unfolded bar folds itself.
const int64_t k_fade_ms = 5000;
const int64_t k_close_bar_ms = 10000;
const double k_icon = 46;    // the folded window and the icon
const double k_slot = 60;    // one item
const double k_margin = 8;   // the container from the background's far end

// Gives the suffix of each button's control id; any other id falls back to "item".
const char* item_name(int id) {
    switch (id) {
    case 1: return "exit";
    case 2: return "call";
    case 3: return "shop";
    case 4: return "strategy";
    case 5: return "info";
    case 6: return "bind";
    default: return "item";
    }
}

}  // namespace

// The window starts at the folded icon size. build then places it on a side, so this origin stays
// only when the current orientation is unknown.
tool_bar_window::tool_bar_window() : zui_window(zui_rect(0, 90, k_icon, k_icon)) { build(); }

tool_bar_window::~tool_bar_window() {
    // Only the screen we observed, and only while it lives (it is current then).
    if (mobserved && zui_screen::current() == mobserved) {
        mobserved->unobserve(mobs_will);
        mobserved->unobserve(mobs_did);
        mobserved->unobserve(mobs_resize);
    }
}

// Without a current screen the placement and drag code works in portrait.
zui_orientation tool_bar_window::orientation() const {
    zui_screen* s = zui_screen::current();
    return s ? s->orientation() : zui_orientation::portrait;
}

void tool_bar_window::build() {
    canMove = true;
    isMoved = false;
    isShowBind = false;
    set_background_color(zui_color::clear());
    // The portrait-only controller is installed and taken off again: the
    // window turns itself and ends with no root view controller.
    set_root_view_controller(std::make_shared<PortraitViewController>());
    set_root_view_controller(nullptr);

    // The placement reference: sync_reference copies the folded window's transform and centre into
    // it, and place_from_reference converts rectangles out of it.
    emptyView1 = std::make_shared<zui_view>(zui_rect(0, 0, k_icon, k_icon));
    emptyView1->set_hidden(true);
    add_subview(emptyView1);

    // The icon may be null, so every later use checks it.
    barIconImageView = view_util::imageViewByName("tool_bar_icon", "png");
    if (barIconImageView) barIconImageView->set_control_id("tool_bar.icon");

    // A 54 x 54 white circle centred on the 46 x 46 icon, so it overhangs the window by 4 on each
    // side; unfolding later stretches it to the opened width.
    itemBackgroundView = std::make_shared<zui_view>(zui_rect(0, 0, itemBackgroundSize, itemBackgroundSize));
    itemBackgroundView->set_background_color(zui_color::white());
    itemBackgroundView->set_corner_radius(itemBackgroundSize / 2);
    itemBackgroundView->set_hidden(true);
    itemBackgroundView->set_center({k_icon / 2, k_icon / 2});
    itemBackgroundView->set_control_id("tool_bar.background");

    // Sized by set_show_items and shown only when unfolding completes.
    itemContainer = std::make_shared<zui_view>();
    itemContainer->set_background_color(zui_color::clear());
    itemContainer->set_hidden(true);
    itemBackgroundView->add_subview(itemContainer);

    // Each table row ties an item id to its factory, to the member that keeps the button and to
    // the delegate method its tap calls, so the loop treats all six alike.
    typedef void (tool_bar_window_event_delegate::*event)();
    struct item {
        int id;
        std::shared_ptr<zui_button> (*make)();
        std::shared_ptr<zui_button> tool_bar_window::*field;
        event fn;
    };
    const item items[6] = {
        {1, &view_util::buttonExit, &tool_bar_window::exitButton, &tool_bar_window_event_delegate::tool_bar_window_exit_click},
        {2, &view_util::buttonCall, &tool_bar_window::callButton, &tool_bar_window_event_delegate::tool_bar_window_call_click},
        {3, &view_util::buttonShop, &tool_bar_window::shopButton, &tool_bar_window_event_delegate::tool_bar_window_shop_click},
        {4, &view_util::buttonStrategy, &tool_bar_window::strategyButton,
         &tool_bar_window_event_delegate::tool_bar_window_strategy_click},
        {5, &view_util::buttonInfo, &tool_bar_window::infoButton, &tool_bar_window_event_delegate::tool_bar_window_info_click},
        {6, &view_util::buttonBind, &tool_bar_window::bindButton, &tool_bar_window_event_delegate::tool_bar_window_bind_click},
    };
    for (const item& it : items) {
        auto b = it.make();
        b->set_control_id(std::string("tool_bar.") + item_name(it.id));
        // The method pointer is copied into the lambda by value, because the table ends with build
        // while the button keeps the lambda.
        const event fn = it.fn;
        // The button reports to the delegate and changes nothing in the window.
        b->add_target(zui_touch_up_inside, [this, fn](zui_control*, unsigned) {
            if (delegate) (delegate->*fn)();
        });
        itemContainer->add_subview(b);
        this->*it.field = b;
        allItemsButtonDict[it.id] = b;
    }
    // A missing divider image becomes an empty image view, so every entry of itemsLineAry is
    // non-null.
    for (int i = 0; i < 4; ++i) {
        zui_view_ref line = view_util::imageViewByName("bar_line_v", "png");
        if (!line) line = std::make_shared<zui_image_view>(nullptr);
        itemContainer->add_subview(line);
        itemsLineAry.push_back(line);
    }

    // The flags are set before set_show_items because it reads itemBackgroundViewIsOpened. The
    // default items are ids 1, 2 and 5.
    itemBackgroundViewIsOpened = false;
    itemBackgroundViewIsClosed = true;
    set_show_items({1, 2, 5});

    // The opened frame starts from the 54 x 54 circle and takes the container width plus one slot
    // for the icon: three items give 180 + 60 = 240.
    itemBackgroundViewDefaultFrame = itemBackgroundView->frame();
    itemBackgroundViewOpenedFrame = itemBackgroundViewDefaultFrame;
    itemBackgroundViewOpenedFrame.w = itemContainer->frame().w + k_slot;
    itemBackgroundViewDefaultTransform = zui_transform::identity();
    // The folded circle sits at 0.4 scale; unfolding overshoots to 1.1 before settling back to
    // identity.
    itemBackgroundViewClosedTransform = zui_transform::scale(0.4, 0.4);
    itemBackgroundViewOpeningTransform = zui_transform::scale(1.1, 1.1);

    // The icon is added after the background so that it sits above it.
    add_subview(itemBackgroundView);
    if (barIconImageView) {
        add_subview(barIconImageView);
        barIconImageView->set_center({k_icon / 2, k_icon / 2});
    }

    // Observers are registered only when a screen is present; mobserved records which screen, so
    // the destructor unregisters from that same one.
    if (zui_screen* s = zui_screen::current()) {
        mobserved = s;
        mobs_did = s->observe(zui_notice_orientation_did_change,
                              [this](const zui_notice& n) { update_tool_bar_window_orientation(n.previous); });
        mobs_will = s->observe(zui_notice_orientation_will_change,
                               [this](const zui_notice&) { update_tool_bar_window_orientation_pre(); });
        mobs_resize = s->observe(zui_notice_screen_did_resize,
                                 [this](const zui_notice& n) { screen_did_resize(n.previous_size); });
    }
    // Runs the rotation handler once, so the new window starts on a side and turned for the
    // current orientation, as it would after a rotation.
    update_tool_bar_window_orientation(zui_orientation::unknown);
}

// ---------------------------------------------------------------- items

void tool_bar_window::set_show_items(const std::vector<int>& ids) {
    // The ids are kept so that set_show_bind can rebuild the same list.
    currentShowItems = ids;
    // An open bar folds at once, since the widths are about to change.
    if (itemBackgroundViewIsOpened) close_bar();
    itemsButtonAry.clear();
    for (auto& b : allItemsButtonDict) b.second->set_hidden(true);
    for (auto& l : itemsLineAry) l->set_hidden(true);
    // When bind is shown it takes the first slot and counts toward the four.
    if (isShowBind) {
        bindButton->set_hidden(false);
        itemsButtonAry.push_back(bindButton);
    }
    for (int id : ids) {
        // At most four buttons: {1, 2, 5} with bind shown gives bind, 1, 2, 5, and a further id
        // would be dropped.
        if (itemsButtonAry.size() >= 4) break;
        auto it = allItemsButtonDict.find(id);
        // Unknown ids are skipped; a repeated id adds the same button again.
        if (it == allItemsButtonDict.end()) continue;
        it->second->set_hidden(false);
        itemsButtonAry.push_back(it->second);
    }
    const size_t n = itemsButtonAry.size();
    // One line sits between each pair of neighbouring buttons, so n buttons show n - 1 lines.
    for (size_t i = 0; i + 1 < n && i < itemsLineAry.size(); ++i) itemsLineAry[i]->set_hidden(false);
    // One 60-point slot per button at the icon's height: three buttons give 180 x 46, and the
    // opened background is 240 wide.
    itemContainer->set_frame({0, 0, k_slot * double(n), k_icon});
    itemBackgroundViewOpenedFrame.w = k_slot * double(n) + k_slot;
}

void tool_bar_window::set_show_bind(bool show) {
    if (show == isShowBind) return;
    isShowBind = show;
    // Passes a copy, so the argument is not the member that set_show_items overwrites.
    set_show_items(std::vector<int>(currentShowItems));
}

void tool_bar_window::layoutItemContainerChild(bool left) {
    const double cw = itemContainer->bounds().w;
    const double W = itemBackgroundViewOpenedFrame.w;
    const double mid = itemBackgroundSize / 2;
    // On the left side the container sits a margin from the background's far end; on the right
    // side it sits a margin in from the start. Example: W = 240, cw = 180, left gives centre x =
    // 240 - 8 - 90 = 142.
    itemContainer->set_center(left ? zui_point(W - k_margin - cw / 2, mid) : zui_point(cw / 2 + k_margin, mid));
    const int count = int(itemsButtonAry.size());
    // Line j marks the border between slots j and j + 1, at x = 60 (j + 1).
    for (int j = 0; j + 1 < count && j < int(itemsLineAry.size()); ++j)
        itemsLineAry[size_t(j)]->set_center({k_slot * (j + 1), k_icon / 2});
    // The first item is always the one nearest the icon.
    for (int i = 0; i < count; ++i)
        itemsButtonAry[size_t(i)]->set_center(left ? zui_point(30 + k_slot * i, k_icon / 2)
                                                   : zui_point(k_slot * count - 30 - k_slot * i, k_icon / 2));
}

// ---------------------------------------------------------------- show and hide

void tool_bar_window::show() {
    zui_window::show();
    // A window that has already faded stays faded rather than arming a new timer.
    if (alpha() != faded_alpha) startTransluence();
}

void tool_bar_window::hide() {
    zui_window::hide();
    // Alpha returns to 1 only while a fade timer is held.
    clearTransluence();
}

// ---------------------------------------------------------------- reference view

void tool_bar_window::sync_reference() {
    // Its callers run it once the window sits folded in place, so emptyView1 records the folded
    // placement.
    emptyView1->set_transform(transform());
    emptyView1->set_center(center());
}

void tool_bar_window::place_from_reference(const zui_rect& local) {
    // (0, 0, 46, 46) gives back the folded frame; (46 - c, 0, c, 46) widens the window away from
    // the icon while keeping its icon end fixed.
    set_frame(emptyView1->convert_rect(local, this));
}

// ---------------------------------------------------------------- folding

std::function<void(bool)> tool_bar_window::stage(uint64_t generation, std::function<void(tool_bar_window&, bool)> fn) {
    // A weak pointer lets a completion arrive after the window is gone without keeping it alive.
    std::weak_ptr<zui_view> weak = weak_from_this();
    return [weak, generation, fn](bool finished) {
        auto self = std::static_pointer_cast<tool_bar_window>(weak.lock());
        // A mismatch means a newer sequence or close_bar has begun, so the old stage does nothing,
        // not even settling.
        if (!self || self->mgeneration != generation) return;
        fn(*self, finished);
    };
}

void tool_bar_window::switchitemBackgroundViewShowState() {
    // Every tap stops the auto-fold timer; unfolding starts a new one.
    clearCloseBarTimer();
    zui_screen* s = zui_screen::current();
    if (!s) return;
    const bool left = view_util::isAlignmentLeft(frame(), orientation());
    // c is the window's opened width, the background's width less its 4-point overhang: three
    // items give 240 - 4 = 236.
    const float c = float(itemBackgroundViewOpenedFrame.w - 4);
    zui_view* bg = itemBackgroundView.get();

    if (itemBackgroundViewIsClosed) {
        // Both flags stay false during the sequence, so further taps only clear the timer and
        // drags are refused.
        startCloseBarTimer();
        itemBackgroundViewIsClosed = false;
        itemBackgroundViewIsOpened = false;
        const uint64_t gen = ++mgeneration;
        bg->set_hidden(false);
        // The frame is reset under the identity transform and then the closed scale is applied, so
        // the pop always starts from the 0.4 circle.
        s->remove_all_animations(bg);
        bg->set_transform(itemBackgroundViewDefaultTransform);
        bg->set_frame(itemBackgroundViewDefaultFrame);
        bg->set_transform(itemBackgroundViewClosedTransform);
        const double W = itemBackgroundViewOpenedFrame.w;
        // In window coordinates the open bar grows right from the overhang at -4, or on the right
        // side ends at 50 (46 + 4): W = 240 gives x = -190.
        const zui_rect opened = left ? zui_rect(-4, -4, W, 54) : zui_rect(50 - W, -4, W, 54);
        // A stage cut short lands in the unfolded state at once.
        auto settle = [left, c, opened](tool_bar_window& w) {
            w.itemBackgroundView->set_transform(w.itemBackgroundViewDefaultTransform);
            w.itemBackgroundView->set_frame(opened);
            w.finish_unfolding(left, c);
        };
        // The stages are built last to first because each captures the next: pop to 1.1 (0.4 s),
        // back to identity (0.15 s), stretch to opened (0.3 s), then finish_unfolding.
        auto third = stage(gen, [left, c, settle](tool_bar_window& w, bool finished) {
            if (!finished) return settle(w);
            w.finish_unfolding(left, c);
        });
        auto second = stage(gen, [opened, third, settle](tool_bar_window& w, bool finished) {
            if (!finished) return settle(w);
            zui_screen* sc = zui_screen::current();
            // Without a screen the next animation cannot run, so the bar lands unfolded at once.
            if (!sc) return settle(w);
            zui_view* b = w.itemBackgroundView.get();
            sc->animate(0.3, [b, opened] { b->set_frame(opened); }, third);
        });
        auto first = stage(gen, [second, settle](tool_bar_window& w, bool finished) {
            if (!finished) return settle(w);
            zui_screen* sc = zui_screen::current();
            if (!sc) return settle(w);
            zui_view* b = w.itemBackgroundView.get();
            const zui_transform t = w.itemBackgroundViewDefaultTransform;
            sc->animate(0.15, [b, t] { b->set_transform(t); }, second);
        });
        const zui_transform opening = itemBackgroundViewOpeningTransform;
        // Starts the chain; each completion runs the next stage only under the same generation.
        s->animate(0.4, [bg, opening] { bg->set_transform(opening); }, first);
        return;
    }

    if (itemBackgroundViewIsOpened) {
        // The fade is armed again as the bar folds.
        startTransluence();
        itemBackgroundViewIsClosed = false;
        itemBackgroundViewIsOpened = false;
        const uint64_t gen = ++mgeneration;
        // The items hide at once, before the background shrinks.
        itemContainer->set_hidden(true);
        s->remove_all_animations(bg);
        bg->set_transform(itemBackgroundViewDefaultTransform);
        // Earlier stages have already placed the frames, so a finished last step only sets the
        // closed flag.
        auto last = stage(gen, [](tool_bar_window& w, bool finished) {
            if (!finished) return w.settle_folded();
            w.itemBackgroundViewIsClosed = true;
        });
        // The final 0.1 s step scales the circle down to 0.4.
        auto shrink = [last](tool_bar_window& w) {
            zui_screen* sc = zui_screen::current();
            if (!sc) return w.settle_folded();
            zui_view* b = w.itemBackgroundView.get();
            const zui_transform t = w.itemBackgroundViewClosedTransform;
            sc->animate(0.1, [b, t] { b->set_transform(t); }, last);
        };
        if (left) {
            // The background overhangs the smaller window while it shrinks.
            place_from_reference({0, 0, k_icon, k_icon});
            auto next = stage(gen, [shrink](tool_bar_window& w, bool finished) {
                if (!finished) return w.settle_folded();
                shrink(w);
            });
            const zui_rect f = bg->frame();
            // The background narrows to a square of its own height (54) while keeping its origin,
            // collapsing toward the icon.
            s->animate(0.2, [bg, f] { bg->set_frame({f.x, f.y, f.h, f.h}); }, next);
        } else {
            auto next = stage(gen, [shrink](tool_bar_window& w, bool finished) {
                // Window, background and icon go back to their folded places either way.
                w.place_from_reference({0, 0, k_icon, k_icon});
                w.itemBackgroundView->set_frame(w.itemBackgroundViewDefaultFrame);
                if (w.barIconImageView) w.barIconImageView->set_center({k_icon / 2, k_icon / 2});
                if (!finished) return w.settle_folded();
                shrink(w);
            });
            // On the right the background slides to a 54-point square ending at c + 4: c = 236
            // gives x = 186, the icon's end of the opened window.
            s->animate(0.2, [bg, c] { bg->set_frame({double(c) - 50, -4, 54, 54}); }, next);
        }
        return;
    }
    // An animation is running: the tap only stopped the auto-fold timer.
}

void tool_bar_window::finish_unfolding(bool left, float c) {
    itemBackgroundViewIsOpened = true;
    itemBackgroundViewIsClosed = false;
    itemContainer->set_hidden(false);
    layoutItemContainerChild(left);
    if (!left) {
        // The window grows to the left: background and icon keep their places.
        itemBackgroundView->set_frame({0, -4, itemBackgroundViewOpenedFrame.w, 54});
        // The icon moves to the far end of the opened window: 236 - 23 = 213.
        if (barIconImageView) barIconImageView->set_center({double(c) - 23, 23});
    }
    // On the left the window extends right from the icon's corner; on the right it starts c - 46
    // further left, so its right edge stays at the folded icon's edge.
    place_from_reference(left ? zui_rect(0, 0, c, k_icon) : zui_rect(k_icon - c, 0, c, k_icon));
}

// Lands in the folded state at once, with the same frames and flags a completed fold leaves.
void tool_bar_window::settle_folded() {
    place_from_reference({0, 0, k_icon, k_icon});
    itemContainer->set_hidden(true);
    itemBackgroundView->set_transform(itemBackgroundViewDefaultTransform);
    itemBackgroundView->set_frame(itemBackgroundViewDefaultFrame);
    itemBackgroundView->set_transform(itemBackgroundViewClosedTransform);
    if (barIconImageView) barIconImageView->set_center({k_icon / 2, k_icon / 2});
    itemBackgroundViewIsOpened = false;
    itemBackgroundViewIsClosed = true;
}

void tool_bar_window::close_bar() {
    itemBackgroundViewIsClosed = true;
    itemBackgroundViewIsOpened = false;
    ++mgeneration;  // completions of a sequence still running change nothing now
    if (zui_screen* s = zui_screen::current()) {
        // Any completions these removals still deliver fail the generation check bumped above.
        s->remove_all_animations(this);
        s->remove_all_animations(itemBackgroundView.get());
        if (barIconImageView) s->remove_all_animations(barIconImageView.get());
        s->remove_all_animations(itemContainer.get());
    }
    // The side and height fraction are read before the frame is reset below, because the reset
    // frame at the origin would lose them.
    const zui_orientation o = orientation();
    const bool left = view_util::isAlignmentLeft(frame(), o);
    const float p = view_util::centerToTopPercent(center(), o);
    itemContainer->set_hidden(true);
    itemBackgroundView->set_hidden(true);
    if (barIconImageView) barIconImageView->set_center({k_icon / 2, k_icon / 2});
    set_frame({0, 0, k_icon, k_icon});
    // With an unknown orientation the window stays at the origin and the reference is not synced.
    if (!place_on_side(o, left, p, {k_icon, k_icon})) return;
    sync_reference();
}

// ---------------------------------------------------------------- rotation

void tool_bar_window::update_tool_bar_window_orientation_pre() { close_bar(); }

// The side and fraction are read with the previous orientation, which the frame still reflects;
// the window is then placed and turned for the new one, so a window on the user's left stays on
// the user's left.
void tool_bar_window::update_tool_bar_window_orientation(zui_orientation previous) {
    const bool left = view_util::isAlignmentLeft(frame(), previous);
    const float p = view_util::centerToTopPercent(center(), previous);
    const zui_orientation o = orientation();
    if (!place_on_side(o, left, p, frame().size())) return;
    set_transform(zui_transform::rotation(zui_orientation_angle(o)));
    sync_reference();
}

bool tool_bar_window::place_on_side(zui_orientation o, bool left, float p, const zui_size& size) {
    const zui_size S = view_util::screenDefaultSize();
    const double w = size.w, h = size.h;
    switch (o) {
    // Portrait example: S = 320 x 480, w = 46, right side, p = 0.25 gives a centre of (297, 120).
    case zui_orientation::portrait: set_center({left ? w / 2 : S.w - w / 2, S.h * p}); break;
    // Upside down mirrors both axes: the user's left is the screen's right, and p counts from the
    // bottom.
    case zui_orientation::portrait_upside_down: set_center({left ? S.w - w / 2 : w / 2, S.h - S.h * p}); break;
    // In landscape the user's height runs along screen x and the sides lie along screen y;
    // landscape_left mirrors landscape_right.
    case zui_orientation::landscape_right: set_center({S.w - S.w * p, left ? h / 2 : S.h - h / 2}); break;
    case zui_orientation::landscape_left: set_center({S.w * p, left ? S.h - h / 2 : h / 2}); break;
    default: return false;
    }
    return true;
}

void tool_bar_window::screen_did_resize(const zui_size& previous) {
    // A desktop window can be resized, which a phone's screen never is: the
    // centre moves in proportion, then the instant fold puts the icon on the
    // edge of its side at the same fraction of the height.
    const zui_size now = view_util::screenDefaultSize();
    // A zero, negative or NaN previous size would break the division, so nothing moves.
    if (!(previous.w > 0) || !(previous.h > 0)) return;
    const zui_point c = center();
    // Example: a resize from 800 x 600 to 1000 x 600 moves centre x from 400 to 500.
    set_center({c.x * now.w / previous.w, c.y * now.h / previous.h});
    close_bar();
}

// ---------------------------------------------------------------- dragging

bool tool_bar_window::isClick(const zui_view* view, const zui_point& point) const {
    // Only direct subviews count, since the point is in window coordinates and a frame is in its
    // superview's; a null or hidden view never counts.
    if (!view || view->hidden() || view->superview() != this) return false;
    return view->frame().contains(point);
}

void tool_bar_window::touches_began(const zui_touch& t) {
    // A touch wakes the window: any held fade is cancelled and alpha returns to 1.
    beginPoint = t.window_point;
    isMoved = false;
    clearTransluence();
}

void tool_bar_window::touches_moved(const zui_touch& t) {
    // Drags work only while folded; during animation or unfolded, a touch can only end as a tap.
    if (!canMove || !itemBackgroundViewIsClosed) return;
    // window_point is in the window's own coordinates, which move with the window, so after each
    // move the finger sits near beginPoint again and each delta is just the latest step.
    const float dx = float(t.window_point.x - beginPoint.x);
    const float dy = float(t.window_point.y - beginPoint.y);
    zui_point c = center();
    // The delta is in the turned window's axes and is turned back into screen axes for each
    // orientation.
    switch (orientation()) {
    case zui_orientation::portrait_upside_down: c = {c.x - dx, c.y - dy}; break;
    case zui_orientation::landscape_right: c = {c.x - dy, c.y + std::trunc(dx)}; break;
    case zui_orientation::landscape_left: c = {c.x + dy, c.y - std::trunc(dx)}; break;
    default: c = {c.x + dx, c.y + dy}; break;
    }
    set_center(c);
    isMoved = true;
}

void tool_bar_window::touches_ended(const zui_touch& t) {
    // A drag snaps and arms the fade again; it never counts as a tap.
    if (isMoved) {
        processMovedPosition();
        startTransluence();
        return;
    }
    // Only a tap on the visible icon toggles the bar.
    if (isClick(barIconImageView.get(), t.window_point)) switchitemBackgroundViewShowState();
}

// A cancelled drag stays where it was dragged: no snap, no fade.
void tool_bar_window::touches_cancelled(const zui_touch&) {}

void tool_bar_window::processMovedPosition() {
    const zui_rect f = frame();
    const double w = f.w, h = f.h;
    zui_point c = center();
    const zui_size S = view_util::screenDefaultSize();
    if (zui_is_landscape(orientation())) {
        // In landscape the user's sides lie along screen y, so y snaps to the nearer edge and x is
        // clamped onto the screen.
        c.y = std::fabs(c.y - h / 2) < std::fabs(c.y - (S.h - h / 2)) ? h / 2 : S.h - h / 2;
        c.x = std::min(std::max(c.x, w / 2), S.w - w / 2);
    } else {
        // A tie goes right.
        c.x = std::fabs(c.x - w / 2) < std::fabs(c.x - (S.w - w / 2)) ? w / 2 : S.w - w / 2;
        // The clamp keeps the whole window on screen along the user's edge.
        c.y = std::min(std::max(c.y, h / 2), S.h - h / 2);
    }
    zui_screen* s = zui_screen::current();
    // Without a screen the window jumps; otherwise it animates for 0.2 s and syncs the reference
    // in the completion, whether or not the animation finished.
    if (!s) {
        set_center(c);
        sync_reference();
        return;
    }
    std::weak_ptr<zui_view> weak = weak_from_this();
    s->animate(0.2, [this, c] { set_center(c); }, [weak](bool) {
        if (auto self = std::static_pointer_cast<tool_bar_window>(weak.lock())) self->sync_reference();
    });
}

// ---------------------------------------------------------------- timers

void tool_bar_window::startTransluence() {
    // Each start bumps mfade_gen, so only the latest posted task can fade; earlier ones find a
    // newer generation and return.
    const uint64_t gen = ++mfade_gen;
    // The timer is marked held even without a queue, so clearTransluence still resets alpha.
    mfade_held = true;
    zui_screen* s = zui_screen::current();
    if (!s || !s->queue()) return;
    std::weak_ptr<zui_view> weak = weak_from_this();
    s->queue()->post_after(k_fade_ms, [weak, gen] {
        auto self = std::static_pointer_cast<tool_bar_window>(weak.lock());
        if (!self || self->mfade_gen != gen) return;
        self->set_alpha(faded_alpha);
    });
}

void tool_bar_window::clearTransluence() {
    // With nothing held, alpha is left as it is.
    if (!mfade_held) return;
    ++mfade_gen;
    mfade_held = false;
    set_alpha(1);
}

void tool_bar_window::startCloseBarTimer() {
    // Same generation scheme as the fade: only the latest posted task may fold.
    const uint64_t gen = ++mclose_gen;
    mclose_running = true;
    zui_screen* s = zui_screen::current();
    if (!s || !s->queue()) return;
    std::weak_ptr<zui_view> weak = weak_from_this();
    s->queue()->post_after(k_close_bar_ms, [weak, gen] {
        auto self = std::static_pointer_cast<tool_bar_window>(weak.lock());
        if (!self || self->mclose_gen != gen) return;
        self->mclose_running = false;
        // Folds only a visible, fully unfolded bar; the toggle then takes its folding branch.
        if (self->is_show() && self->itemBackgroundViewIsOpened) self->switchitemBackgroundViewShowState();
    });
}

void tool_bar_window::clearCloseBarTimer() {
    // The posted task stays queued but finds a newer generation and returns.
    ++mclose_gen;
    mclose_running = false;
}
