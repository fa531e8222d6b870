/*
 * Builds three login cards from zui views and turns the player's taps into calls on a delegate
 * pointer that each card holds but does not own. Buttons come from view_util or are wired here
 * through two small helpers. Every handler that reports something reads the delegate at tap time,
 * so a delegate set after construction still receives events. The guide card runs its countdown
 * with two timers on a main queue: a repeating one for the title dots and a one-shot one that
 * fires the login, and the two are always cleared together. The account card keeps account_lst and
 * a scroll list of rows built from it, and choosing, deleting and relayout keep the two in step.
 */
#include "services/acctkit/ui/account_login_views.h"

#include <algorithm>
#include <cmath>

#include "platform/zor_service_log.h"
#include "platform/zor_main_queue.h"
#include "services/acctkit/ui/view_const.h"
#include "services/acctkit/ui/view_util.h"
#include "services/acctkit/ui/web_window.h"
#include "services/acctkit/ui/zui_screen.h"

namespace {

const char* const k_login_title = "登录";
const char* const k_other_title = "其它方式登录";
const char* const k_logging_in = "正在登录";
const char* const k_cancel = "取消";

// Title colour of the two text-only link buttons, forgotten password and terms.
const zui_color k_link_color{0, 0.718f, 0.93f, 1};
// A list entry while it is pressed.
const zui_color k_select_item_color{0, 0.4f, 0.95f, 1};

// The themed buttons' ending rule (view_util::pressTouch) without the colours.
void on_end_inside(const std::shared_ptr<zui_control>& c, std::function<void()> act) {
    // Receives every touch event but acts only when the touch is inside and tracking has stopped,
    // which is the moment a touch ends inside; a touch dragged out and released does nothing.
    c->add_target(zui_all_touch_events, [act](zui_control* s, unsigned) {
        if (s->is_touch_inside() && !s->is_tracking()) act();
    });
}

void on_up_inside(const std::shared_ptr<zui_control>& c, std::function<void()> act) {
    // Bound to touch-up-inside alone, so the action runs once per tap and there is no
    // pressed-state handling.
    c->add_target(zui_touch_up_inside, [act](zui_control*, unsigned) { act(); });
}

// An image view from the bundle; a missing image gives an empty view, so the
// layout holds.
zui_view_ref bundle_image(const std::string& name) {
    if (auto v = view_util::imageViewByName(name, "png")) return v;
    // A 0×0 frame lets callers read its size and place it without a special case, and with
    // interaction off it takes no touches.
    auto empty = std::make_shared<zui_view>(zui_rect(0, 0, 0, 0));
    empty->set_user_interaction_enabled(false);
    return empty;
}

// The platform logo on the card's bottom edge, at its left.
zui_view_ref add_logo(zui_view& card, double width, double card_height) {
    zui_view_ref logo = view_util::tessaryIcon(float(width));
    card.add_subview(logo);
    const zui_rect f = logo->frame();
    // Puts the logo's left edge on x 0 and its bottom on the card's bottom: a 40×20 logo on a
    // 224-high card is centred at (20, 214).
    logo->set_center({f.w / 2, card_height - f.h / 2});
    return logo;
}

}  // namespace

// ---------------------------------------------------------------- login index

login_index_view::login_index_view() {
    const double w = view_const::width_view();
    const double h = 224;
    set_frame({0, 0, w, h});
    set_background_color(view_const::background_color());
    set_corner_radius(view_const::corner_radius());

    titleLabel = std::make_shared<zui_label>(zui_rect(0, 0, w, 60));
    titleLabel->set_background_color(zui_color::clear());
    titleLabel->set_alignment(zui_text_align::center);
    titleLabel->set_text("请选择您的登录方式");
    titleLabel->set_text_color({0.156f, 0.541f, 0.67f, 1});
    titleLabel->set_font(view_const::font_button_default());
    add_subview(titleLabel);

    // The handler reads mdelegate when tapped rather than when built, so setDelegate may come
    // later; with no delegate set, the tap is dropped.
    fastGameButton = view_util::themeButton({0, 0, 244, 37}, "游客登录", view_const::corner_radius_button(),
                                            "login_index.guest", [this] {
                                                if (mdelegate) mdelegate->index_view_fast_game_click();
                                            });
    fastGameButton->set_center({w / 2, 79});
    add_subview(fastGameButton);

    accountLoginButton = view_util::themeButton({0, 0, 244, 37}, "帐号密码登录", view_const::corner_radius_button(),
                                                "login_index.account", [this] {
                                                    if (mdelegate) mdelegate->index_view_account_login_click();
                                                });
    accountLoginButton->set_center({w / 2, 133});
    add_subview(accountLoginButton);

    logoView = add_logo(*this, w, h);
}

