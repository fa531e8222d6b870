#include "script/qbind_download.h"

#include <cstring>

#include "lauxlib.h"

#include "engine/core/zor_ref.h"
#include "engine/core/zor_array.h"
#include "engine/core/zor_download.h"
#include "script/qbind_base.h"
#include "script/qbind_bufx.h"
#include "script/qbind_loader.h"
#include "script/qbind_string.h"
#include "script/qbind_value.h"

namespace {

// The script values of an observer stay alive in the registry under the
// observer's address until its last request is done.
void keep_values(lua_State* L, void* key, int first, int count) {
    lua_pushlightuserdata(L, key);
    lua_createtable(L, count, 0);
    for (int i = 0; i < count; ++i) {
        lua_pushvalue(L, first + i);
        lua_rawseti(L, -2, i + 1);
    }
    lua_rawset(L, LUA_REGISTRYINDEX);
}

void drop_values(lua_State* L, void* key) {
    if (!L) return;
    lua_pushlightuserdata(L, key);
    lua_pushnil(L);
    lua_rawset(L, LUA_REGISTRYINDEX);
}

// The observer of a `list` or `sort` call: progress(done, total) and
// data(code, url, bufx, length) go to its two functions.
class zor_qbind_down_request : public zor_down_observer {
public:
    zor_qbind_down_request(lua_State* L, const zor_lval& on_progress, const zor_lval& on_data)
        : zor_down_observer(L), mon_progress(on_progress), mon_data(on_data) {}
    ~zor_qbind_down_request() override {
        mon_progress.reset();
        mon_data.reset();
    }
    const char* get_class_name() const override { return "zor_qbind_down_request"; }

    void progress(int done, int total) override {
        lua_State* L = mon_progress.get_state();
        if (!L) return;
        zor_ref<zor_qbind_down_request> self(this);
        qbind_protected(L, [&](lua_State* S) {
            if (!mon_progress.push_function_on_state(S)) return;
            lua_pushinteger(S, done);
            lua_pushinteger(S, total);
            lua_call(S, 2, 0);
        });
    }
    void data(int code, const zorcstringref& url, const void* bytes, int length) override {
        lua_State* L = mon_data.get_state();
        if (!L) return;
        zor_ref<zor_qbind_down_request> self(this);
        qbind_protected(L, [&](lua_State* S) {
            if (!mon_data.push_function_on_state(S)) return;
            lua_pushinteger(S, code);
            qbind_push_cstrref(S, url);
            qbind_push_bytes(S, bytes, length);
            lua_pushinteger(S, length);
            lua_call(S, 4, 0);
        });
    }
    void end() override { drop_values(mon_data.get_state(), this); }

private:
    zor_lval mon_progress;
    zor_lval mon_data;
};

// The observer of a `notify` call: data goes to the view's "update_view"
// (found through the "__get" entry of its metatable).
class zor_qbind_down_notify_request : public zor_down_observer {
public:
    zor_qbind_down_notify_request(lua_State* L, const zor_lval& view) : zor_down_observer(L), mview(view) {}
    ~zor_qbind_down_notify_request() override { mview.reset(); }
    const char* get_class_name() const override { return "zor_qbind_down_notify_request"; }

