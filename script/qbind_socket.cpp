/*
 * Exposes engine TCP sockets to scripts as the class "zor.socket". `socket.create` makes a
 * reference-counted handler that owns one socket and observes it, and the script object holds that
 * handler. Scripts assign functions to the on_* keys. The handler keeps them as zor_lval values
 * and marks them during collection. When the socket reports a connect, a disconnect, an error or
 * received bytes, the handler calls the matching function with the script object as first
 * argument. Releasing or collecting the object ends it: its pointer is cleared, the handler
 * detaches from the socket quietly and the object's reference is dropped.
 */
#include "script/qbind_socket.h"

#include "lauxlib.h"

#include "engine/core/zor_ref.h"
#include "engine/core/zor_socket.h"
#include "script/lua/lua_host.h"
#include "script/qbind_base.h"
#include "script/qbind_bufx.h"
#include "script/qbind_drawable.h"
#include "script/qbind_loader.h"
#include "script/qbind_value.h"

namespace {

extern const zor_qbind_class g_socket_class;

// Owns one socket and reports it to the script. Reference-counted so that a
// script that releases the socket (or drops and collects it) inside one of
// its callbacks leaves the handler alive until that callback has returned.
class zor_socket_handler : public zor_object_ref, public zor_socket_observer {
public:
    // The socket is created with this handler. detach later sets the socket's observer back to
    // null.
    zor_socket_handler() : mpsocket(new zor_socket(this)) {}
    ~zor_socket_handler() override { detach(); }
    const char* get_class_name() const override { return "zor_socket_handler"; }

    // Closes the socket quietly and lets it go; no report follows.
    void detach() {
        if (mpsocket) {
            // Swapping into a local empties mpsocket first, so get_socket returns null from here
            // on and a second detach skips this block. The local keeps the socket alive through
            // set_observer and close.
            zor_ref<zor_socket> s;
            s.swap(mpsocket);
            s->set_observer(nullptr);
            s->close();
        }
        // Resetting the slots releases the script functions they held, so the handler no longer
        // keeps them alive.
        mon_connect_ok.reset();
        mon_disconnect.reset();
        mon_socket_error.reset();
        mon_sendcomplete.reset();
        mon_recvcomplete.reset();
    }

    void on_socket_connected(zor_socket*, const char* host, int port) override {
        // Every callback gets the script object first, then its own values; here those are the
        // host and port.
        call(mon_connect_ok, 2, 0, [&](lua_State* L) {
            qbind_push_cstr(L, host ? host : "");
            lua_pushinteger(L, port);
        });
    }
    void on_socket_disconnect(zor_socket*) override {
        call(mon_disconnect, 0, 0, [](lua_State*) {});
    }
    void on_socket_error(zor_socket*, int code, const char* text) override {
        call(mon_socket_error, 2, 0, [&](lua_State* L) {
            lua_pushinteger(L, code);
            qbind_push_cstr(L, text ? text : "");
        });
    }
    // A number answered by the script is the count it consumed; anything
    // else (no answer, an error) consumes everything.
    int on_socket_recv(zor_socket*, const uint8_t* bytes, int length) override {
        // With no receive function the handler reports 0 bytes consumed. With one, the default is
        // every byte, and it is narrowed only by a numeric answer. Example with length 10: an
        // answer of 4.7 gives int(4.7) = 4, -3 gives 0, 25 gives 10, and a string gives 10.
        int consumed = length;
        lua_State* L = mon_recvcomplete.get_state();
        if (!L || mon_recvcomplete.get_type() != LUA_TFUNCTION) return 0;
        call(mon_recvcomplete, 1, 1, [&](lua_State* S) { qbind_push_bytes(S, bytes, length); },
             [&](lua_State* S, int status) {
                 if (status == 0 && lua_type(S, -1) == LUA_TNUMBER) {
                     lua_Number n = lua_tonumber(S, -1);
                     consumed = n <= 0 ? 0 : (n >= length ? length : int(n));
                 }
             });
        return consumed;
    }
    void on_socket_send(zor_socket*, int) override {}