// ---------------------------------------------------------------- last-account guide

login_guide_view::login_guide_view() {
    const double w = view_const::width_view();
    const double h = 300;
    set_frame({0, 0, w, h});
    set_background_color(view_const::background_color());
    set_corner_radius(view_const::corner_radius());
    // Takes the queue of the screen that is current at construction; queue() falls back to the
    // current screen again if none was found here.
    if (zui_screen* s = zui_screen::current()) mqueue = s->queue();

    zui_view_ref head = bundle_image("user_head_icon");
    // Null when the image is missing, because the placeholder is a plain view and not an image
    // view.
    headImageView = std::dynamic_pointer_cast<zui_image_view>(head);
    head->set_frame({(w - head->frame().w) / 2, 35, head->frame().w, head->frame().h});
    add_subview(head);

    accountLabel = std::make_shared<zui_label>(zui_rect(0, 90, w, 30));
    accountLabel->set_background_color(zui_color::clear());
    accountLabel->set_alignment(zui_text_align::center);
    accountLabel->set_text_color({0.5f, 0.5f, 0.5f, 1});
    accountLabel->set_text("游客or帐号");
    accountLabel->set_control_id("login_guide.account");
    add_subview(accountLabel);

    // (w - 244) / 2 centres each 244-wide button horizontally; the two buttons sit at y 130 and
    // 180.
    loginButton = view_util::themeButton({(w - 244) / 2, 130, 244, 37}, k_login_title,
                                         view_const::corner_radius_button(), "login_guide.login",
                                         [this] { login_button_action(); });
    add_subview(loginButton);
    otherLoginButton = view_util::themeButton({(w - 244) / 2, 180, 244, 37}, k_other_title,
                                              view_const::corner_radius_button(), "login_guide.other",
                                              [this] { other_login_button_action(); });
    add_subview(otherLoginButton);

    logoView = add_logo(*this, w, h);
}

acct_main_queue* login_guide_view::queue() const {
    // A queue from set_queue or from construction wins; otherwise the current screen is asked on
    // each call.
    if (mqueue) return mqueue;
    zui_screen* s = zui_screen::current();
    return s ? s->queue() : nullptr;
}

void login_guide_view::set_show_account(const std::string& show_account, const std::string& account_key) {
    // The display text and the key are kept apart, and both go back to the delegate on login.
    showAccount = show_account;
    account = account_key;
    accountLabel->set_text(show_account);
}

void login_guide_view::start_login(float seconds) {
    clearAutoLoginTimers();  // a second start begins again
    isAutoLogining = true;
    // The titles switch before the queue is checked. Without a queue the card still shows the
    // counting-down titles and either button cancels, but nothing ever fires on its own.
    loginButton->set_title(k_logging_in);
    otherLoginButton->set_title(k_cancel);
    autoLoginAnimateNumber = 0;
    acct_main_queue* q = queue();
    if (!q) {
        acct_log("login_guide_view: no main queue, the countdown cannot run");
        return;
    }
    // A countdown of no time (or a value that is not a number) ends at the
    // next turn; a huge one is held to a day.
    double ms = std::isfinite(seconds) ? double(seconds) * 1000.0 : 0.0;
    // Examples: 3 s gives 3000 ms; 0 or NaN gives the 1 ms floor; 1e9 s is capped at 86,400,000
    // ms, one day.
    ms = std::min(std::max(ms, 1.0), 86400000.0);

    // Each timer learns its own id after it is added. The timers hold the
    // view weakly: a view dropped while they are set is seen gone at the next
    // tick, which cancels itself (the view never touches the queue from its
    // destructor, so it may outlive the queue).
    std::weak_ptr<zui_view> self = weak_from_this();
    // add_timer returns the id only after it has taken the callback, so the callback reads the id
    // through this shared cell, which is filled in on the same line.
    auto animate_id = std::make_shared<int>(0);
    *animate_id = q->add_timer(animate_interval_ms, [this, self, q, animate_id] {
        // this is used only after the lock succeeds, so a destroyed view is never touched.
        if (auto keep = self.lock())
            animate_tick();
        else
            q->cancel_timer(*animate_id);
    });
    // Stored so that clearAutoLoginTimers can cancel this timer.
    autoLoginAnimateTimer = *animate_id;
    auto countdown_id = std::make_shared<int>(0);
    *countdown_id = q->add_timer(int64_t(std::llround(ms)), [this, self, q, countdown_id] {
        // One shot.
        q->cancel_timer(*countdown_id);
        auto keep = self.lock();
        // The id check drops a firing from a countdown that has since been cleared or replaced:
        // clearing sets autoLoginTimer to 0, and a restart stores a new id.
        if (keep && autoLoginTimer == *countdown_id) countdown_fired();
    });
    autoLoginTimer = *countdown_id;
}

