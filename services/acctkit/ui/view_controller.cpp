/*
 * Builds and drives the account login interface: a dimmed root window that holds a square root
 * view with six forms, a mask view above them that carries the loading box, and a tiny separate
 * window for the welcome banner. Each form gets a form_slot that says how it shows and hides.
 * show_form and hide_form run the slides and fades through animate, and each animation holds the
 * event mask through view_mask until it ends. The forms' event callbacks land here and either move
 * between forms or pass filled-in input to mdelegate. The screen observers and the posted banner
 * steps check the shared malive flag, so none of them runs after destruction.
 */
#include "services/acctkit/ui/view_controller.h"

#include <algorithm>
#include <cmath>

#include "services/acctkit/acctkit_util.h"
#include "platform/zor_service_log.h"
#include "platform/zor_main_queue.h"
#include "services/acctkit/ui/zui_alert.h"
#include "services/acctkit/ui/zui_control.h"

namespace {

// The two portrait orientations form one family; update_window_orientation recentres the root view
// only when an orientation change crosses between families.
bool is_portrait(zui_orientation o) {
    return o == zui_orientation::portrait || o == zui_orientation::portrait_upside_down;
}

}  // namespace

// ------------------------------------------------------------------ building

view_controller::view_controller() : mmask(this), malive(std::make_shared<bool>(true)) {
    // The screen is captured once. The observers below and follow_screen_size work on this screen,
    // while animate and show_welcome look up the current screen each time.
    mscreen = zui_screen::current();
    const zui_rect screen = mscreen ? mscreen->bounds() : zui_rect(0, 0, 320, 480);
    acct_log("view_controller scale:%f %f %f %f %f", mscreen ? mscreen->scale() : 1.0, screen.x, screen.y, screen.w,
             screen.h);
    acct_log("systemVersion:%f", double(acctkit_util::sharedInstance()->systemVersion()));
    // For example, a 320x480 screen gives shortv 320 and longv 480. The window starts
    // portrait-shaped at 320x480, and the root view becomes a 480x480 square centred at (160,240),
    // which overhangs the window by 80 points on each side. After a turn to landscape it still
    // covers the window.
    const double shortv = std::min(screen.w, screen.h), longv = std::max(screen.w, screen.h);

    mroot_window = std::make_shared<zui_window>(zui_rect(screen.x, screen.y, shortv, longv));
    mroot_window->set_background_color({0, 0, 0, 0.2f});
    // Five levels above normal puts the interface over ordinary windows, and the banner window at
    // +20 sits above it.
    mroot_window->set_level(zui_window_level_normal + 5);
    mroot_window->set_control_id("account.window");

    mroot_view = std::make_shared<zui_view>(zui_rect(0, 0, longv, longv));
    mroot_view->set_center({shortv / 2, longv / 2});
    mroot_view->set_control_id("account.root");
    mroot_window->add_subview(mroot_view);

    // The mask has the same square geometry as the root view. It is added after the root view, so
    // it lies above every form and takes their touches whenever view_mask shows it.
    mroot_mask = std::make_shared<zui_view>(zui_rect(0, 0, longv, longv));
    mroot_mask->set_center({shortv / 2, longv / 2});
    mroot_mask->set_hidden(true);
    mroot_mask->set_control_id("account.mask");
    mroot_window->add_subview(mroot_mask);

    // The six forms, each hidden until shown.
    mlogin_index = login_index_view::create();
    mlogin_index->setDelegate(this);
    mlogin_guide = login_guide_view::create();
    mlogin_guide->setDelegate(this);
    maccount_login = account_login_view::create();
    maccount_login->setDelegate(this);
    mregister = register_view::make();
    mregister->setDelegate(this);
    mreset_password = reset_password_view::make();
    mreset_password->setDelegate(this);
    mbind = bind_view::make();
    mbind->setDelegate(this);

    // INDEX keeps the slot defaults: it can slide in, it is centred on a style 0 show, and it
    // fades over card_fade_seconds.
    form_slot& index = mforms[INDEX];
    index.view = mlogin_index;

    form_slot& guide = mforms[GUIDE];
    guide.view = mlogin_guide;
    // With slides_in false, show_form ignores style 1 for the guide, so it can appear only at
    // once.
    guide.slides_in = false;
    guide.before_top = [this] { mlogin_guide->reset_view(); };

    form_slot& login = mforms[ACCOUNT_LOGIN];
    login.view = maccount_login;
    login.after_show = [this] { maccount_login->reset(); };
    login.hide_keyboard = [this] { maccount_login->hide_keyboard(); };

    // shared_from_this requires each two-tab form to be owned by a shared_ptr already, which the
    // make() calls above provide.
    two_tab_form* two_tab[3] = {mregister.get(), mreset_password.get(), mbind.get()};
    for (int i = 0; i < 3; ++i) {
        form_slot& f = mforms[REGISTER + i];
        two_tab_form* form = two_tab[i];
        f.view = form->shared_from_this();
        // A style 0 show leaves these forms where they are, so a form that slid out after a style
        // 3 hide stays 600 points below the centre.
        f.centred_at_once = false;
        f.fade_seconds = form_fade_seconds;
        f.after_show = [form] { form->reset(); };
        f.hide_keyboard = [form] { form->hide_keyboard(); };
    }
    // Every form starts centred and hidden. The forms are added in enum order, so a later form
    // lies on top until show_top raises another.
    for (form_slot& f : mforms) {
        f.view->set_center(get_root_view_center());
        f.view->set_hidden(true);
        mroot_view->add_subview(f.view);
    }

    // The loading box is centred in the mask, and the spinner is centred in the box;
    // follow_screen_size recentres the box when the mask is resized.
    mloading_box = std::make_shared<zui_view>(zui_rect(0, 0, 100, 61.8));
    mloading_box->set_center(mroot_mask->bounds().center());
    mloading_box->set_corner_radius(6);
    mloading_box->set_background_color({0, 0, 0, 0.618f});
    mloading_box->set_hidden(true);
    mloading_box->set_control_id("account.loading");
    mloading_indicator = std::make_shared<zui_activity_indicator>(zui_indicator_style::white_large);
    mloading_indicator->set_center(mloading_box->bounds().center());
    mloading_box->add_subview(mloading_indicator);
    mroot_mask->add_subview(mloading_box);

    mwelcome_window = std::make_shared<zui_window>(zui_rect(0, 0, 2, 2));
    mwelcome_window->set_background_color(zui_color::clear());
    mwelcome_window->set_level(zui_window_level_normal + 20);
    // The banner lies outside the tiny window; only the window's own two
    // points could take a touch, so the game below keeps its touches.
    mwelcome_window->set_user_interaction_enabled(false);
    // The banner sits just above the 2x2 window with its origin at y -40. It stays visible only
    // because views are drawn outside their window's bounds.
    mwelcome_view = std::make_shared<zui_view>(zui_rect(0, -40, 294, 40));
    mwelcome_view->set_background_color(zui_color::black());
    mwelcome_view->set_corner_radius(6);
    mwelcome_view->set_control_id("account.welcome");
    mwelcome_window->add_subview(mwelcome_view);
    mwelcome_label = std::make_shared<zui_label>(mwelcome_view->bounds());
    mwelcome_label->set_background_color(zui_color::clear());
    mwelcome_label->set_text_color(zui_color::white());
    mwelcome_label->set_font(zui_font::system(14));
    mwelcome_label->set_alignment(zui_text_align::center);
    mwelcome_label->set_control_id("account.welcome.label");
    mwelcome_view->add_subview(mwelcome_label);

    if (mscreen) {
        // The observers capture this raw pointer, so each one first locks the weak alive flag; the
        // destructor clears that flag before it unregisters them.
        std::weak_ptr<bool> alive = malive;
        morientation_observer = mscreen->observe(zui_notice_orientation_did_change, [this, alive](const zui_notice& n) {
            if (alive.lock()) update_window_orientation(n.previous);
        });
        mresize_observer = mscreen->observe(zui_notice_screen_did_resize, [this, alive](const zui_notice&) {
            if (alive.lock()) follow_screen_size();
        });
    }
    // Passing unknown counts as a family change, so the root view and mask are centred for the
    // starting orientation.
    update_window_orientation(zui_orientation::unknown);
}

