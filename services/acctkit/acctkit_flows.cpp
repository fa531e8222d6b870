// The form flows of the SDK's own screens: guest login, account login,
// verification codes, registration, password reset and binding by phone and
// by e-mail. Each flow checks the player's input and says what is wrong,
// covers the interface with the loading mask, sends one request through the
// data controller, and 100 ms after the answer takes the mask off and shows
// the outcome: a tips alert, a change of form, or a completed login.
//
// Every password leaves as its digest. A request that cannot be sent (the
// data controller answers false) ends like a failed one: the mask comes off
// and the player reads a message, so the interface never stays covered.
#include "services/acctkit/acctkit.h"

#include <cstdio>
#include <memory>

#include "services/acctkit/acctkit_util.h"
#include "platform/zor_service_log.h"
#include "platform/zor_main_queue.h"
#include "engine/core/zor_utf.h"

namespace {

// Answers arrive as ordered JSON objects, read through the helpers below.
typedef nlohmann::ordered_json ojson;

const int k_min_password = 6;
const int k_max_password = 18;
// How many seconds the get-code button stays disabled after a code is sent.
const int k_vcode_seconds = 60;

const char* const k_timeout = "请求超时！";
const char* const k_connection = "网络连接异常！";
const char* const k_bad_answer = "服务器响应错误！";
const char* const k_phone_empty = "手机号不能为空";
const char* const k_phone_invalid = "请输入正确的手机号！";
const char* const k_vcode_empty = "请输入验证码";
const char* const k_email_empty = "邮箱不能为空";
const char* const k_email_invalid = "请输入正确的邮箱！";
const char* const k_phone_malformed = "手机号格式错误！";
const char* const k_email_malformed = "邮箱格式错误！";
const char* const k_wrong_vcode = "验证码错误！";
const char* const k_vcode_expired = "验证码已过期。请重新获取！";
// A failure without the service's result (nothing was sent, or no answer
// could be read into one).
const char* const k_no_result = "请求失败，请稍后再试！";

// The length counts UTF-16 units, as the forms count characters.
bool password_length_ok(const std::string& pwd) {
    // Six ASCII characters count as 6. A character outside the basic plane, such as an emoji,
    // counts as 2 in UTF-16.
    const int n = zor_utf8_to_utf16(pwd.data(), int(pwd.size()), nullptr);
    return n >= k_min_password && n <= k_max_password;
}

std::string password_length_text() {
    char buf[128];
    // 128 bytes hold this text with both limits filled in.
    std::snprintf(buf, sizeof buf, "请输入最短%d位，最长%d位的密码！", k_min_password, k_max_password);
    return buf;
}

std::string value_text(const ojson& d, const char* key, bool* present) {
    *present = false;
    if (!d.is_object()) return "";
    auto it = d.find(key);
    if (it == d.end() || it->is_null()) return "";
    *present = true;
    // Values that are not strings come back in JSON form, so a number 5 becomes "5".
    return it->is_string() ? it->get<std::string>() : it->dump();
}

// The service's own result number and message, one blank between them.
std::string service_text(const ojson& d) {
    bool has_result = false, has_msg = false;
    const std::string result = value_text(d, "result", &has_result);
    const std::string msg = value_text(d, "msg", &has_msg);
    // A failure with an empty answer, such as one from run_flow when nothing was sent, reaches
    // this text.
    if (!has_result && !has_msg) return k_no_result;
    // Example: result 5 and msg "x" give "5 x". Only a message gives a leading blank, as in " x".
    return result + " " + msg;
}

// The texts of codes 1 to 3, else the service text.
std::string common_text(const ojson& d, int code) {
    switch (code) {
        case ACCT_TIMEOUT: return k_timeout;
        case ACCT_CONNECTION: return k_connection;
        case ACCT_BAD_ANSWER: return k_bad_answer;
        default: return service_text(d);
    }
}

// The checks of a phone submission; the text of the first fault, or "".
std::string phone_fault(const std::string& phone, const std::string& vcode, const std::string& pwd) {
    // Checks run in this order and only the first fault is reported, so an empty phone hides a
    // short password.
    if (phone.empty()) return k_phone_empty;
    if (!acctkit_util::isTelphone(phone)) return k_phone_invalid;
    if (vcode.empty()) return k_vcode_empty;
    if (!password_length_ok(pwd)) return password_length_text();
    return "";
}

// The e-mail forms take no code, so there is no code check here.
std::string email_fault(const std::string& email, const std::string& pwd) {
    if (email.empty()) return k_email_empty;
    if (!acctkit_util::isEmail(email)) return k_email_invalid;
    if (!password_length_ok(pwd)) return password_length_text();
    return "";
}

}  // namespace