void login_guide_view::animate_tick() {
    ++autoLoginAnimateNumber;
    // The dots cycle 1, 2, 3, 0: tick 4 gives 4 % 4 = 0 dots and tick 5 gives one.
    const int dots = autoLoginAnimateNumber % 4;
    loginButton->set_title(std::string(k_logging_in) + std::string(size_t(dots), '.'));
}

void login_guide_view::countdown_fired() {
    // Clearing comes first, so the card is idle (isAutoLogining false) when the delegate runs and
    // may be started again; the titles keep the logging-in text until reset_view.
    clearAutoLoginTimers();
    if (mdelegate) mdelegate->login_guide_view_auto_login(showAccount, account);
}

void login_guide_view::reset_view() {
    loginButton->set_title(k_login_title);
    otherLoginButton->set_title(k_other_title);
    clearAutoLoginTimers();
}

void login_guide_view::clearAutoLoginTimers() {
    acct_main_queue* q = queue();
    // The ids are zeroed even when there is no queue to cancel on.
    if (autoLoginTimer) {
        if (q) q->cancel_timer(autoLoginTimer);
        autoLoginTimer = 0;
    }
    if (autoLoginAnimateTimer) {
        if (q) q->cancel_timer(autoLoginAnimateTimer);
        autoLoginAnimateTimer = 0;
    }
    isAutoLogining = false;
}

void login_guide_view::login_button_action() {
    // During a countdown both buttons restore the titles, stop the timers and report only a
    // cancel; neither the login nor the other-way event is sent.
    if (isAutoLogining) {
        reset_view();
        if (mdelegate) mdelegate->login_guide_view_cancel_auto_click();
        return;
    }
    if (mdelegate) mdelegate->login_guide_view_login_click(showAccount, account);
}

void login_guide_view::other_login_button_action() {
    if (isAutoLogining) {
        reset_view();
        if (mdelegate) mdelegate->login_guide_view_cancel_auto_click();
        return;
    }
    if (mdelegate) mdelegate->login_guide_view_other_login_click();
}

// ---------------------------------------------------------------- account login

namespace {

// A row of the card: an input frame with its icon, caption and field.
zui_view_ref input_row(double w, double center_y, const std::string& icon, const std::string& caption,
                       const std::shared_ptr<zui_text_field>& field) {
    auto row = std::make_shared<zui_view>(zui_rect(0, 0, 244, 37));
    row->set_center({w / 2, center_y});
    row->set_border_color(view_const::border_color_view_input());
    row->set_border_width(view_const::border_width());
    row->set_corner_radius(view_const::corner_radius_view_input());
    const double rh = 37;

    zui_view_ref image = bundle_image(icon);
    const zui_rect f = image->frame();
    // The icon sits at x 9, centred vertically in the 37-high row.
    image->set_frame({9, (rh - f.h) / 2, f.w, f.h});
    row->add_subview(image);

    // The caption is 30 high, so its y is (37 - 30) / 2 = 3.5.
    auto label = std::make_shared<zui_label>(zui_rect(27, (rh - 30) / 2, 60, 30));
    label->set_text(caption);
    label->set_alignment(zui_text_align::left);
    label->set_text_color({0.33f, 0.33f, 0.33f, 1});
    label->set_font(view_const::font_label_name());
    label->set_background_color(zui_color::clear());
    row->add_subview(label);

    const zui_rect ff = field->frame();
    // The field keeps its own size and is centred vertically: a 20-high field lands at y 8.5.
    field->set_frame({73, (rh - ff.h) / 2, ff.w, ff.h});
    field->set_background_color(zui_color::clear());
    field->set_font(view_const::font_input_default());
    row->add_subview(field);
    return row;
}

}  // namespace

