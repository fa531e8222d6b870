/*
 * Builds and tracks modal alerts. show() wraps a new alert in a shared_ptr, builds its window and
 * panel, and adds it to a file-wide list; that list is what keeps the alert alive while it shows.
 * Each button's touch_up_inside action reaches dismiss() through a weak pointer. dismiss() takes
 * the alert off the list, hides the window, then calls the callback once. forget_on() drops the
 * alerts of a screen without calling back.
 */
#include "services/acctkit/ui/zui_alert.h"

#include <algorithm>

#include "services/acctkit/ui/zui_control.h"

namespace {

std::vector<std::shared_ptr<zui_alert>>& g_showing() {
    static std::vector<std::shared_ptr<zui_alert>> list;
    return list;
}

// The alert's root follows every orientation.
class any_orientation_controller : public zui_view_controller {
public:
    // Every orientation but unknown is accepted, so the root turns with the device.
    bool should_autorotate_to(zui_orientation o) const override {
        return o != zui_orientation::unknown;
    }
    zui_orientation_mask supported_orientations() const override { return 2 | 4 | 8 | 16; }
};

// The panel stays centred in the turned root view.
class alert_root : public zui_view {
public:
    zui_view_ref panel;
    void layout_subviews() override {
        if (panel) panel->set_center({bounds().w / 2, bounds().h / 2});
    }
};

}  // namespace

std::shared_ptr<zui_alert> zui_alert::show(const std::string& title, const std::string& message,
                                           const std::vector<std::string>& buttons, callback done) {
    std::shared_ptr<zui_alert> a(new zui_alert());
    a->mtitle = title;
    a->mmessage = message;
    a->mdone = std::move(done);
    a->build(buttons);
    a->mshowing = true;
    g_showing().push_back(a);
    a->mwindow->show();
    return a;
}

// Returns a copy, so a caller can dismiss alerts while walking the result.
std::vector<std::shared_ptr<zui_alert>> zui_alert::showing() { return g_showing(); }

void zui_alert::forget_on(const zui_screen* screen) {
    auto& list = g_showing();
    // Keeps alerts whose window is missing or on another screen. stable_partition moves the ones
    // on this screen to the end and keeps the survivors oldest first.
    auto gone = std::stable_partition(list.begin(), list.end(), [screen](const std::shared_ptr<zui_alert>& a) {
        return !a->mwindow || a->mwindow->joined_screen() != screen;
    });
    for (auto it = gone; it != list.end(); ++it) {
        (*it)->mshowing = false;
        (*it)->mdone = nullptr;
    }
    // The forgotten alerts were already marked not showing with no callback, so a later dismiss on
    // one does nothing.
    list.erase(gone, list.end());
}

void zui_alert::build(const std::vector<std::string>& buttons) {
    zui_screen* s = zui_screen::current();
    // With no current screen, the window falls back to a 320x480 frame.
    const zui_rect screen = s ? s->bounds() : zui_rect(0, 0, 320, 480);
    mwindow = std::make_shared<zui_window>(screen);
    mwindow->set_level(zui_window_level_alert);
    mwindow->set_background_color({0, 0, 0, 0.4f});
    auto root = std::make_shared<alert_root>();
    auto vc = std::make_shared<any_orientation_controller>();
    vc->set_view(root);

    // Example: with a message, the title sits at y 16 and the message at 44; y ends at 96, and two
    // row buttons give a panel height of 96 + 44 = 140.
    const double width = 270, pad = 16, button_h = 44;
    auto panel = std::make_shared<zui_view>();
    panel->set_background_color({0.97f, 0.97f, 0.97f, 1});
    panel->set_corner_radius(8);
    panel->set_clips_to_bounds(true);
    double y = pad;
    auto title = std::make_shared<zui_label>(zui_rect(pad, y, width - 2 * pad, 24));
    title->set_text(mtitle);
    title->set_font(zui_font::system(17));
    title->set_alignment(zui_text_align::center);
    title->set_control_id("alert.title");
    panel->add_subview(title);
    y += 28;
    if (!mmessage.empty()) {
        auto message = std::make_shared<zui_label>(zui_rect(pad, y, width - 2 * pad, 40));
        message->set_text(mmessage);
        message->set_font(zui_font::system(13));
        message->set_alignment(zui_text_align::center);
        message->set_number_of_lines(0);
        message->set_control_id("alert.message");
        panel->add_subview(message);
        y += 44;
    }
    y += 8;
    // Two buttons share a row; more are stacked.
    const size_t n = buttons.size();
    const bool row = n == 2;
    for (size_t i = 0; i < n; ++i) {
        // In a row, each button is 135 wide at x 0 and 135; stacked buttons are full width, one
        // 44-point step apart.
        zui_rect f = row ? zui_rect(i * width / 2, y, width / 2, button_h) : zui_rect(0, y + i * button_h, width, button_h);
        // A 0.5-high line along each button's top edge acts as its separator.
        auto line = std::make_shared<zui_view>(zui_rect(f.x, f.y, f.w, 0.5));
        line->set_background_color({0.8f, 0.8f, 0.8f, 1});
        panel->add_subview(line);
        auto b = std::make_shared<zui_button>(f);
        b->set_title(buttons[i]);
        b->set_title_font(zui_font::system(17));
        b->set_title_color({0, 0.48f, 1, 1});
        b->set_highlighted_background_color({0.85f, 0.85f, 0.85f, 1});
        b->set_control_id("alert.button." + std::to_string(i));
        // build runs after show has put the alert in a shared_ptr, so shared_from_this is valid
        // here. The weak pointer means a tap on an alert that is already gone does nothing.
        std::weak_ptr<zui_alert> self = shared_from_this();
        const int index = static_cast<int>(i);
        b->add_target(zui_touch_up_inside, [self, index](zui_control*, unsigned) {
            if (auto a = self.lock()) a->dismiss(index);
        });
        panel->add_subview(b);
    }
    // Without a message, y is 52, so three stacked buttons give a height of 52 + 3 * 44 = 184.
    const double height = y + (n == 0 ? 0 : row ? button_h : n * button_h);
    panel->set_frame({0, 0, width, height});
    root->panel = panel;
    root->add_subview(panel);
    mwindow->set_root_view_controller(vc);
}

void zui_alert::dismiss(int button) {
    // Later calls, including taps after forget_on, return here, so the callback runs at most once.
    if (!mshowing) return;
    mshowing = false;
    // Holds the alert while it is erased from the list, which may own it, so the rest of this call
    // still has a live object.
    std::shared_ptr<zui_alert> keep = shared_from_this();
    auto& list = g_showing();
    list.erase(std::remove(list.begin(), list.end(), keep), list.end());
    mwindow->hide();
    if (mdone) {
        // The callback is moved out first, so mdone is empty while it runs and afterwards.
        callback fn = std::move(mdone);
        fn(button);
    }
}