// ------------------------------------------------------------ the machinery

void acctkit::show_text(const std::string& text) {
    if (mview_controller) mview_controller->show_tips(text);
}

// true means the submission stops. The player has already seen why.
bool acctkit::refused(const std::string& fault) {
    if (fault.empty()) return false;
    show_text(fault);
    return true;
}

void acctkit::run_flow(const std::function<bool(account_completion)>& send, flow_mask mask,
                       bool keep_mask_on_success, std::function<void(const dict&, int)> outcome) {
    // With mask_held no mask is pushed. The one pushed earlier by registration stays and is popped
    // by this flow's answer.
    if (mask == push_mask && mview_controller) mview_controller->push_loading_mask();
    std::weak_ptr<int> alive = malive;
    // Shared between the completion's copies, so every copy of it sees the same flag.
    auto answered = std::make_shared<bool>(false);
    account_completion answer = [this, alive, answered, keep_mask_on_success, outcome](const dict& d, int code) {
        // The first answer wins. A second call from the data controller, or from the fallback
        // below, is ignored.
        if (*answered) return;  // one answer per request
        *answered = true;
        if (!menv.queue) return;
        // The answer is handled on the main queue 100 ms later, never inside the data controller's
        // call.
        menv.queue->post_after(100, [this, alive, keep_mask_on_success, outcome, d, code] {
            if (!alive.lock()) return;
            // With keep_mask_on_success, a success leaves the mask on for a follow-up flow. A
            // failure always pops it, so pushes and pops stay paired.
            if (!(keep_mask_on_success && code == 0) && mview_controller) mview_controller->pop_loading_mask();
            outcome(d, code);
        });
    };
    // With no data controller, send is never called. Senders may therefore use mdata_controller
    // without checking it.
    const bool sent = mdata_controller && send(answer);
    // A sender that answered before returning false is not answered a second time.
    if (!sent && !*answered) answer(dict(), -1);
}

std::function<bool(acctkit::account_completion)> acctkit::account_login_request(const std::string& account,
                                                                                const std::string& digest) {
    // Account login and the login after registration use the same sender, so both send the name
    // with a password digest.
    return [this, account, digest](account_completion c) {
        const bool sent = mdata_controller->login_by_account(account, digest, c);
        if (!sent) acct_log("error acctkit login by account call failed.");
        return sent;
    };
}

void acctkit::complete_login(const dict& result, bool guest, bool refresh) {
    std::weak_ptr<int> alive = malive;
    // The weak pointer check comes first, because hiding the views may finish after the object is
    // gone.
    auto done = [this, alive, result, guest, refresh] {
        if (!alive.lock()) return;
        if (guest) on_fast_logined(result, 0);
        else on_normal_logined(result, 0);
        // Only account logins ask for the refresh; guest logins and quick logins pass false.
        if (refresh) refresh_login_view_accounts();
    };
    // Without a view controller, the login completes at once instead of after the views are
    // hidden.
    if (mview_controller) mview_controller->hide_all(done);
    else done();
}

// ------------------------------------------------------------- guest login