account_login_view::account_login_view() {
    const double w = view_const::width_view();
    const double card_h = 277;
    // The square of the screen's longer side covers the screen in either
    // orientation.
    const double L = view_util::screenLongSide();
    set_frame({0, 0, L, L});
    set_background_color(zui_color::clear());

    // The card is centred on the clear square, so it stays centred in either orientation.
    containerView = std::make_shared<zui_view>(zui_rect(0, 0, w, card_h));
    containerView->set_background_color(view_const::background_color());
    containerView->set_corner_radius(view_const::corner_radius());
    containerView->set_center({L / 2, L / 2});
    zui_view& card = *containerView;

    backButton = view_util::backButton();
    backButton->set_control_id("account_login.back");
    backButton->set_center({25, 25});
    // The same back event is also sent by touches_ended for touches on the back button's area.
    on_end_inside(backButton, [this] {
        if (mdelegate) mdelegate->account_login_view_back_click();
    });
    card.add_subview(backButton);

    zui_view_ref title = bundle_image("title_log");
    title->set_frame({(w - title->frame().w) / 2, 9, title->frame().w, title->frame().h});
    card.add_subview(title);

    accountInput = std::make_shared<zui_text_field>(zui_rect(0, 0, 140, 20));
    accountInput->set_control_id("account_login.account");
    // The account row is centred at y 80 and the password row at y 126.
    accountRow = input_row(w, 80, "icon_user", "帐号:", accountInput);
    card.add_subview(accountRow);

    passwordInput = std::make_shared<zui_text_field>(zui_rect(0, 0, 160, 20));
    passwordInput->set_control_id("account_login.password");
    passwordInput->set_secure(true);
    // Only the password field's return key is wired, and textFieldShouldReturn ignores other
    // fields.
    passwordInput->should_return = [this](zui_text_field* f) { return textFieldShouldReturn(f); };
    passwordRow = input_row(w, 126, "icon_lock", "密码:", passwordInput);
    card.add_subview(passwordRow);

    registerButton = view_util::themeButton({0, 0, 110, 32}, "快速注册", 4, "account_login.register", [this] {
        if (mdelegate) mdelegate->account_login_view_register_click();
    });
    registerButton->set_center({80, 170});
    card.add_subview(registerButton);

    loginButton = view_util::themeButton({0, 0, 110, 32}, "立即登录", 4, "account_login.login", [this] {
        // The fields themselves and the checkbox state go to the delegate, all read at tap time.
        if (mdelegate)
            mdelegate->account_login_view_login_click(accountInput.get(), passwordInput.get(),
                                                      checkboxButton->selected());
    });
    loginButton->set_center({w - 80, 170});
    card.add_subview(loginButton);

    forgetPasswordButton = std::make_shared<zui_button>(zui_rect(0, 0, 110, 30));
    forgetPasswordButton->set_title("忘记密码?");
    forgetPasswordButton->set_title_color(k_link_color);
    forgetPasswordButton->set_title_font(view_const::font_button_default());
    forgetPasswordButton->set_background_color(zui_color::clear());
    forgetPasswordButton->set_control_id("account_login.forget");
    forgetPasswordButton->set_center({223, 216});
    on_end_inside(forgetPasswordButton, [this] {
        if (mdelegate) mdelegate->account_login_view_forget_password_click();
    });
    card.add_subview(forgetPasswordButton);

    checkboxContainer = std::make_shared<zui_view>(zui_rect(0, 0, 170, 30));
    checkboxContainer->set_center({85, 216});
    // Stays hidden until set_is_enable_clause(true).
    checkboxContainer->set_hidden(true);
    checkboxContainer->set_control_id("account_login.clause_strip");
    checkboxButton = std::make_shared<zui_button>(zui_rect(0, 0, 16, 16));
    checkboxButton->set_center({15, 15});
    // The selected (agreeing) state shows "check_off": the bundle's names.
    checkboxButton->set_image(view_util::imageByName("check_no", "png"), zui_state_normal);
    checkboxButton->set_image(view_util::imageByName("check_off", "png"), zui_state_selected);
    checkboxButton->set_background_color(zui_color::clear());
    checkboxButton->set_control_id("account_login.checkbox");
    // Starts ticked, which reset() restores; every tap flips it.
    checkboxButton->set_selected(true);
    on_up_inside(checkboxButton, [this] { checkboxButton->set_selected(!checkboxButton->selected()); });
    checkboxContainer->add_subview(checkboxButton);
    auto caption = std::make_shared<zui_label>(zui_rect(0, 0, 100, 30));
    caption->set_center({75, 15});
    caption->set_text("同意并接受");
    caption->set_font(zui_font::system(14));
    caption->set_text_color(zui_color::black());
    caption->set_background_color(zui_color::clear());
    checkboxContainer->add_subview(caption);
    clauseButton = std::make_shared<zui_button>(zui_rect(0, 0, 80, 30));
    clauseButton->set_center({127, 15});
    clauseButton->set_title("服务条款");
    clauseButton->set_title_color(k_link_color);
    clauseButton->set_title_font(zui_font::system(14));
    clauseButton->set_background_color(zui_color::clear());
    clauseButton->set_control_id("account_login.clause");
    on_up_inside(clauseButton, [this] { open_clause(); });
    checkboxContainer->add_subview(clauseButton);
    card.add_subview(checkboxContainer);

    const zui_rect row = accountRow->frame();
    selectAccountButton = std::make_shared<zui_button>();
    zui_image_ref down = view_util::imageByName("select_account_btn_down", "png");
    // When the image is missing, 20×20 gives the button a hit area anyway.
    const zui_size arrow = down ? down->size() : zui_size(20, 20);
    // The button sits 3 points inside the account row's right end, centred on the row vertically.
    // It is added after the row, so it lies above the field.
    selectAccountButton->set_frame(
        {row.max_x() - 3 - arrow.w, row.y + (row.h - arrow.h) / 2, arrow.w, arrow.h});
    selectAccountButton->set_background_image(down, zui_state_normal);
    selectAccountButton->set_background_image(view_util::imageByName("select_account_btn_up", "png"),
                                              zui_state_selected);
    selectAccountButton->set_background_color(zui_color::clear());
    selectAccountButton->set_control_id("account_login.select");
    on_up_inside(selectAccountButton, [this] { select_account_toggle(); });
    card.add_subview(selectAccountButton);

    // Hangs 4 points under the account row at the same x; relayout replaces the 100 height with
    // one sized to the rows.
    selectAccountScrollView = std::make_shared<zui_scroll_view>(zui_rect(row.x, row.max_y() + 4, 244, 100));
    selectAccountScrollView->set_background_color(zui_color::white());
    selectAccountScrollView->set_border_color(view_const::border_color_view_input());
    selectAccountScrollView->set_border_width(view_const::border_width());
    selectAccountScrollView->set_corner_radius(view_const::corner_radius_view_input());
    selectAccountScrollView->set_control_id("account_login.list");
    selectAccountScrollView->set_hidden(true);
    card.add_subview(selectAccountScrollView);

    logoView = add_logo(card, w, card_h);
    add_subview(containerView);
}