    zor_socket* get_socket() const { return mpsocket.get(); }

    zor_lval mon_connect_ok;
    zor_lval mon_disconnect;
    zor_lval mon_socket_error;
    zor_lval mon_sendcomplete;
    zor_lval mon_recvcomplete;
    // The userdata's GC object, set when the object is created. It is pushed as each callback's
    // first argument, and once end_object sets it to null no callback runs.
    GCObject* mobject = nullptr;  // the script object

private:
    template <typename Push, typename Read = void (*)(lua_State*, int)>
    void call(const zor_lval& fn, int nargs, int nresults, Push push_args,
              Read read = [](lua_State*, int) {}) {
        lua_State* L = fn.get_state();
        // Nothing is called when the slot holds no function, when the object has ended, or when
        // the stack cannot grow enough for the function, the object and the arguments.
        if (!L || fn.get_type() != LUA_TFUNCTION || !mobject || !lua_checkstack(L, nargs + 3)) return;
        // This reference keeps the handler alive while the call runs. A callback that releases its
        // own object drops the object's reference, and without this hold the handler could be
        // destroyed while its code is still on the stack.
        zor_ref<zor_socket_handler> self(this);
        qbind_protected(L, [&](lua_State* S) {
            if (!fn.push_function_on_state(S)) return;
            qbind_push_gcobject(S, mobject);
            push_args(S);
            // The script object is an extra first argument, hence nargs + 1.
            lua_call(S, nargs + 1, nresults);
            // read runs only after lua_call has returned normally, with the results still on top
            // of the stack.
            read(S, 0);
        });
    }