view_controller::~view_controller() {
    *malive = false;
    // The screen may have gone before the controller (the shell's ends first).
    if (mscreen && zui_screen::current() == mscreen) {
        // Unregistering happens only when mscreen is still the current screen, so a screen that
        // has already gone is never called.
        if (morientation_observer) mscreen->unobserve(morientation_observer);
        if (mresize_observer) mscreen->unobserve(mresize_observer);
    }
    // Only slots with a hide_keyboard function have one to call: the account login form and the
    // three two-tab forms.
    for (form_slot& f : mforms)
        if (f.hide_keyboard) f.hide_keyboard();
}

// ------------------------------------------------------------- animations

void view_controller::animate(double seconds, const std::function<void()>& changes, std::function<void()> done) {
    // Without a screen the changes and done run synchronously, so callers see the end state before
    // animate returns.
    zui_screen* s = zui_screen::current();
    if (!s) {
        changes();
        if (done) done();
        return;
    }
    std::weak_ptr<bool> alive = malive;
    // The finished flag is ignored, so done runs even for an interrupted animation; a hide's mask
    // hold is therefore always released unless the controller has died.
    s->animate(seconds, changes, [alive, done](bool) {
        if (alive.lock() && done) done();
    });
}

// ------------------------------------------------------------------- masks