void acctkit::fast_game_process() {
    // A device with a cached guest account skips the warning, as if the player had pressed "继续" at
    // index 1.
    if (mdata_controller && mdata_controller->is_exist_cached_device_id()) {
        alertView_clickedButtonAtIndex(1);
        return;
    }
    if (!mview_controller) return;
    std::weak_ptr<int> alive = malive;
    mview_controller->show_confirm("提示", "使用游客登录后，请尽快绑定一个帐号，以保证帐号安全。", "取消", "继续",
                                   [this, alive](int index) {
                                       if (alive.lock()) alertView_clickedButtonAtIndex(index);
                                   });
}

void acctkit::alertView_clickedButtonAtIndex(int index) {
    // Index 0 is the first button, "取消", and leaves the player on the current view.
    if (index == 0) return;
    run_flow(
        [this](account_completion c) {
            const bool sent = mdata_controller->login_by_device(c);
            if (!sent) acct_log("error acctkit login by device call failed.");
            return sent;
        },
        push_mask, false,
        [this](const dict& d, int code) {
            if (code == ACCT_OK) {
                complete_login(d, true, false);
            } else if (code == ACCT_CONNECTION) {
                bool has = false;
                // The service's message, possibly empty, is added right after the connection text.
                show_text(std::string(k_connection) + value_text(d, "msg", &has));
            } else {
                show_text(common_text(d, code));
            }
        });
}

// ----------------------------------------------------------- account login

void acctkit::account_login_process(const std::string& account, const std::string& password, bool agree_clause) {
    // Length is checked before the clause, so a short password is reported even when the clause is
    // not accepted.
    if (!password_length_ok(password)) {
        show_text(password_length_text());
        return;
    }
    if (!agree_clause) {
        show_text("请先阅读并同意【服务条款】");
        return;
    }
    // This form never passes a digest, so the password is hashed below.
    account_login_process_account(account, password, false, nullptr);
}

void acctkit::account_login_process_account(const std::string& account, const std::string& password,
                                            bool password_encoded, std::function<void()> on_failed) {
    // An empty name or password returns here with no message and no mask.
    if (account.empty() || password.empty()) return;
    // A caller that already holds the digest passes it through unchanged, so it is not hashed
    // twice.
    const std::string digest = password_encoded ? password : acctkit_util::md5HexDigest(password);
    run_flow(account_login_request(account, digest), push_mask, false, [this, on_failed](const dict& d, int code) {
        if (code == ACCT_OK) {
            complete_login(d, false, true);
            return;
        }
        // on_failed runs after the text is shown and only on failure; a success never calls it.
        show_text(code == ACCT_WRONG_PASSWORD ? std::string("帐号或密码错误！") : common_text(d, code));
        if (on_failed) on_failed();
    });
}

// ------------------------------------------------------- verification code

void acctkit::request_vcode_flow(const std::string& telphone, vcode_button_disable disable_button) {
    // An empty number also gets the "invalid number" text, not the empty-number one used by the
    // submit forms.
    if (telphone.empty() || !acctkit_util::isTelphone(telphone)) {
        show_text(k_phone_invalid);
        return;
    }
    run_flow([this, telphone](account_completion c) { return mdata_controller->request_telphone_vcode(telphone, c); },
             push_mask, false, [this, disable_button](const dict& d, int code) {
                 if (code == ACCT_OK) {
                     show_text("验证码已发送，请注意查收！");
                     // disable_button picks which form's button to disable, for k_vcode_seconds;
                     // it is called only after a code was sent.
                     if (mview_controller) (mview_controller.get()->*disable_button)(k_vcode_seconds);
                 } else if (code == ACCT_MALFORMED) {
                     show_text(k_phone_malformed);
                 } else if (code == ACCT_TOO_FAST) {
                     show_text("请求过快，请稍后再试");
                 } else {
                     show_text(common_text(d, code));
                 }
             });
}

void acctkit::register_get_vcode_process(const std::string& telphone) {
    request_vcode_flow(telphone, &view_controller_interface::set_register_view_vcode_get_button_disable);
}