    void progress(int, int) override {}
    void data(int, const zorcstringref&, const void* bytes, int length) override {
        lua_State* L = mview.get_state();
        if (!L) return;
        zor_ref<zor_qbind_down_notify_request> self(this);
        qbind_protected(L, [&](lua_State* S) {
            if (!mview.push_on_state(S) || !lua_getmetatable(S, -1)) return;
            lua_getfield(S, -1, "__get");
            if (lua_isnil(S, -1)) return;
            lua_pushstring(S, "update_view");
            lua_call(S, 1, 1);
            if (!lua_isfunction(S, -1)) return;
            mview.push_on_state(S);
            qbind_push_bytes(S, bytes, length);
            lua_call(S, 2, 0);
        });
    }
    void end() override { drop_values(mview.get_state(), this); }

private:
    zor_lval mview;
};

bool read_text(lua_State* L, int index, zorcstring& out) {
    if (!qbind_is_string(L, index)) return false;
    out = qbind_read_cstring(L, index);
    return true;
}

// Requests belong to the state, whichever of its threads made them.
lua_State* owner_of(lua_State* L) { return qbind_main_state(qbind_global_state(L)); }

// Drops the hold taken while the requests were made; an observer that got no
// request ends here.
void release_observer(zor_ref<zor_down_observer>& observer) {
    if (observer->get_ref_count() == 1) observer->end();
    observer.reset();
}

struct down_record {
    zorcstring url;
    zorcstring path;
};

// A URL to fetch: not empty and without a NUL, which would cut it short.
bool url_ok(const zorcstring& url) {
    return !url.is_empty() && std::memchr(url.get_data(), 0, size_t(url.get_length())) == nullptr;
}

// The record at the top of the stack: a table with a string "url" (see
// url_ok) and a "filepath" the file layer accepts.
bool read_record(lua_State* L, down_record& out) {
    if (!lua_istable(L, -1)) return false;
    lua_getfield(L, -1, "url");
    bool ok = read_text(L, -1, out.url) && url_ok(out.url);
    lua_pop(L, 1);
    if (!ok) return false;
    lua_getfield(L, -1, "filepath");
    zorcstring path;
    ok = read_text(L, -1, path) && zor_down_check_path(path, out.path);
    lua_pop(L, 1);
    return ok;
}

// list and sort: (records, progress function, data function).
int queue_records(lua_State* L, int queue, bool array_only) {
    if (lua_gettop(L) != 3 || !lua_istable(L, 1) || !lua_isfunction(L, 2) || !lua_isfunction(L, 3))
        return qbind_push_sint(L, -1);
    zor_array<down_record> records;
    down_record r;
    if (array_only) {
        const int n = int(lua_objlen(L, 1));
        for (int i = 1; i <= n; ++i) {
            lua_rawgeti(L, 1, i);
            if (read_record(L, r)) records.append(r);
            lua_pop(L, 1);
        }
    } else {
        lua_pushnil(L);
        while (lua_next(L, 1)) {
            if (read_record(L, r)) records.append(r);
            lua_pop(L, 1);
        }
    }
    if (records.get_count() == 0) return qbind_push_sint(L, 0);
    if (!zor_down_has_room(queue, records.get_count())) return qbind_push_sint(L, -1);
    // Held while the requests are made.
    zor_ref<zor_down_observer> observer(
        new zor_qbind_down_request(owner_of(L), zor_lval::from_stack(L, 2), zor_lval::from_stack(L, 3)));
    keep_values(L, observer.get(), 2, 2);
    for (int i = 0; i < records.get_count(); ++i) {
        auto* request = new zor_down_request(records[i].url, records[i].path, observer.get());
        if (!zor_down_enqueue(queue, request)) delete request;
    }
    zor_down_set_last_count(queue, records.get_count());
    release_observer(observer);
    return qbind_push_bool(L, true);
}

int f_list(lua_State* L) { return queue_records(L, ZOR_DOWN_LIST, false); }
int f_sort(lua_State* L) { return queue_records(L, ZOR_DOWN_SORT, true); }

int f_notify(lua_State* L) {
    zorcstring url, path, canonical;
    if (lua_gettop(L) != 3 || !read_text(L, 2, url) || !url_ok(url) || !read_text(L, 3, path) ||
        !zor_down_check_path(path, canonical) || !zor_down_has_room(ZOR_DOWN_NOTIFY, 1))
        return qbind_push_sint(L, -1);
    zor_ref<zor_down_observer> observer(new zor_qbind_down_notify_request(owner_of(L), zor_lval::from_stack(L, 1)));
    keep_values(L, observer.get(), 1, 1);
    auto* request = new zor_down_request(url, canonical, observer.get());
    bool queued = zor_down_enqueue(ZOR_DOWN_NOTIFY, request);
    if (!queued) delete request;
    release_observer(observer);
    return queued ? qbind_push_bool(L, true) : qbind_push_sint(L, -1);
}

// A closing state takes its queued requests with it.
void drop_state_requests(lua_State* L, void*) { zor_down_drop_owner(L); }

}  // namespace

int qbind_open_download(lua_State* L) {
    static const luaL_Reg functions[] = {{"list", f_list}, {"sort", f_sort}, {"notify", f_notify}, {nullptr, nullptr}};
    qbind_register_library(L, "download", functions, 0);
    qbind_remove_close_hook(L, drop_state_requests, nullptr);
    qbind_add_close_hook(L, drop_state_requests, nullptr);
    return 0;
}