void account_login_view::reset() {
    // The list is closed, but its rows and account_lst are kept.
    accountInput->set_text("");
    passwordInput->set_text("");
    checkboxButton->set_selected(true);
    hideAccountScrollView();
}

void account_login_view::set_is_enable_clause(bool enable) { checkboxContainer->set_hidden(!enable); }

void account_login_view::set_clause_url(const std::string& url) { clause_url = url; }

void account_login_view::set_accounts(const std::vector<std::string>& accounts) {
    // A copy is kept, so later changes to the caller's vector do not reach the list.
    account_lst = accounts;
    updateScrollView();
}

zui_view_ref account_login_view::make_row(const std::string& name, int index) {
    const double W = selectAccountScrollView->bounds().w;
    const std::string id = "account_login.row." + std::to_string(index);
    auto row = std::make_shared<zui_button>(zui_rect(0, 0, W, row_height));
    // relayout finds rows by this tag.
    row->set_tag(row_tag);
    row->set_background_color(zui_color::clear());
    row->set_control_id(id);
    // The pressed colour shows only while the touch tracks inside. Releasing inside chooses the
    // row; releasing outside leaves it clear.
    row->add_target(zui_all_touch_events, [this](zui_control* c, unsigned) {
        const bool inside = c->is_touch_inside();
        c->set_background_color(c->is_tracking() && inside ? k_select_item_color : zui_color::clear());
        if (inside && !c->is_tracking()) choose_row(c);
    });

    zui_view_ref icon = bundle_image("icon_user");
    const zui_rect f = icon->frame();
    // The icon is centred on y 21, half of row_height.
    icon->set_frame({9, 21 - f.h / 2, f.w, f.h});
    row->add_subview(icon);

    // A 16-wide icon puts the label at x 31; max keeps the width from going negative on a narrow
    // list.
    const double lx = 9 + f.w + 6;
    auto label = std::make_shared<zui_label>(zui_rect(lx, 0, std::max(0.0, W - lx), row_height));
    label->set_text(name);
    label->set_text_color({0.2f, 0.2f, 0.2f, 1});
    label->set_background_color(zui_color::clear());
    row->add_subview(label);

    auto del = view_util::buttonWithImage("select_account_btn_close", "png");
    const zui_rect df = del->frame();
    // The button is flush with the row's right edge. The row goes in as a raw pointer because the
    // button lives inside that row.
    del->set_frame({W - df.w, 21 - df.h / 2, df.w, df.h});
    del->set_control_id(id + ".delete");
    zui_view* row_ptr = row.get();
    on_up_inside(del, [this, row_ptr] { delete_row(row_ptr); });
    row->add_subview(del);

    zui_view_ref line = bundle_image("select_account_line");
    // relayout uses this tag to find the separator it hides on the bottom row.
    line->set_tag(separator_tag);
    const zui_rect lf = line->frame();
    // For a 1-high line the centre is y 41, just above the row's bottom.
    line->set_center({W / 2, row_height - lf.h});
    row->add_subview(line);
    return row;
}