void acctkit::reset_password_get_vcode_process(const std::string& telphone) {
    request_vcode_flow(telphone, &view_controller_interface::set_reset_password_view_vcode_get_button_disable);
}

void acctkit::bind_get_vcode_process(const std::string& telphone) {
    request_vcode_flow(telphone, &view_controller_interface::set_bind_view_vcode_get_button_disable);
}

// ------------------------------------------------------------ registration

void acctkit::register_outcome(const dict& d, int code, const std::string& who, const std::string& digest,
                               bool by_phone) {
    // The codes for a wrong or expired code apply only to the phone form, which is the only one
    // that sends a code.
    if (code != ACCT_OK) {
        if (code == ACCT_IN_USE) show_text(by_phone ? "注册失败，此手机号已被使用。" : "注册失败，此邮箱已被使用。");
        else if (code == ACCT_MALFORMED) show_text(by_phone ? k_phone_malformed : k_email_malformed);
        else if (by_phone && code == ACCT_WRONG_VCODE) show_text(k_wrong_vcode);
        else if (by_phone && code == ACCT_VCODE_EXPIRED) show_text(k_vcode_expired);
        else show_text(common_text(d, code));
        return;
    }
    // Registered: the mask stays, and the new account logs in at once under it.
    run_flow(account_login_request(who, digest), mask_held, false, [this, by_phone](const dict& ld, int lcode) {
        if (lcode == ACCT_OK) {
            complete_login(ld, false, true);
            return;
        }
        // Only the phone form logs the reason for the failed login.
        if (by_phone) acct_log("%s", common_text(ld, lcode).c_str());
        show_text("注册成功，但自动登录时发生异常。请尝试手动登录。");
        // The register view closes and the account login view opens, so the player can log in by
        // hand.
        if (mview_controller) {
            mview_controller->show_account_login_view(0);
            mview_controller->hide_register_view(0);
        }
    });
}

void acctkit::register_telphone_submit_process(const std::string& telphone, const std::string& vcode,
                                               const std::string& password) {
    if (refused(phone_fault(telphone, vcode, password))) return;
    const std::string digest = acctkit_util::md5HexDigest(password);
    // true keeps the mask on after a success, for the follow-up login in register_outcome.
    run_flow(
        [this, telphone, vcode, digest](account_completion c) {
            return mdata_controller->register_by_telphone(telphone, digest, vcode, c);
        },
        push_mask, true, [this, telphone, digest](const dict& d, int code) { register_outcome(d, code, telphone, digest, true); });
}

void acctkit::register_email_submit_process(const std::string& email, const std::string& password) {
    if (refused(email_fault(email, password))) return;
    const std::string digest = acctkit_util::md5HexDigest(password);
    run_flow([this, email, digest](account_completion c) { return mdata_controller->register_by_email(email, digest, c); },
             push_mask, true, [this, email, digest](const dict& d, int code) { register_outcome(d, code, email, digest, false); });
}

// ---------------------------------------------------------- password reset

void acctkit::reset_outcome(const dict& d, int code, bool by_phone) {
    if (code == ACCT_OK) {
        // Phone and e-mail success texts differ: the phone form resets the password at once, while
        // the e-mail form sends a mail.
        show_text(by_phone ? "重置密码成功！请重新登录。"
                           : "我们已向您的注册邮箱中发送了重置邮件，请确认后重新登录。");
        if (mview_controller) {
            mview_controller->hide_reset_password_view(0);
            mview_controller->show_account_login_view(0);
        }
        return;
    }
    if (code == ACCT_MALFORMED) show_text(by_phone ? k_phone_malformed : k_email_malformed);
    else if (code == ACCT_NOT_LINKED)
        show_text(by_phone ? "此手机号码并未关联任何账户！请确认手机号或联系客服人员。"
                           : "重置密码失败，此邮箱并未关联到账户！");
    else if (by_phone && code == ACCT_WRONG_VCODE) show_text(k_wrong_vcode);
    else if (by_phone && code == ACCT_VCODE_EXPIRED) show_text(k_vcode_expired);
    else show_text(common_text(d, code));
}