    zor_ref<zor_socket> mpsocket;
};

zor_socket_handler* handler_of(zor_qbind_userdata* u) { return static_cast<zor_socket_handler*>(u->object); }

zor_socket_handler* arg_handler(lua_State* L, int index) {
    return static_cast<zor_socket_handler*>(qbind_get_object(L, index, &g_socket_class));
}

// Empties the script object and lets the handler go (at once, or when the
// callback running it returns).
void end_object(zor_qbind_userdata* u) {
    // h holds the handler until this function returns, so detach runs on a live handler even when
    // this drop would otherwise have been its last reference.
    const zor_ref<zor_socket_handler> h = qbind_take_counted(handler_of(u));
    // With the pointer cleared, a later release or gc of the same object finds null and does
    // nothing.
    u->object = nullptr;
    if (!h) return;
    // With mobject null, any report arriving after this calls nothing.
    h->mobject = nullptr;
    h->detach();
}

// ---- methods

int m_connect(lua_State* L) {
    // connect(self, host, port [, timeout]). It returns -1 when the argument count or types are
    // wrong, when the port is outside 0..65535 (NaN fails that test too), or when the socket is
    // not closed. Otherwise it returns the socket's own connect result. The timeout defaults to
    // -1, and nil is accepted in its place.
    const int n = lua_gettop(L);
    zor_socket_handler* h = arg_handler(L, 1);
    if (!h || !h->get_socket() || (n != 3 && n != 4) || lua_type(L, 2) != LUA_TSTRING ||
        lua_type(L, 3) != LUA_TNUMBER)
        return qbind_push_sint(L, -1);
    int timeout = -1;
    if (n == 4) {
        if (lua_type(L, 4) == LUA_TNUMBER) timeout = qbind_to_sint(L, 4);
        else if (!lua_isnil(L, 4)) return qbind_push_sint(L, -1);
    }
    const lua_Number port = lua_tonumber(L, 3);
    if (!(port >= 0 && port <= 65535)) return qbind_push_sint(L, -1);
    if (h->get_socket()->get_state() != zor_socket::STATE_CLOSED) return qbind_push_sint(L, -1);
    return qbind_push_sint(L, h->get_socket()->connect(lua_tostring(L, 2), unsigned(port), timeout));
}

int m_close(lua_State* L) {
    zor_socket_handler* h = arg_handler(L, 1);
    if (!h) return qbind_push_sint(L, -1);
    // Only the socket is closed. The handler and the stored callbacks stay, and the result is 0
    // even when there is no socket.
    if (h->get_socket()) h->get_socket()->close();
    return qbind_push_sint(L, 0);
}

int m_send(lua_State* L) {
    // send(self, buffer). It returns -2 for a wrong argument count or a buffer without data, -1
    // for a missing handler or socket or an empty buffer, and otherwise the socket's send result.
    if (lua_gettop(L) != 2) return qbind_push_sint(L, -2);
    zor_socket_handler* h = arg_handler(L, 1);
    if (!h || !h->get_socket()) return qbind_push_sint(L, -1);
    zor_qbind_bufx* b = qbind_to_bufx(L, 2);
    if (!b || !b->data) return qbind_push_sint(L, -2);
    if (b->length <= 0) return qbind_push_sint(L, -1);
    return qbind_push_sint(L, h->get_socket()->send(b->data, b->length));
}

// ---- socket table

int f_create(lua_State* L) {
    auto* h = new zor_socket_handler();
    // Held by the script object alone; a handler no object was made for goes.
    const zor_ref<zor_socket_handler> hold(h);
    qbind_push_counted(L, h, &g_socket_class);
    // mobject is set only when the new userdata is found. Without it the callbacks never run.
    if (zor_qbind_userdata* u = qbind_get_userdata(L, -1)) h->mobject = u->self;
    return 1;
}

int f_release(lua_State* L) {
    zor_qbind_userdata* u = qbind_get_userdata(L, 1);
    // Releasing a value that is not a zor.socket is ignored. A released object stays in the script
    // but holds no handler.
    if (u && u->klass == &g_socket_class) end_object(u);
    return 0;
}

// ---- keys

#define SOCK_GET(expr)                                                                             \
    [](lua_State* L, zor_qbind_userdata* u, const zorcstringref&) -> int {                          \
        [[maybe_unused]] zor_socket_handler* h = handler_of(u);                                      \
        return expr;                                                                               \
    }
// Expands to a key's getter and setter pair, so each on_* entry fills both function fields of its
// row.
#define SOCK_CALLBACK(field)                                                                       \
    SOCK_GET(push_function(L, h->field)), [](lua_State* L, zor_qbind_userdata* u, const zorcstringref&, int v) { \
        set_callback(L, u, handler_of(u)->field, v);                                                 \
    }
#define RO qbind_key_read_only

int push_function(lua_State* L, const zor_lval& v) {
    // Reads as nil unless the slot holds a function that could be pushed.
    if (v.get_type() == LUA_TFUNCTION && v.push_on_state(L)) return 1;
    return qbind_push_nil(L);
}

void set_callback(lua_State* L, zor_qbind_userdata* u, zor_lval& slot, int v) {
    // A value that is neither a function nor nil is ignored without an error, and nil clears the
    // slot. The barrier is applied with the userdata as parent because the slot now refers to a
    // new collectable value.
    if (!lua_isfunction(L, v) && !lua_isnil(L, v)) return;
    slot = lua_isnil(L, v) ? zor_lval() : zor_lval::from_stack(L, v);
    slot.barrier(u->self);
}

int push_state(lua_State* L, zor_socket_handler* h) {
    // A missing socket reports 0, the same value as state_disconnect.
    return qbind_push_sint(L, h->get_socket() ? h->get_socket()->get_state() : 0);
}

// The method keys return a function to call with the object as first argument. "close" and
// "disconnect" both map to m_close, and no method or read-only key accepts assignment.
const zor_qbind_key k_socket_keys[] = {
    {"connect", SOCK_GET(qbind_drawable_push_method(L, m_connect)), RO, 0},
    {"close", SOCK_GET(qbind_drawable_push_method(L, m_close)), RO, 0},
    {"disconnect", SOCK_GET(qbind_drawable_push_method(L, m_close)), RO, 0},
    {"send", SOCK_GET(qbind_drawable_push_method(L, m_send)), RO, 0},
    {"isconnected", SOCK_GET(qbind_push_bool(L, h->get_socket() && h->get_socket()->is_connected())), RO, 0},
    {"state", SOCK_GET(push_state(L, h)), RO, 0},
    {"on_connect_ok", SOCK_CALLBACK(mon_connect_ok), 0},
    {"on_disconnect", SOCK_CALLBACK(mon_disconnect), 0},
    {"on_socket_error", SOCK_CALLBACK(mon_socket_error), 0},
    {"on_sendcomplete", SOCK_CALLBACK(mon_sendcomplete), 0},
    {"on_recvcomplete", SOCK_CALLBACK(mon_recvcomplete), 0},
    {nullptr, nullptr, nullptr, 0},
};

int index_none(lua_State*, zor_qbind_userdata*, const zorcstringref&) { return 0; }
void newindex_none(lua_State*, zor_qbind_userdata*, const zorcstringref&, int) {}

// Objects are equal when they hold the same handler, so two released objects, both holding null,
// compare equal.
int eq_socket(zor_qbind_userdata* a, zor_qbind_userdata* b) { return a->object == b->object ? 1 : 0; }

// Marks the five stored functions on each collection cycle, keeping them alive for as long as the
// object holds the handler.
void mark_socket(global_State* g, zor_qbind_userdata* u) {
    if (zor_socket_handler* h = handler_of(u)) {
        h->mon_connect_ok.mark(g);
        h->mon_disconnect.mark(g);
        h->mon_socket_error.mark(g);
        h->mon_sendcomplete.mark(g);
        h->mon_recvcomplete.mark(g);
    }
}

void gc_socket(lua_State*, zor_qbind_userdata* u) { end_object(u); }

int tostring_socket(lua_State* L, zor_qbind_userdata* u) {
    zor_socket_handler* h = handler_of(u);
    if (!h || !h->get_socket()) return qbind_push_cstr(L, "socket { null }");
    // Indexed by the state value 0..2, in the same order as the state_* constants. Example: state
    // 1 prints "zor_socket_state_connecting", and any other value prints "zor_socket_state_error".
    static const char* const names[] = {"zor_socket_state_disconnect", "zor_socket_state_connecting",
                                        "zor_socket_state_conntected"};
    zor_socket* s = h->get_socket();
    const int state = s->get_state();
    zorcstring host = s->get_host();
    lua_pushfstring(L, "socket { host:%s, port:%d, state:%s } ", host.c_str() ? host.c_str() : "", s->get_port(),
                    state >= 0 && state <= 2 ? names[state] : "zor_socket_state_error");
    return 1;
}

const zor_qbind_class g_socket_class = {
    .name = "zor.socket",
    .eq = eq_socket,
    .index = index_none,
    .newindex = newindex_none,
    .mark = mark_socket,
    .gc = gc_socket,
    .tostring = tostring_socket,
    .keys = k_socket_keys,
};

}  // namespace

int qbind_open_socket(lua_State* L) {
    qbind_stack_guard guard(L);
    qbind_register_class(L, &g_socket_class);
    static const luaL_Reg functions[] = {{"create", f_create}, {"release", f_release}, {nullptr, nullptr}};
    qbind_new_library(L, functions, 0);
    // These values match the name order in tostring_socket and the 0 that push_state reports for a
    // missing socket.
    qbind_set_field_sint(L, -1, "state_disconnect", 0);
    qbind_set_field_sint(L, -1, "state_connecting", 1);
    qbind_set_field_sint(L, -1, "state_connected", 2);
    lua_setglobal(L, "socket");
    return 0;
}
