/*
 * Finds the account screens' resource bundle, then builds images, buttons, a header and screen
 * measures on top of it. All state sits in one file-local bundle_state. set_game_folder and
 * set_resource_path choose the folder, and init_var looks for the bundle there once per folder.
 * Every image helper goes through myBundle, so the first image request after a folder change
 * triggers a new lookup. The screen helpers read zui_screen::current() and fall back to a 320 by
 * 480 portrait screen when there is none; isAlignmentLeft and centerToTopPercent measure in that
 * portrait frame and then read the result through the given orientation.
 */
#include "services/acctkit/ui/view_util.h"

#include <sys/stat.h>

#include <algorithm>
#include <cmath>
#include <cstdio>

#include "engine/core/zor_state.h"
#include "services/acctkit/acctkit_util.h"
#include "services/acctkit/ui/view_const.h"
#include "services/acctkit/ui/zui_screen.h"

namespace {

// Where the bundle is looked for and what was found there; the game's
// terminate puts it back as new (view_util::reset).
struct bundle_state {
    // True once a lookup has run for opened_root; set_resource_path clears it to force another
    // lookup.
    bool opened = false;
    std::string opened_root;  // the folder the bundle was looked up in
    // Full path of the bundle folder, or empty when the last lookup found no folder there.
    std::string bundle;
    std::string resource_path;
    // Set only by set_resource_path; while true, resource_path wins over game_folder, even when
    // resource_path is empty.
    bool resource_path_set = false;
    std::string game_folder;
};
bundle_state g_state;

// A failing stat (missing path, no permission) counts as not a directory, so the bundle is then
// treated as absent.
bool is_dir(const std::string& path) {
    struct stat st;
    return ::stat(path.c_str(), &st) == 0 && S_ISDIR(st.st_mode);
}

// Names and types come from code, but a name that walks out of the bundle is refused all the same.
bool plain_name(const std::string& s) {
    return !s.empty() && s.find('/') == std::string::npos && s != "." && s != "..";
}

}  // namespace

void view_util::init_var() {
    // The game's folder, as the launch handed it over (a later run of
    // another game looks again).
    const std::string root = g_state.resource_path_set ? g_state.resource_path : g_state.game_folder;
    // The cache is keyed by the folder. With the same root a repeated call does nothing, but once
    // set_game_folder hands in another folder the next call looks again, so a later game does not
    // reuse the previous game's bundle.
    if (g_state.opened && root == g_state.opened_root) return;
    g_state.opened = true;
    g_state.opened_root = root;
    char path[4096];
    // Fixed 4096-byte buffer: snprintf truncates a longer root, and the truncated path then simply
    // fails the directory test.
    std::snprintf(path, sizeof path, "%s/%s", root.c_str(), "acctkit_resources.bundle");
    // Only an existing directory is accepted; a missing bundle leaves an empty string, which
    // imageByName treats as having no images.
    g_state.bundle = is_dir(path) ? std::string(path) : std::string();
}

const std::string& view_util::myBundle() {
    init_var();
    return g_state.bundle;
}

void view_util::set_game_folder(const std::string& folder) { g_state.game_folder = folder; }

void view_util::reset() { zor_state_renew(g_state); }

// Clearing opened makes the next myBundle look in the new path even when it equals the old
// opened_root.
void view_util::set_resource_path(const std::string& path) {
    g_state.resource_path = path;
    g_state.resource_path_set = true;
    g_state.opened = false;
    g_state.bundle.clear();
}

zui_image_ref view_util::imageByName(const std::string& name, const std::string& type) {
    const std::string& bundle = myBundle();
    // Returns null before touching the filesystem when either part is empty, contains '/', or is
    // '.' or '..', so a request such as name "../x" cannot reach outside the bundle.
    if (bundle.empty() || !plain_name(name) || !plain_name(type)) return nullptr;
    const std::string path = bundle + "/" + name + "." + type;
    struct stat st;
    // Only a regular file is loaded; a directory with the image's name also gives null.
    if (::stat(path.c_str(), &st) != 0 || !S_ISREG(st.st_mode)) return nullptr;
    // Every image of the bundle is a double-resolution image.
    return zui_image::from_png_file(path, 2.0);
}

std::shared_ptr<zui_image_view> view_util::imageViewByName(const std::string& name, const std::string& type) {
    zui_image_ref image = imageByName(name, type);
    if (!image) return nullptr;
    return std::make_shared<zui_image_view>(image);
}

std::shared_ptr<zui_button> view_util::buttonWithImage(const std::string& name, const std::string& type) {
    zui_image_ref image = imageByName(name, type);
    auto b = std::make_shared<zui_button>();
    if (image) {
        b->set_image(image, zui_state_normal);
        // The button is 1.2 times the image's point size, so a 30 by 30 image gives a 36 by 36
        // frame. A missing image leaves a zero frame, which callers can test for.
        b->set_frame({0, 0, image->size().w * 1.2, image->size().h * 1.2});
    } else {
        b->set_frame({0, 0, 0, 0});
    }
    b->set_background_color(zui_color::clear());
    return b;
}

std::shared_ptr<zui_button> view_util::themeButton(const zui_rect& frame, const std::string& title, double radius,
                                                   const std::string& id, std::function<void()> act) {
    auto b = std::make_shared<zui_button>(frame);
    b->set_title(title);
    b->set_title_color(zui_color::white());
    b->set_title_font(view_const::font_button_default());
    b->set_corner_radius(radius);
    b->set_background_color(view_const::background_color_button_default());
    b->set_control_id(id);
    // The lambda copies act, so each button keeps its own action. Every touch event, not only
    // touch-up, runs pressTouch, so the colour follows the finger.
    b->add_target(zui_all_touch_events, [act](zui_control* c, unsigned) { pressTouch(c, act); });
    return b;
}