view_mask::ticket view_controller::push_event_mask() { return mmask.push_event_mask(); }

void view_controller::pop_event_mask(view_mask::ticket t) { mmask.pop_event_mask(t); }

void view_controller::push_loading_mask() { mmask.push_loading_mask(); }

void view_controller::pop_loading_mask() { mmask.pop_loading_mask(); }

// view_mask calls the two sink methods as its holds come and go. For example, the mask is shown
// once any hold exists and hidden when the last one goes.
void view_controller::set_mask_shown(bool shown) { mroot_mask->set_hidden(!shown); }

void view_controller::set_loading_shown(bool shown) {
    if (shown) show_loading();
    else hide_loading();
}

void view_controller::show_loading() {
    // The early return on an unchanged state keeps repeated calls from restarting the spinner.
    if (!mloading_box->hidden()) return;
    mloading_box->set_hidden(false);
    mloading_indicator->start_animating();
}

void view_controller::hide_loading() {
    if (mloading_box->hidden()) return;
    mloading_box->set_hidden(true);
    mloading_indicator->stop_animating();
}

// ------------------------------------------------------------ show, hide

zui_point view_controller::get_root_view_center() const {
    // The centre comes from the root view's own bounds, not from its frame. For a 480 square this
    // gives (240,240) in every orientation, because only the root view's centre in the window
    // moves.
    const zui_rect b = mroot_view->bounds();
    return {b.w / 2, b.h / 2};
}

void view_controller::show_top(zui_view* form) {
    form->set_hidden(false);
    mroot_view->bring_subview_to_front(form);
}

void view_controller::check_show_root_window() { mroot_window->make_key_and_visible(); }

// Style 0 shows at once. Style 1 slides the form up from slide_distance below the centre. Any
// other style does nothing, and so does style 1 when the slot has slides_in false. Each real show
// bumps shows, which cancels a hide animation that is still running.
void view_controller::show_form(form_id id, int64_t style) {
    form_slot& f = mforms[id];
    zui_view* v = f.view.get();
    const zui_point centre = get_root_view_center();
    if (style == 0) {
        ++f.shows;
        if (f.centred_at_once) v->set_center(centre);
        // Alpha is reset to 1 because a style 2 hide leaves the form at faded_alpha.
        v->set_alpha(1);
        if (f.before_top) f.before_top();
        show_top(v);
        check_show_root_window();
        if (f.after_show) f.after_show();
        return;
    }
    if (style != 1 || !f.slides_in) return;
    ++f.shows;
    // The hold blocks touches for the 0.4 s slide. For example, at centre (240,240) the form
    // starts at (240,840) and rises to (240,240), and the hold is released when the animation
    // ends.
    const view_mask::ticket hold = push_event_mask();
    show_top(v);
    check_show_root_window();
    // after_show runs before the slide starts, so the form's reset is done while it is still
    // offscreen.
    if (f.after_show) f.after_show();
    v->set_center({centre.x, centre.y + slide_distance});
    v->set_alpha(1);
    animate(slide_seconds, [v, centre] { v->set_center(centre); }, [this, hold] { pop_event_mask(hold); });
}

