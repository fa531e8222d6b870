// Saved accounts, login completion, the SDK's login entry, quick login from
// the last account, and logout.
//
// The preferences hold "accounts" (each saved name to an empty entry) and
// "last_account" ({"account": name, "sign": "1" or "0"}). A name's access
// token and openid are two key-store items named from a digest of the name,
// so that no credential ever reaches the preferences file.
#include "services/acctkit/acctkit.h"

#include <cstdlib>

#include "platform/zor_keychain_handler.h"
#include "services/acctkit/acctkit_util.h"
#include "platform/zor_service_log.h"
#include "platform/zor_main_queue.h"
#include "platform/zor_prefs.h"

namespace {

typedef nlohmann::json json;
typedef nlohmann::ordered_json ojson;

// The preference key for the map of saved names; each value is an empty object once saved_accounts
// has moved any tokens out of it.
const char* const k_accounts = "accounts";
// The preference key for the record of the most recent login, whose "sign" is "1" when that
// account may log in by itself.
const char* const k_last_account = "last_account";

// Key-store item names (at most 32 characters) of a saved name's token and openid.
std::string token_key(const std::string& name) { return "acctkit-t1-" + acctkit_util::md5HexDigest(name).substr(0, 20); }
// Both names take the first 20 hex digits of the name's digest after an 11-character prefix, 31
// characters in all, so two names clash only if those digits match. The prefixes differ, so a
// name's token and openid never share an item.
std::string openid_key(const std::string& name) { return "acctkit-t2-" + acctkit_util::md5HexDigest(name).substr(0, 20); }

// A result value as text (a number is written out); none when absent.
std::optional<std::string> text_of(const ojson& d, const char* key) {
    // Anything but an object, such as an empty result from a failed request, reads as absent.
    if (!d.is_object()) return std::nullopt;
    auto it = d.find(key);
    if (it == d.end() || it->is_null()) return std::nullopt;
    if (it->is_string()) return it->get<std::string>();
    // A number is written out the way the JSON library prints it: 12 becomes "12" and true becomes
    // "true". Arrays and objects count as absent.
    if (it->is_number() || it->is_boolean()) return it->dump();
    return std::nullopt;
}

// The integer value of a state: a number, or the leading digits of a text.
int32_t int_of(const ojson& d, const char* key) {
    // Every case that cannot be read, such as a missing key, null, an array or a value outside 32
    // bits, gives 0.
    if (!d.is_object()) return 0;
    auto it = d.find(key);
    if (it == d.end()) return 0;
    if (it->is_number_integer() || it->is_number_unsigned()) {
        const int64_t v = it->get<int64_t>();
        // A value outside 32 bits, for example 5000000000, gives 0 rather than being cut short.
        return v < INT32_MIN || v > INT32_MAX ? 0 : int32_t(v);
    }
    if (it->is_number_float()) {
        const double v = it->get<double>();
        // The fraction is cut off: 3.9 gives 3 and -2.5 gives -2.
        return v >= INT32_MIN && v <= INT32_MAX ? int32_t(v) : 0;
    }
    if (it->is_string()) {
        // Reading stops at the first non-digit, so "42abc" gives 42 and "abc" gives 0.
        const long long v = std::strtoll(it->get<std::string>().c_str(), nullptr, 10);
        return v < INT32_MIN || v > INT32_MAX ? 0 : int32_t(v);
    }
    return 0;
}

}  // namespace

// ------------------------------------------------------------ saved names

