/*
 * Binds the social network to scripts as the global "facebook" object, backed by one process-wide
 * FacebookObserver that the facade calls with each result. Reads go through facebook_index:
 * closure names give stored C functions, callback names give the assigned script function, and the
 * remaining names give the token, status, initialised flag, status constants and version.
 * Assignments go through facebook_newindex into the observer's callback slots, which facebook_mark
 * keeps alive. zor_facebook_open must run first: it builds the closures, registers the class and
 * links the observer to its userdata, a link facebook_gc cuts when the object is collected.
 */
#include "shell/zor_facebook_script.h"

#include <cstring>

#include "engine/core/zor_object.h"
#include "engine/core/zor_state.h"
#include "script/qbind_base.h"
#include "script/qbind_loader.h"
#include "script/qbind_value.h"
#include "shell/zor_facebook_ios.h"

namespace {

// The callback slots, in the observer's order.
enum { CB_STATUS, CB_PROFILE, CB_FRIENDS, CB_INVITE, CB_SEND, CB_PUBLISH, CB_PERMISSION, CB_COUNT };

// Reading names the send callback "on_send_to_friend"; assigning names it
// "on_sent_to_friend". Both spellings are what games use.
const char* const k_read_keys[CB_COUNT] = {"on_status_changed",  "on_obtain_profile",  "on_obtain_friends",
                                           "on_invite_friends",  "on_send_to_friend",  "on_publish_newsfeed",
                                           "on_permission"};
// Index i here, in k_read_keys and in the CB_ enum selects the same observer slot; only the
// CB_SEND entry differs between the two arrays.
const char* const k_write_keys[CB_COUNT] = {"on_status_changed",  "on_obtain_profile",  "on_obtain_friends",
                                            "on_invite_friends",  "on_sent_to_friend",  "on_publish_newsfeed",
                                            "on_permission"};

// A key answers its index, so "status_created" reads 0 and "status_closed" reads 6, the same 0 to
// 6 range zor_facebook_status_number gives.
const char* const k_status_keys[] = {"status_created",  "status_created_and_token",   "status_opening",
                                     "status_opened",   "status_opened_and_extended", "status_closed_login_failed",
                                     "status_closed"};

// The object's version, a single-precision 0.1 as scripts have always read it.
const float k_version = 0.1f;

// Turns each integration result into two script arguments, a code and one value, and calls the
// function stored in the matching callbacks slot.
class FacebookObserver : public zor_object, public IFacebookIntegrationCallback {
public:
    const char* get_class_name() const override { return "facebook_observer"; }

    void on_status(int code, const zorcstring* token) override {
        call(CB_STATUS, [&](lua_State* L) {
            qbind_push_sint(L, code);
            // A missing or null token still gives a second argument, nil, so the script always
            // receives two values.
            if (token && !token->is_null()) qbind_push_cstrref(L, *token);
            else qbind_push_nil(L);
        });
    }
    void on_profile(int code, const zor_facebook_user_detail* r) override {
        call(CB_PROFILE, [&](lua_State* L) {
            qbind_push_sint(L, code);
            if (code != 0) {
                qbind_push_nil(L);
                return;
            }
            // A success without a usable profile gives an empty table.
            lua_createtable(L, 0, 8);
            // A null record on success leaves the table empty; the record's middle name, birthday
            // and locale are never copied to the table.
            if (!r) return;
            set_text(L, "fid", r->fid);
            set_text(L, "name", r->name);
            set_text(L, "firstname", r->first_name);
            set_text(L, "lastname", r->last_name);
            set_text(L, "gender", r->gender);
            set_text(L, "picurl", r->pic_url);
            qbind_set_field_sint(L, -1, "isdefaultpic", r->default_pic ? 1 : 0);
            set_text(L, "link", r->link);
        });
    }
    void on_friends(int code, const zor_array<zor_facebook_friend_info>* list) override {
        call(CB_FRIENDS, [&](lua_State* L) {
            qbind_push_sint(L, code);
            if (code != 0) {
                qbind_push_nil(L);
                return;
            }
            // A null list on success yields an empty array; friend i goes to 1-based index i + 1,
            // so the third friend (i = 2) is stored at 3.
            const int n = list ? list->get_count() : 0;
            lua_createtable(L, n, 0);
            for (int i = 0; i < n; ++i) {
                const zor_facebook_friend_info& f = (*list)[i];
                lua_createtable(L, 0, 4);
                set_text(L, "fid", f.fid);
                set_text(L, "name", f.name);
                set_text(L, "picurl", f.pic_url);
                qbind_set_field_sint(L, -1, "isdefaultpic", f.default_pic ? 1 : 0);
                // The array sits just below the friend table that was just filled, hence -2.
                lua_rawseti(L, -2, i + 1);
            }
        });
    }
    void on_invite(int code, const zorcstringref& text) override { call_text(CB_INVITE, code, text); }
    void on_send(int code, const zorcstringref& text) override { call_text(CB_SEND, code, text); }
    void on_publish(int code, const zorcstringref& text) override { call_text(CB_PUBLISH, code, text); }
    void on_permission(int code, const zorcstringref& text) override { call_text(CB_PERMISSION, code, text); }