void acctkit::reset_password_telphone_submit_process(const std::string& telphone, const std::string& vcode,
                                                     const std::string& password) {
    if (refused(phone_fault(telphone, vcode, password))) return;
    const std::string digest = acctkit_util::md5HexDigest(password);
    run_flow(
        [this, telphone, vcode, digest](account_completion c) {
            return mdata_controller->reset_password_by_telphone(telphone, digest, vcode, c);
        },
        push_mask, false, [this](const dict& d, int code) { reset_outcome(d, code, true); });
}

void acctkit::reset_password_email_submit_process(const std::string& email, const std::string& password) {
    if (refused(email_fault(email, password))) return;
    const std::string digest = acctkit_util::md5HexDigest(password);
    run_flow(
        [this, email, digest](account_completion c) {
            return mdata_controller->reset_password_by_email(email, digest, c);
        },
        push_mask, false, [this](const dict& d, int code) { reset_outcome(d, code, false); });
}

// ----------------------------------------------------------------- binding

void acctkit::bind_telphone_submit_process(const std::string& telphone, const std::string& vcode,
                                           const std::string& password) {
    if (refused(phone_fault(telphone, vcode, password))) return;
    const std::string digest = acctkit_util::md5HexDigest(password);
    // The login current at submission is what goes out, even if it changes before the answer.
    const std::string openid = mlogined_openid, token = mlogined_access_token;
    run_flow(
        [this, openid, token, telphone, vcode, digest](account_completion c) {
            return mdata_controller->bind_by_telphone(openid, token, telphone, digest, vcode, c);
        },
        push_mask, false, [this, telphone](const dict& d, int code) {
            switch (code) {
                // Only success goes on past the switch; every other code shows a text and ends the
                // flow.
                case ACCT_OK: break;
                case ACCT_WRONG_VCODE: show_text(k_wrong_vcode); return;
                case ACCT_ALREADY_BOUND_HERE: show_text("您已经绑定这个手机了，可尝试使用手机号重新登录。"); return;
                case ACCT_PHONE_BOUND_ELSEWHERE: show_text("此手机已经绑定过帐号，不能重复绑定。"); return;
                case ACCT_BOUND_TO_OTHER: show_text("您已经绑定了其它手机了，不能再绑定此手机。"); return;
                default: show_text(common_text(d, code)); return;
            }
            show_text("手机号绑定成功！");
            if (mview_controller) mview_controller->hide_all(nullptr);
            // The account is saved under the phone number from now on.
            const std::optional<std::string> removed = remove_cache_by_opend_id(mlogined_openid);
            // From now on the account is saved under the phone number.
            cache_login_data(telphone, mlogined_access_token, mlogined_openid);
            // This must follow cache_login_data, which turns automatic login on. Here it is turned
            // off again.
            cancel_last_account_auto_login();
            // A bound guest account stops being the device's guest account.
            if (removed && *removed == guest_name && mdata_controller) mdata_controller->clear_cache_device_id();
        });
}

void acctkit::bind_email_submit_process(const std::string& email, const std::string& password) {
    if (refused(email_fault(email, password))) return;
    const std::string digest = acctkit_util::md5HexDigest(password);
    // As with the phone form, the login current at submission is what goes out.
    const std::string openid = mlogined_openid, token = mlogined_access_token;
    run_flow(
        [this, openid, token, email, digest](account_completion c) {
            return mdata_controller->bind_by_email(openid, token, email, digest, c);
        },
        push_mask, false, [this](const dict& d, int code) {
            if (code != ACCT_OK) {
                show_text(common_text(d, code));
                return;
            }
            // The saved accounts stay: the address logs in only once activated.
            show_text("邮箱绑定成功！请尽快到您的邮箱中激活。在未激活前不能使用邮箱登录。");
            if (mview_controller) mview_controller->hide_all(nullptr);
            // The saved names are kept, but automatic login is switched off.
            cancel_last_account_auto_login();
        });
}