std::vector<std::string> acctkit::saved_accounts() {
    std::vector<std::string> names;
    // With no preferences there is nothing saved, and every caller then sees an empty list.
    if (!menv.prefs) return names;
    const json accounts = menv.prefs->get(k_accounts);
    // The first pass only reads, so the preferences are rewritten only when some entry still holds
    // tokens.
    if (!accounts.is_object()) return names;
    bool old_entries = false;
    for (auto it = accounts.begin(); it != accounts.end(); ++it) {
        names.push_back(it.key());
        const json& entry = it.value();
        // An entry counts as old when it is an object that has either key "token1" or "token2".
        old_entries |= entry.is_object() && (entry.contains("token1") || entry.contains("token2"));
    }
    if (!old_entries) return names;
    // Entries that still carry their tokens in the preferences (an older
    // file): the tokens move into the key store, on the list as the file
    // holds it now.
    names.clear();
    // Names are collected again inside the update, so the list returned matches the file as this
    // update sees it, not the copy read above.
    menv.prefs->update(k_accounts, [&](json& list) {
        names.clear();
        if (!list.is_object()) return false;
        bool moved = false;
        for (auto it = list.begin(); it != list.end(); ++it) {
            names.push_back(it.key());
            json& entry = it.value();
            // Entries without tokens are left untouched; only old entries are rewritten.
            if (!entry.is_object() || !(entry.contains("token1") || entry.contains("token2"))) continue;
            // With no key store the tokens cannot be moved, but the entry is still emptied below.
            // Those tokens are then gone from the preferences.
            if (menv.keychain) {
                if (entry.value("token1", json()).is_string())
                    menv.keychain->save_keychain_value(token_key(it.key()), entry["token1"].get<std::string>());
                if (entry.value("token2", json()).is_string())
                    menv.keychain->save_keychain_value(openid_key(it.key()), entry["token2"].get<std::string>());
            }
            // Emptying the entry keeps the name saved while dropping its credentials from the
            // preferences.
            entry = json::object();
            moved = true;
        }
        // The lambda answers true only when it rewrote at least one entry.
        return moved;
    });
    return names;
}

// This drops only the name's preference entry; its key-store items and the last-account record
// stay, which is why remove_cache_by_account deletes those as well.
bool acctkit::forget_saved_account(const std::string& account) {
    bool found = false;
    menv.prefs->update(k_accounts, [&](json& list) {
        // erase on an object returns how many keys it removed, 0 or 1, so a name that is not saved
        // gives false.
        found = list.is_object() && list.erase(account) > 0;
        return found;
    });
    return found;
}

bool acctkit::get_cache_login_data(const std::string& account, std::string* access_token, std::string* openid) {
    if (!menv.prefs) return false;
    // Tokens from an older file are moved first, so that they are found in the key store below.
    saved_accounts();  // moves tokens of an older file first
    const json accounts = menv.prefs->get(k_accounts);
    // A name counts as saved only by its preference entry. The key-store items alone do not count.
    if (!accounts.is_object() || !accounts.contains(account)) return false;
    std::string t, o;
    // A saved name whose items cannot be loaded, or with no key store, still returns true, with
    // empty strings for the token and openid.
    if (menv.keychain) {
        menv.keychain->load_keychain_value(token_key(account), t);
        menv.keychain->load_keychain_value(openid_key(account), o);
    }
    if (access_token) *access_token = t;
    if (openid) *openid = o;
    return true;
}

void acctkit::cache_login_data(const std::string& account, const std::string& token, const std::string& openid) {
    if (!menv.prefs) return;
    // Another saved name holding this openid is the same player's account
    // under an older name: it goes. The name's own entry stays, so saving a
    // login again with equal tokens writes nothing.
    std::string own_openid;
    // own is true only when the name is already saved with this same, non-empty openid. Example:
    // "alice" saved with openid X and logging in again with X gives own true, so the removal below
    // is skipped.
    const bool own = get_cache_login_data(account, nullptr, &own_openid) && !openid.empty() && own_openid == openid;
    // Example: "bob" logs in with openid X while "alice" holds X, and "alice" is removed. The
    // guest name never removes other entries.
    if (account != guest_name && !own) {
        const std::optional<std::string> removed = remove_cache_by_opend_id(openid);
        // The guest account became a named one: the next guest login must
        // get a new guest account.
        if (removed && *removed == guest_name) {
            // The data controller's own clearing is preferred. Without it, only the key-store item
            // is deleted.
            if (mdata_controller) mdata_controller->clear_cache_device_id();
            else if (menv.keychain) menv.keychain->delete_keychain(acctkit_device_id_key);
        }
    }
    std::string old_token, old_openid;
    const bool saved = get_cache_login_data(account, &old_token, &old_openid);
    // The key store is written only when the name is new or a value changed, so a repeat login
    // with equal values does no writes.
    if (!saved || old_token != token || old_openid != openid) {
        bool kept = menv.keychain != nullptr;
        if (kept) {
            // An empty value deletes its item and counts as kept. A failed save of the token skips
            // the openid write because of &&.
            kept = (token.empty() ? (menv.keychain->delete_keychain(token_key(account)), true)
                                  : menv.keychain->save_keychain_value(token_key(account), token)) &&
                   (openid.empty() ? (menv.keychain->delete_keychain(openid_key(account)), true)
                                   : menv.keychain->save_keychain_value(openid_key(account), openid));
        }
        if (!kept) acct_log("saved account: its tokens could not be kept in the key store");
        // A name already saved keeps its existing, empty entry. Only a new name is added to the
        // list.
        if (!saved) {
            menv.prefs->update(k_accounts, [&](json& list) {
                if (!list.is_object()) list = json::object();
                // A check made inside the update, so a name added since the read above is not
                // written twice.
                if (list.contains(account)) return false;
                list[account] = json::object();
                return true;
            });
        }
    }
    // Every call, including one that changes nothing, makes this name the last account with
    // automatic login switched on.
    save_last_account_login_info(account, "1");
}