    // Written by facebook_newindex, read by facebook_index and call, and marked by facebook_mark
    // so the collector keeps the functions.
    zor_lval callbacks[CB_COUNT];

private:
    // A missing field stays nil.
    static void set_text(lua_State* L, const char* key, const zorcstring& v) {
        // Assumes the target table is on top of the stack; the value is pushed above it and stored
        // with index -2.
        if (v.is_null()) return;
        qbind_push_cstrref(L, v);
        lua_setfield(L, -2, key);
    }

    // Calls the stored function on its own state with the two values
    // push_two leaves, all in one protected call; an error (the script's, or
    // running out of memory while the arguments are built) is reported
    // through the host and dropped.
    template <typename F>
    void call(int slot, F push_two) {
        const zor_lval& fn = callbacks[slot];
        // An unassigned slot drops the result silently; nothing is pushed and no error is raised.
        if (fn.get_type() != LUA_TFUNCTION) return;
        lua_State* L = fn.get_state();
        if (!L) return;
        qbind_protected(L, [&](lua_State* S) {
            // If the function cannot be placed on S, nothing is pushed and no call is made.
            if (!fn.push_function_on_state(S)) return;
            push_two(S);
            // Two arguments and no results, so push_two must push exactly two values.
            lua_call(S, 2, 0);
        });
    }
    void call_text(int slot, int code, const zorcstringref& text) {
        call(slot, [&](lua_State* L) {
            qbind_push_sint(L, code);
            // Text without data reaches the script as an empty string, never nil.
            qbind_push_cstr_n(L, text.get_data() ? text.get_data() : "", text.get_data() ? text.get_length() : 0);
        });
    }
};

// Declared ahead because the closures below need the observer before fb() is defined.
extern const zor_qbind_class g_class;
FacebookObserver& observer();

// ---------------------------------------------------------------- closures

// The argument as text: strings and numbers, anything else is empty.
zorcstringref arg_text(lua_State* L, int index) {
    const int t = lua_type(L, index);
    // Booleans, tables, nil and absent arguments all become an empty ref, which the facade treats
    // like any empty text.
    if (t != LUA_TSTRING && t != LUA_TNUMBER) return zorcstringref();
    size_t n = 0;
    // lua_tolstring turns a number argument into a string in place on the stack; the returned
    // pointer stays valid while that value is on the stack.
    const char* s = lua_tolstring(L, index, &n);
    return zorcstringref(s, int(n));
}

// The first argument is the application id; the observer passed is always the process-wide one.
int l_initialize(lua_State* L) { return qbind_push_sint(L, zor_facebook_initialize(arg_text(L, 1), &observer())); }
int l_login(lua_State* L) {
    (void)arg_text(L, 1);  // taken and not used
    return qbind_push_sint(L, zor_facebook_login());
}
// The facade's code is discarded; scripts receive no return value.
int l_logout(lua_State*) {
    zor_facebook_logout();
    return 0;
}
int l_request_user_detail(lua_State* L) { return qbind_push_sint(L, zor_facebook_request_profile()); }
int l_request_app_friends(lua_State* L) { return qbind_push_sint(L, zor_facebook_request_friends()); }
int l_invite_friends(lua_State* L) {
    return qbind_push_sint(L, zor_facebook_invite(arg_text(L, 1), arg_text(L, 2)));
}
int l_send_to_friend(lua_State* L) {
    return qbind_push_sint(L, zor_facebook_send(arg_text(L, 1), arg_text(L, 2), arg_text(L, 3)));
}
int l_publish_newsfeed(lua_State* L) {
    return qbind_push_sint(
        L, zor_facebook_publish(arg_text(L, 1), arg_text(L, 2), arg_text(L, 3), arg_text(L, 4), arg_text(L, 5)));
}
// Scripts get true only when the facade answers 0, so -1 and every other code read as false.
int l_request_permission(lua_State* L) { return qbind_push_bool(L, zor_facebook_request_permission(arg_text(L, 1)) == 0); }

struct closure_entry {
    const char* key;
    lua_CFunction fn;
};
// Order matters: entry i pairs with fb().closures[i], made in zor_facebook_open.
const closure_entry k_closures[] = {
    {"initialize", l_initialize},
    {"login", l_login},
    {"logout", l_logout},
    {"request_user_detail", l_request_user_detail},
    {"request_app_friends", l_request_app_friends},
    {"invite_friends", l_invite_friends},
    {"send_to_friend", l_send_to_friend},
    {"publish_newsfeed", l_publish_newsfeed},
    {"request_permission", l_request_permission},
};
const int k_closure_count = int(sizeof k_closures / sizeof k_closures[0]);

// The script object's observer (what the integration calls back) and its
// functions, on the state that opened the module: its object's collection
// puts them back as new. The observer keeps its address (the integration
// holds it).
struct facebook_state {
    // Held by value inside a heap object, so its address, which the integration keeps, does not
    // move.
    FacebookObserver observer;
    zor_lval closures[k_closure_count];
};

facebook_state& fb() {
    // Allocated on first use and only reached through this pointer, so every caller shares the
    // same state.
    static facebook_state* s = new facebook_state();
    return *s;
}

FacebookObserver& observer() { return fb().observer; }

// ---------------------------------------------------------------- the class

int facebook_index(lua_State* L, zor_qbind_userdata*, const zorcstringref& key) {
    // Lookup order: closures, callback read names, live values, status constants, version; any
    // other key reads nil.
    for (int i = 0; i < k_closure_count; ++i)
        if (key == k_closures[i].key) return fb().closures[i].push_on_state(L) ? 1 : qbind_push_nil(L);
    for (int i = 0; i < CB_COUNT; ++i)
        if (key == k_read_keys[i]) {
            const zor_lval& fn = fb().observer.callbacks[i];
            return fn.get_type() == LUA_TFUNCTION && fn.push_on_state(L) ? 1 : qbind_push_nil(L);
        }
    if (key == "access_token") {
        zorcstring token;
        // Reads nil both before initialise, when the facade answers -1, and when the session has
        // no token.
        if (zor_facebook_access_token(&token) != 0 || token.is_null()) return qbind_push_nil(L);
        return qbind_push_cstrref(L, token);
    }
    if (key == "status") return qbind_push_sint(L, zor_facebook_status());
    if (key == "isvalidate") return qbind_push_bool(L, zor_facebook_is_initialized());
    for (int i = 0; i < int(sizeof k_status_keys / sizeof k_status_keys[0]); ++i)
        if (key == k_status_keys[i]) return qbind_push_sint(L, i);
    // The float constant is widened to double, so scripts see the single-precision value rather
    // than an exact 0.1.
    if (key == "version") return qbind_push_number(L, double(k_version));
    return qbind_push_nil(L);
}

void facebook_newindex(lua_State* L, zor_qbind_userdata* self, const zorcstringref& key, int value) {
    // Assigning nil or any non-function is ignored, so a stored callback is replaced but never
    // cleared this way; unknown keys are ignored too.
    if (!lua_isfunction(L, value)) return;  // only functions are stored
    for (int i = 0; i < CB_COUNT; ++i)
        if (key == k_write_keys[i]) {
            zor_lval& fn = fb().observer.callbacks[i];
            fn = zor_lval::from_stack(L, value);
            // Ties the stored function to the object's userdata for the incremental collector,
            // alongside facebook_mark.
            fn.barrier(self->self);
            return;
        }
}

// Every name facebook_index and facebook_newindex answer, ended by a null.
struct hook_names {
    static constexpr int status_count = int(sizeof k_status_keys / sizeof k_status_keys[0]);
    // Room for every name and the null that ends the list.
    const char* list[k_closure_count + 2 * CB_COUNT + status_count + 4 + 1] = {};
    hook_names() {
        int n = 0;
        for (const closure_entry& c : k_closures) list[n++] = c.key;
        for (int i = 0; i < CB_COUNT; ++i) {
            list[n++] = k_read_keys[i];
            // Only the send slot differs, so this adds just "on_sent_to_friend" after
            // "on_send_to_friend".
            if (std::strcmp(k_write_keys[i], k_read_keys[i]) != 0) list[n++] = k_write_keys[i];
        }
        for (const char* k : k_status_keys) list[n++] = k;
        for (const char* k : {"access_token", "status", "isvalidate", "version"}) list[n++] = k;
    }
};
const hook_names k_hook_names;

void facebook_mark(global_State* g, zor_qbind_userdata*) {
    // All seven slots are marked on each pass, assigned or not.
    for (const zor_lval& fn : fb().observer.callbacks) fn.mark(g);
}

// The object goes, the observer stays: only the link between them is cut.
// The callbacks it kept alive and the state's functions go with it.
void facebook_gc(lua_State*, zor_qbind_userdata* self) {
    self->object = nullptr;
    // Only the userdata the observer currently links to renews the shared state; a different
    // collected userdata just loses its object.
    if (fb().observer.get_user_data() != self) return;
    zor_state_renew(fb());
}


const zor_qbind_class g_class = {
    .name = "facebook",
    .index = facebook_index,
    .newindex = facebook_newindex,
    .mark = facebook_mark,
    .gc = facebook_gc,
    .hook_keys = k_hook_names.list,
};

}  // namespace

// Usable before zor_facebook_open, since fb() builds the state on first call.
IFacebookIntegrationCallback* zor_facebook_observer() { return &fb().observer; }

void zor_facebook_open(lua_State* L) {
    facebook_state& s = fb();
    // Closures are made on L; opening again replaces those of an earlier state.
    for (int i = 0; i < k_closure_count; ++i) s.closures[i] = zor_lval::from_cfunction(L, k_closures[i].fn);
    qbind_register_class(L, &g_class);
    qbind_push_object(L, &s.observer, &g_class);
    // Links the observer to the userdata just pushed, before lua_setglobal pops it into the
    // global.
    s.observer.set_user_data(qbind_get_userdata(L, -1));
    lua_setglobal(L, "facebook");
}