void view_util::pressTouch(zui_control* c, const std::function<void()>& act) {
    const bool inside = c->is_touch_inside();
    // Shows the pressed colour only while the touch is still tracked and inside; dragging out
    // restores the normal colour.
    c->set_background_color(c->is_tracking() && inside ? view_const::background_color_button_select()
                                                       : view_const::background_color_button_default());
    // A touch that ends inside (tracking over) runs the action; a touch ending outside runs
    // nothing.
    if (inside && !c->is_tracking()) act();
}

std::shared_ptr<zui_button> view_util::backButton() { return buttonWithImage("back", "png"); }
std::shared_ptr<zui_button> view_util::buttonExit() { return buttonWithImage("bar_exit", "png"); }
std::shared_ptr<zui_button> view_util::buttonCall() { return buttonWithImage("bar_call", "png"); }
std::shared_ptr<zui_button> view_util::buttonShop() { return buttonWithImage("bar_shop", "png"); }
std::shared_ptr<zui_button> view_util::buttonStrategy() { return buttonWithImage("bar_strategy", "png"); }
std::shared_ptr<zui_button> view_util::buttonInfo() { return buttonWithImage("bar_info", "png"); }
std::shared_ptr<zui_button> view_util::buttonBind() { return buttonWithImage("bar_bind", "png"); }

zui_view_ref view_util::tessaryIcon(float width) {
    const zui_color header(0.157f, 0.541f, 0.67f, 1);
    auto view = std::make_shared<zui_view>(zui_rect(0, 0, width, 43));
    view->set_background_color(header);
    view->set_corner_radius(view_const::corner_radius());
    // The header is rounded on all corners; this 20-point strip in the same colour covers the top
    // two, leaving only the bottom rounded.
    auto top = std::make_shared<zui_view>(zui_rect(0, 0, width, 20));
    top->set_background_color(header);
    view->add_subview(top);
    if (auto logo = imageViewByName("tessary_logo", "png")) {
        view->add_subview(logo);
        // 21.5 is half the 43-point header height, so the logo is centred both ways; with no logo
        // image the header stays plain.
        logo->set_center({width / 2.0, 21.5});
    }
    return view;
}

zui_size view_util::screenDefaultSize() {
    zui_screen* s = zui_screen::current();
    const zui_size b = s ? s->bounds().size() : zui_size(320, 480);
    // Returns portrait terms: 480 by 320 landscape bounds come back as 320 by 480, while a square
    // or portrait size is returned as is.
    if (b.w <= b.h) return b;
    return {b.h, b.w};
}

zui_size view_util::screenCurrentSize() {
    zui_screen* s = zui_screen::current();
    const zui_size b = s ? s->bounds().size() : zui_size(320, 480);
    const zui_orientation o = s ? s->orientation() : zui_orientation::portrait;
    // In landscape the long side goes first, so 320 by 480 bounds become 480 by 320; portrait and
    // every other orientation fall back to the short-side-first size.
    if (zui_is_landscape(o)) {
        if (b.h <= b.w) return b;
        return {b.h, b.w};
    }
    return screenDefaultSize();
}

double view_util::screenLongSide() {
    double L = 0;
    if (zui_screen* s = zui_screen::current()) L = std::max(s->bounds().w, s->bounds().h);
    // A missing screen and zero bounds both leave L at 0, so acctkit_util's device probe answers
    // instead.
    return L > 0 ? L : acctkit_util::sharedInstance()->screenLongWidth();
}

bool view_util::isAlignmentLeft(const zui_rect& frame, zui_orientation orientation) {
    const zui_size s = screenDefaultSize();
    const float sw = float(s.w), sh = float(s.h);
    const float x = float(frame.x), y = float(frame.y), rw = float(frame.w), rh = float(frame.h);
    const float cx = x + rw / 2, cy = y + rh / 2;
    // dl reduces to |x|, the distance from the left edge, and dr to |x + w - sw|, the distance
    // from the right edge. Example: with screen width 320 and a frame at x 10 of width 40, dl is
    // 10 and dr is 270, so portrait answers left and upside-down answers right.
    const float dl = std::fabs(cx - rw / 2), dr = std::fabs(cx - (sw - rw / 2));
    const float dt = std::fabs(cy - rh / 2), db = std::fabs(cy - (sh - rh / 2));
    switch (orientation) {
    case zui_orientation::portrait: return dl < dr;
    case zui_orientation::portrait_upside_down: return dl > dr;
    // In landscape the user's left and right map to the portrait top and bottom edges, through dt
    // = |y| and db = |y + h - sh|. Equal distances give false in every named case; only the
    // default case answers true.
    case zui_orientation::landscape_right: return dt < db;
    case zui_orientation::landscape_left: return dt > db;
    default: return true;
    }
}

float view_util::centerToTopPercent(const zui_point& point, zui_orientation orientation) {
    const zui_size s = screenDefaultSize();
    const float sw = float(s.w), sh = float(s.h);
    const float px = float(point.x), py = float(point.y);
    switch (orientation) {
    // Each orientation picks the portrait axis that runs down the user's screen. With height 480,
    // y 120 gives 0.25 in portrait and 0.75 upside down; the landscape cases divide by the width
    // instead.
    case zui_orientation::landscape_left: return px / sw;
    case zui_orientation::landscape_right: return (sw - px) / sw;
    case zui_orientation::portrait_upside_down: return (sh - py) / sh;
    default: return py / sh;
    }
}