void account_login_view::updateScrollView() {
    // Each rebuild starts from an empty list scrolled to the top. Rows get fresh indexes, so
    // control ids follow the current order.
    selectAccountScrollView->remove_all_subviews();
    selectAccountScrollView->set_content_offset({0, 0});
    if (account_lst.empty()) {
        hideAccountScrollView();
        return;
    }
    for (size_t i = 0; i < account_lst.size(); ++i)
        selectAccountScrollView->add_subview(make_row(account_lst[i], int(i)));
    relayoutSelectAccountScrollView();
}

void account_login_view::relayoutSelectAccountScrollView() {
    zui_scroll_view& list = *selectAccountScrollView;
    const double W = list.bounds().w;
    int n = 0;
    zui_view* last_line = nullptr;
    // Only row_tag views are placed and counted. Row n is centred at 21 + 42n, so the third row (n
    // 2) is at 105.
    for (const zui_view_ref& v : list.subviews()) {
        if (v->tag() != row_tag) continue;
        v->set_center({W / 2, row_height / 2 + n * row_height});
        for (const zui_view_ref& s : v->subviews()) {
            if (s->tag() != separator_tag) continue;
            s->set_hidden(false);
            // Each row's first separator is shown and remembered, so after the loop last_line
            // belongs to the bottom row, which is hidden.
            last_line = s.get();
            break;
        }
        ++n;
    }
    if (last_line) last_line->set_hidden(true);
    if (n > 0) {
        // Five rows give content 211 high and a frame of min(210, 126) = 126, with three rows
        // visible; one row gives a 42-high frame.
        list.set_content_size({W, n * row_height + 1});
        const zui_rect f = list.frame();
        list.set_frame({f.x, f.y, f.w, std::min(n * row_height, visible_rows * row_height)});
        // The content may have shrunk under the offset.
        const zui_point m = list.max_offset();
        const zui_point o = list.content_offset();
        list.set_content_offset({std::min(o.x, m.x), std::min(o.y, m.y)});
    } else {
        hideAccountScrollView();
        // With no rows left the names are cleared too, so the toggle will not open an empty list.
        account_lst.clear();
    }
}