void acctkit::remove_cache_by_account(const std::string& account) {
    if (account.empty() || !menv.prefs) return;
    // A name that was not saved returns here, and its key-store items and last-account record are
    // left as they are.
    if (!forget_saved_account(account)) return;
    if (menv.keychain) {
        menv.keychain->delete_keychain(token_key(account));
        menv.keychain->delete_keychain(openid_key(account));
    }
    const std::optional<std::string> last = get_last_logined_account();
    // The last-account record is cleared only when it names this same account.
    if (last && *last == account) clear_last_account_login_info();
}

std::optional<std::string> acctkit::remove_cache_by_opend_id(const std::string& openid) {
    if (openid.empty() || !menv.keychain || !menv.prefs) return std::nullopt;
    // Names are tried in list order. Only the first with a matching stored openid is removed, and
    // its name is returned so that callers can tell when it was the guest account.
    for (const std::string& name : saved_accounts()) {
        std::string stored;
        if (!menv.keychain->load_keychain_value(openid_key(name), stored) || stored != openid) continue;
        forget_saved_account(name);
        menv.keychain->delete_keychain(token_key(name));
        menv.keychain->delete_keychain(openid_key(name));
        return name;
    }
    return std::nullopt;
}

// ------------------------------------------------------------ last account

void acctkit::save_last_account_login_info(const std::string& account, const std::string& sign) {
    // The record is replaced as a whole, so the name and sign are always written together.
    if (menv.prefs) menv.prefs->set(k_last_account, json{{"account", account}, {"sign", sign}});
}

void acctkit::clear_last_account_login_info() {
    if (menv.prefs) menv.prefs->remove(k_last_account);
}

std::optional<std::string> acctkit::get_last_logined_account() {
    if (!menv.prefs) return std::nullopt;
    const json last = menv.prefs->get(k_last_account);
    if (!last.is_object()) return std::nullopt;
    auto it = last.find("account");
    if (it == last.end() || !it->is_string()) return std::nullopt;
    return it->get<std::string>();
}

// Only the string "1" means automatic login; a missing record, a number or any other text reads as
// false.
bool acctkit::get_last_logined_account_is_auto() {
    if (!menv.prefs) return false;
    const json last = menv.prefs->get(k_last_account);
    if (!last.is_object()) return false;
    auto it = last.find("sign");
    return it != last.end() && it->is_string() && it->get<std::string>() == "1";
}

void acctkit::cancel_last_account_auto_login() {
    const std::optional<std::string> last = get_last_logined_account();
    // With no last account there is nothing to switch off, and no record is created.
    if (last) save_last_account_login_info(*last, "0");
}

void acctkit::refresh_login_view_accounts() {
    // Names stay out of the log: only how many there are.
    const std::vector<std::string> names = saved_accounts();
    acct_log("saved accounts: %zu", names.size());
    std::vector<std::string> offered;
    for (const std::string& n : names)
        if (n != guest_name) offered.push_back(n);
    if (mview_controller) mview_controller->set_accounts(offered);
}

// ---------------------------------------------------------- login complete

void acctkit::on_fast_logined(const dict& result, int32_t error_code) { login_completed(result, error_code, true); }

void acctkit::on_normal_logined(const dict& result, int32_t error_code) {
    login_completed(result, error_code, false);
}

// guest only chooses the name the login is saved under. Every field is taken from the result.
void acctkit::login_completed(const dict& result, int32_t error_code, bool guest) {
    if (error_code == 0) {
        // Absent fields become empty strings and an absent state becomes 0, so the fields of the
        // previous login never survive.
        mlogined_account = text_of(result, "account").value_or("");
        mlogined_state = int_of(result, "state");
        mlogined_openid = text_of(result, "openid").value_or("");
        mlogined_access_token = text_of(result, "access_token").value_or("");
        if (mview_controller)
            mview_controller->show_welcome("欢迎回来 " + acctkit_util::accountName(mlogined_account));
        if (mtool_bar_controller) {
            mtool_bar_controller->set_openid(mlogined_openid);
            mtool_bar_controller->set_access_token(mlogined_access_token);
            mtool_bar_controller->set_account(mlogined_account);
        }
        // show_bind_config is given the state read above, which is 0 when the result had none.
        show_bind_config(mlogined_state);
        // A guest login is always saved under guest_name, whatever account the result names.
        const std::string name = guest ? std::string(guest_name) : mlogined_account;
        if (!name.empty()) cache_login_data(name, mlogined_access_token, mlogined_openid);
        else acct_log("login without an account name: not saved");
    }
    // The delegate hears every answer, failures included, and hears it after the login has been
    // saved.
    if (mdelegate) mdelegate->on_logined(result, error_code);
}