void view_controller::hide_form(form_id id, int64_t style) {
    form_slot& f = mforms[id];
    // The keyboard is dismissed first for every style, including styles that do nothing.
    if (f.hide_keyboard) f.hide_keyboard();
    zui_view* v = f.view.get();
    // The show count is captured now, and finish hides the form only if no show happened in
    // between. For example, a fade that starts at shows 3 and is followed by a show that makes it
    // 4 leaves the form up.
    const uint64_t shows = f.shows;
    // The form goes when its animation ends, unless it was shown again meanwhile.
    auto finish = [this, id, shows](view_mask::ticket hold) {
        pop_event_mask(hold);
        form_slot& slot = mforms[id];
        if (slot.shows == shows) slot.view->set_hidden(true);
    };
    switch (style) {
    case 0:
        // An immediate hide changes neither shows nor alpha, and it does not touch any animation
        // that is already running on the form.
        v->set_hidden(true);
        return;
    case 2: {
        const view_mask::ticket hold = push_event_mask();
        // A style 2 hide fades the form to alpha 0.1 rather than 0, and the form is then set
        // hidden in finish.
        animate(f.fade_seconds, [v] { v->set_alpha(faded_alpha); }, [finish, hold] { finish(hold); });
        return;
    }
    case 3: {
        const view_mask::ticket hold = push_event_mask();
        const zui_point centre = get_root_view_center();
        animate(slide_seconds, [v, centre] { v->set_center({centre.x, centre.y + slide_distance}); },
                [this, id, finish, hold] {
                    finish(hold);
                    // Once the index card has slid away, the whole interface closes. finish has
                    // already released this hold, and hide_all then clears every other hold.
                    if (id == INDEX) hide_all(nullptr);
                });
        return;
    }
    default:
        return;
    }
}

void view_controller::show_login_index_view(int64_t style) { show_form(INDEX, style); }
void view_controller::show_login_guide_view(int64_t style) { show_form(GUIDE, style); }
void view_controller::show_account_login_view(int64_t style) { show_form(ACCOUNT_LOGIN, style); }
void view_controller::show_register_view(int64_t style) { show_form(REGISTER, style); }
void view_controller::show_reset_password_view(int64_t style) { show_form(RESET_PASSWORD, style); }
void view_controller::show_bind_view(int64_t style) { show_form(BIND, style); }

void view_controller::hide_login_index_view(int64_t style) { hide_form(INDEX, style); }
void view_controller::hide_login_guide_view(int64_t style) { hide_form(GUIDE, style); }
void view_controller::hide_account_login_view(int64_t style) { hide_form(ACCOUNT_LOGIN, style); }
void view_controller::hide_register_view(int64_t style) { hide_form(REGISTER, style); }
void view_controller::hide_reset_password_view(int64_t style) { hide_form(RESET_PASSWORD, style); }
void view_controller::hide_bind_view(int64_t style) { hide_form(BIND, style); }

void view_controller::hide_all(completion done) {
    // The order matters. The window goes first, then mmask.reset drops every hold (and the mask
    // and loading box with it), and then each form is hidden at once, which also dismisses
    // keyboards. done runs synchronously at the end.
    mroot_window->hide();
    // Every hold goes, the loading box with the mask; releases of holds
    // taken before this are ignored.
    mmask.reset();
    for (int id = 0; id < FORM_COUNT; ++id) hide_form(form_id(id), 0);
    if (done) done();
}

// ------------------------------------------------------ the forms' values

void view_controller::set_login_guide_show_account(const std::string& display_name, const std::string& account) {
    mlogin_guide->set_show_account(display_name, account);
}

void view_controller::login_guide_view_start(float seconds) { mlogin_guide->start_login(seconds); }

void view_controller::set_register_view_vcode_get_button_disable(int32_t seconds) {
    mregister->disable_vcode_get_button(seconds);
}

void view_controller::set_reset_password_view_vcode_get_button_disable(int32_t seconds) {
    mreset_password->disable_vcode_get_button(seconds);
}

void view_controller::set_bind_view_vcode_get_button_disable(int32_t seconds) {
    mbind->disable_vcode_get_button(seconds);
}