bool account_login_view::getSelectAccount(const zui_view* row, std::string& out) const {
    if (!row) return false;
    for (const zui_view_ref& s : row->subviews()) {
        // In make_row the name label is the first label added, before the delete button and the
        // separator.
        if (auto* label = dynamic_cast<const zui_label*>(s.get())) {
            out = label->text();
            return true;
        }
    }
    return false;
}

void account_login_view::showAccountScrollView() {
    selectAccountScrollView->set_hidden(false);
    selectAccountButton->set_selected(true);
}

void account_login_view::hideAccountScrollView() {
    selectAccountScrollView->set_hidden(true);
    selectAccountButton->set_selected(false);
}

bool account_login_view::account_list_open() const { return selectAccountButton->selected(); }

void account_login_view::select_account_toggle() {
    // An empty list never opens.
    if (account_lst.empty()) return;
    if (selectAccountScrollView->hidden()) showAccountScrollView();
    else hideAccountScrollView();
}

void account_login_view::choose_row(zui_view* row) {
    std::string name;
    // A row without a label still closes the list.
    if (getSelectAccount(row, name)) accountInput->set_text(name);
    hideAccountScrollView();
}

void account_login_view::delete_row(zui_view* row) {
    std::string name;
    if (!getSelectAccount(row, name)) return;
    // Only the first equal name is erased, while only this row's view is removed.
    auto it = std::find(account_lst.begin(), account_lst.end(), name);
    if (it != account_lst.end()) account_lst.erase(it);
    // The row (and the button whose action runs now) stays alive to the end.
    zui_view_ref keep = row->shared_from_this();
    row->remove_from_superview();
    // Relayout closes the gap; if this was the last row, it hides the list and empties
    // account_lst.
    relayoutSelectAccountScrollView();
    if (mdelegate) mdelegate->account_login_view_removed_account(name);
}

void account_login_view::open_clause() {
    // The page goes onto this full-screen square, not the card, sized to the current screen and
    // centred on this view. Only a weak reference is kept.
    auto page = web_view1::create();
    add_subview(page);
    const zui_size s = view_util::screenCurrentSize();
    page->setFrame({0, 0, s.w, s.h});
    page->set_center(center());
    page->open(clause_url);
    mclause_page = page;
}

void account_login_view::follow_screen_size() {
    auto* page = dynamic_cast<web_view1*>(clause_page());
    if (!page) return;
    const zui_size s = view_util::screenCurrentSize();
    page->setFrame({0, 0, s.w, s.h});
    page->set_center(center());
}

zui_view* account_login_view::clause_page() const {
    // Null once the page has been destroyed or taken out of its superview.
    auto p = mclause_page.lock();
    return p && p->superview() ? p.get() : nullptr;
}

void account_login_view::hide_keyboard() {
    accountInput->resign_first_responder();
    passwordInput->resign_first_responder();
}

bool account_login_view::textFieldShouldReturn(zui_text_field* field) {
    // Returns from the account field send nothing but still return true.
    if (field == passwordInput.get() && mdelegate)
        mdelegate->account_login_view_input_return(accountInput.get(), passwordInput.get(),
                                                   checkboxButton->selected());
    return true;
}

void account_login_view::touches_ended(const zui_touch& t) {
    // Measured in the back button's own space: the point is where the player
    // sees the button, whatever lies between this view and it.
    const zui_point p = t.location_in(backButton.get());
    // A hidden back button is skipped, so the touch falls through to hiding the keyboard.
    if (backButton->bounds().contains(p) && !backButton->hidden()) {
        if (mdelegate) mdelegate->account_login_view_back_click();
        return;
    }
    hide_keyboard();
}