// ------------------------------------------------------------- login entry

void acctkit::login() {
    if (mtool_bar_controller) mtool_bar_controller->check_show();
    if (mview_controller) mview_controller->hide_all(nullptr);
    const std::optional<std::string> last = get_last_logined_account();
    // Both values come from the same last-account record.
    const bool automatic = get_last_logined_account_is_auto();
    if (mview_controller) {
        if (last) {
            mview_controller->show_login_guide_view(0);
            mview_controller->set_login_guide_show_account(acctkit_util::accountName(*last), *last);
            // The countdown starts only when the record's sign is "1". Otherwise the guide view
            // waits for the player.
            if (automatic) mview_controller->login_guide_view_start(auto_login_seconds);
        } else {
            mview_controller->show_login_index_view(0);
        }
    }
    // The list is refreshed whichever view is shown.
    refresh_login_view_accounts();
}

void acctkit::guide_login_auto(const std::string& display_name, const std::string& account) {
    quick_login(display_name, account);
}

void acctkit::guide_login_from_cache_user(const std::string& display_name, const std::string& account) {
    quick_login(display_name, account);
}

void acctkit::guide_login_cancel_auto() { cancel_last_account_auto_login(); }

void acctkit::account_login_removed_account(const std::string& account) { remove_cache_by_account(account); }

void acctkit::quick_login(const std::string& display_name, const std::string& account) {
    // Choosing the guest name goes through the guest flow and never uses stored tokens.
    if (display_name == guest_name) {
        fast_game_process();
        return;
    }
    std::string token, openid;
    // The result is not checked: an unsaved name leaves both values empty, and empty values go out
    // as empty text.
    get_cache_login_data(account, &token, &openid);
    // Nothing going out (no set-up, no service) ends as a refused token, so
    // the mask comes off and the player can log in by hand.
    if (!mdata_controller) acct_log("quick login not sent");
    run_flow(
        [this, token, openid](account_completion c) {
            // run_flow calls this sender only when the data controller exists, so it is not
            // checked here.
            const bool sent = mdata_controller->auth_access_token(token.empty() ? text() : text(token),
                                                                  openid.empty() ? text() : text(openid), c);
            if (!sent) acct_log("quick login not sent");
            return sent;
        },
        push_mask, false, [this, account, token, openid](const dict& result, int code) {
            if (code != 0) {
                if (mview_controller) {
                    mview_controller->show_tips("请重新登录。");
                    mview_controller->hide_login_guide_view(0);
                    mview_controller->show_account_login_view(0);
                }
                // Switching off automatic login stops the next login() from starting the countdown
                // with the same tokens.
                cancel_last_account_auto_login();
                return;
            }
            // In this order, up to the first absent value.
            dict d = dict::object();
            d["account"] = account;
            const std::optional<std::string> state = text_of(result, "state");
            if (!openid.empty()) {
                d["openid"] = openid;
                if (!token.empty()) {
                    d["access_token"] = token;
                    // The state is copied as the service sent it, but only when text_of can read
                    // it, so a null or array state is left out.
                    if (state) d["state"] = result.at("state");
                }
            }
            // The rebuilt result is handled as an account login, so login_completed saves it again
            // under this name and turns automatic login back on.
            complete_login(d, false, false);
        });
}

// ------------------------------------------------------------------- logout

void acctkit::logout() {
    // With no main queue nothing happens: automatic login stays on and the delegate is not told.
    if (!menv.queue) return;
    std::weak_ptr<int> alive = malive;
    menv.queue->post_after(logout_delay_ms, [this, alive] {
        // The weak pointer expires once the object's malive is released, so a callback that runs
        // later does nothing.
        if (!alive.lock()) return;
        cancel_last_account_auto_login();
        if (mdelegate) mdelegate->on_logouted();
    });
}