void view_controller::enable_telphone_tab(bool enable) {
    mregister->enable_telphone_tab(enable);
    mreset_password->enable_telphone_tab(enable);
    mbind->enable_telphone_tab(enable);
}

void view_controller::set_is_enable_clause(bool enable) { maccount_login->set_is_enable_clause(enable); }

void view_controller::set_clause_url(const std::string& url) { maccount_login->set_clause_url(url); }

void view_controller::set_accounts(const std::vector<std::string>& accounts) { maccount_login->set_accounts(accounts); }

// ------------------------------------------------------- alerts, banner

void view_controller::show_tips(const std::string& text) {
    acct_log("show_tips:%s", text.c_str());
    // A tip has no title, a single OK button and no callback.
    zui_alert::show("", text, {"OK"});
}

void view_controller::show_confirm(const std::string& title, const std::string& message, const std::string& cancel,
                                   const std::string& other, std::function<void(int)> clicked) {
    // The callback reaches clicked only while the controller lives. A negative button index,
    // meaning dismissed without a button, is reported as 0.
    std::weak_ptr<bool> alive = malive;
    zui_alert::show(title, message, {cancel, other}, [alive, clicked](int button) {
        // An alert dismissed without a button counts as the cancel button.
        if (alive.lock() && clicked) clicked(button < 0 ? 0 : button);
    });
}

void view_controller::show_welcome(const std::string& text) {
    // Each call starts a new generation. The steps of older banners that are still pending compare
    // their number with mbanner and stop, so only the newest banner schedules its rest and its
    // exit.
    const uint64_t generation = ++mbanner;
    mwelcome_window->show();
    mwelcome_label->set_text(text);
    zui_view* banner = mwelcome_view.get();
    const double x = banner->center().x, h = banner->bounds().h;
    // Existing animations are cleared so the new banner always starts from just above the top
    // edge, at y -h, and drops to y 50 over 0.5 s.
    if (zui_screen* s = zui_screen::current()) s->remove_all_animations(banner);
    banner->set_center({x, -h});
    animate(banner_in_seconds, [banner, x] { banner->set_center({x, banner_rest_y}); }, [this, generation] {
        if (generation != mbanner) return;  // a newer banner took over
        zui_screen* s = zui_screen::current();
        acct_main_queue* q = s ? s->queue() : nullptr;
        // Without a main queue the banner leaves at once instead of resting for 2000 ms.
        if (!q) {
            banner_out(generation);
            return;
        }
        std::weak_ptr<bool> alive = malive;
        q->post_after(banner_rest_ms, [this, alive, generation] {
            if (alive.lock()) banner_out(generation);
        });
    });
}

void view_controller::banner_out(uint64_t generation) {
    // A stale generation does nothing. The window is hidden after the exit animation only if no
    // newer banner has started during it.
    if (generation != mbanner) return;
    zui_view* banner = mwelcome_view.get();
    const double x = banner->center().x, h = banner->bounds().h;
    animate(banner_out_seconds, [banner, x, h] { banner->set_center({x, -h}); }, [this, generation] {
        if (generation == mbanner) mwelcome_window->hide();
    });
}

// ------------------------------------------------------------ orientation

void view_controller::update_window_orientation(zui_orientation previous) {
    zui_screen* s = zui_screen::current();
    const zui_orientation now = s ? s->orientation() : zui_orientation::portrait;
    // The window's frame gives the short and long sides whatever the current rotation. bounds
    // takes them in portrait or landscape order, and the welcome window's origin picks the corner
    // that is top-left as the player sees it.
    const zui_rect frame = mroot_window->frame();
    const double shortv = std::min(frame.w, frame.h), longv = std::max(frame.w, frame.h);
    const zui_size ws = mwelcome_window->bounds().size();
    zui_rect bounds;
    zui_point welcome_origin;
    switch (now) {
    case zui_orientation::portrait:
        bounds = {0, 0, shortv, longv};
        welcome_origin = {0, 0};
        break;
    case zui_orientation::portrait_upside_down:
        bounds = {0, 0, shortv, longv};
        // For example, for a 320x480 window upside down and a 2x2 welcome window, the origin is
        // (318,478), the far corner, which shows as top-left after the half turn.
        welcome_origin = {shortv - ws.w, longv - ws.h};
        break;
    case zui_orientation::landscape_right:
        bounds = {0, 0, longv, shortv};
        welcome_origin = {shortv - ws.w, 0};
        break;
    case zui_orientation::landscape_left:
        bounds = {0, 0, longv, shortv};
        welcome_origin = {0, longv - ws.h};
        break;
    default:
        // Unknown and other orientations leave the windows exactly as they are.
        return;
    }
    const zui_transform turn = zui_transform::rotation(zui_orientation_angle(now));
    mroot_window->set_bounds(bounds);
    mroot_window->set_transform(turn);
    // Between two landscapes (or two portraits) the square root view stays
    // where it is; across the two families it moves to the new middle.
    const bool recentre =
        previous == zui_orientation::unknown || (previous != now && is_portrait(previous) != is_portrait(now));
    if (recentre) {
        const zui_point middle(bounds.w / 2, bounds.h / 2);
        mroot_view->set_center(middle);
        mroot_mask->set_center(middle);
    }
    mwelcome_window->set_transform(turn);
    mwelcome_window->set_frame({welcome_origin.x, welcome_origin.y, ws.w, ws.h});
    // The banner is parked just above the new top edge, horizontally centred on the window's
    // width.
    mwelcome_view->set_center({bounds.w / 2, -mwelcome_view->bounds().h});
}

// Reached through the resize observer, which is registered only when mscreen was set.
void view_controller::follow_screen_size() {
    const zui_rect screen = mscreen->bounds();
    const double longv = std::max(screen.w, screen.h);
    const zui_point before = get_root_view_center();
    // The rotation is cleared before the frame is set, because setting a frame on a transformed
    // window would be measured in the rotated space. update_window_orientation then applies the
    // rotation again at the end.
    mroot_window->set_transform(zui_transform());
    mroot_window->set_frame(screen);
    mroot_view->set_bounds({0, 0, longv, longv});
    mroot_mask->set_bounds({0, 0, longv, longv});
    const zui_point after = get_root_view_center();
    // Each subview of the root view is shifted by the change of the root view's centre. For
    // example, moving from 480 to 600 square shifts every form by (60,60), so centred forms stay
    // centred and slid-out forms stay offscreen.
    for (const zui_view_ref& form : mroot_view->subviews()) {
        const zui_point c = form->center();
        form->set_center({c.x + after.x - before.x, c.y + after.y - before.y});
    }
    mloading_box->set_center(mroot_mask->bounds().center());
    update_window_orientation(zui_orientation::unknown);
    maccount_login->follow_screen_size();
}

// ------------------------------------------------------------ form events

zui_text_field* view_controller::first_empty(std::initializer_list<zui_text_field*> fields) {
    // Null entries are skipped here, so a null field never gets focus. submittable rejects null
    // entries separately.
    for (zui_text_field* f : fields)
        if (f && f->text().empty()) return f;
    return nullptr;
}

bool view_controller::submittable(std::initializer_list<zui_text_field*> fields) const {
    // The keyboard moves to the first empty field even when there is no delegate. A set of fields
    // that contains a null entry is rejected only after that focus step.
    if (zui_text_field* empty = first_empty(fields)) {
        empty->become_first_responder();
        return false;
    }
    if (!mdelegate) return false;
    for (zui_text_field* f : fields)
        if (!f) return false;
    return true;
}

void view_controller::index_view_fast_game_click() {
    if (mdelegate) mdelegate->fast_game_process();
}

// Show comes before hide, so the login card slides in while the index card fades out, and both
// hold the mask.
void view_controller::index_view_account_login_click() {
    show_account_login_view(1);
    hide_login_index_view(2);
}

void view_controller::index_view_close_click() { hide_login_index_view(3); }

void view_controller::login_guide_view_auto_login(const std::string& show_account, const std::string& account) {
    if (mdelegate) mdelegate->guide_login_auto(show_account, account);
}

void view_controller::login_guide_view_login_click(const std::string& show_account, const std::string& account) {
    if (mdelegate) mdelegate->guide_login_from_cache_user(show_account, account);
}

void view_controller::login_guide_view_cancel_auto_click() {
    if (mdelegate) mdelegate->guide_login_cancel_auto();
}

void view_controller::login_guide_view_other_login_click() {
    hide_login_guide_view(2);
    show_login_index_view(1);
}

void view_controller::account_login_view_login_click(zui_text_field* account_input, zui_text_field* password_input,
                                                     bool agree_clause) {
    if (!submittable({account_input, password_input})) return;
    mdelegate->account_login_process(account_input->text(), password_input->text(), agree_clause);
}

void view_controller::account_login_view_input_return(zui_text_field* account_input, zui_text_field* password_input,
                                                      bool agree_clause) {
    // Unlike the login button, a return key with an empty field just does nothing and leaves the
    // focus where it is.
    if (!mdelegate || !account_input || !password_input || first_empty({account_input, password_input})) return;
    mdelegate->account_login_process(account_input->text(), password_input->text(), agree_clause);
}

void view_controller::account_login_view_register_click() {
    show_register_view(1);
    hide_account_login_view(2);
}

void view_controller::account_login_view_forget_password_click() {
    hide_account_login_view(2);
    show_reset_password_view(1);
}

void view_controller::account_login_view_back_click() {
    hide_account_login_view(2);
    show_login_index_view(1);
}

void view_controller::account_login_view_removed_account(const std::string& account) {
    if (mdelegate) mdelegate->account_login_removed_account(account);
}

void view_controller::account_login_view_close_click() { hide_account_login_view(3); }

// The two-tab forms: the phone tab's three fields, or the e-mail tab's two,
// each submit stopping at the first empty field.

void view_controller::two_tab_form_get_vcode_click(two_tab_form_kind form, zui_text_field* telphone_input) {
    if (!mdelegate || !telphone_input) return;
    // The number is sent without an emptiness check, so checking an empty number is left to the
    // delegate's flows.
    const std::string& telphone = telphone_input->text();
    switch (form) {
    case two_tab_form_kind::register_account: mdelegate->register_get_vcode_process(telphone); break;
    case two_tab_form_kind::reset_password: mdelegate->reset_password_get_vcode_process(telphone); break;
    case two_tab_form_kind::bind: mdelegate->bind_get_vcode_process(telphone); break;
    }
}

void view_controller::two_tab_form_telphone_submit(two_tab_form_kind form, zui_text_field* telphone_input,
                                                   zui_text_field* vcode_input, zui_text_field* password_input) {
    if (!submittable({telphone_input, vcode_input, password_input})) return;
    const std::string& telphone = telphone_input->text();
    const std::string& vcode = vcode_input->text();
    const std::string& password = password_input->text();
    switch (form) {
    case two_tab_form_kind::register_account:
        mdelegate->register_telphone_submit_process(telphone, vcode, password);
        break;
    case two_tab_form_kind::reset_password:
        mdelegate->reset_password_telphone_submit_process(telphone, vcode, password);
        break;
    case two_tab_form_kind::bind: mdelegate->bind_telphone_submit_process(telphone, vcode, password); break;
    }
}

void view_controller::two_tab_form_email_submit(two_tab_form_kind form, zui_text_field* email_input,
                                                zui_text_field* password_input) {
    if (!submittable({email_input, password_input})) return;
    const std::string& email = email_input->text();
    const std::string& password = password_input->text();
    switch (form) {
    case two_tab_form_kind::register_account: mdelegate->register_email_submit_process(email, password); break;
    case two_tab_form_kind::reset_password: mdelegate->reset_password_email_submit_process(email, password); break;
    case two_tab_form_kind::bind: mdelegate->bind_email_submit_process(email, password); break;
    }
}

// Back from registration or a password reset is the account login card;
// back from binding closes the client's windows.
void view_controller::two_tab_form_back_click(two_tab_form_kind form) {
    switch (form) {
    case two_tab_form_kind::register_account:
        hide_register_view(2);
        show_account_login_view(1);
        break;
    case two_tab_form_kind::reset_password:
        hide_reset_password_view(2);
        show_account_login_view(1);
        break;
    // Binding has no form to go back to, so back closes everything, including the window and every
    // mask hold.
    case two_tab_form_kind::bind: hide_all(nullptr); break;
    }
}
