/*
 * Binds the engine's HTTP client to scripts through the `http` service object and the
 * "zor.request" and "zor.response" classes. qbind_open_http registers the classes and stores one
 * service object both in the registry and as the global `http`. A script makes a request with
 * `http.newrequest`, sets it up through the property keys and starts it with `http.request`.
 * Because the request is its own response handler, each client callback goes through call_script
 * to the stored script function, with the response object and the `attach` value as its first two
 * arguments. A native request gets at most one object of each class, and the GC hooks keep the
 * pair, its callbacks and every in-flight request alive.
 */
#include "script/qbind_http.h"

#include <cstdio>

#include "lauxlib.h"

#include "engine/core/zor_ref.h"

#include "script/lua/lua_host.h"
#include "script/qbind_base.h"
#include "script/qbind_bufx.h"
#include "script/qbind_drawable.h"
#include "script/qbind_loader.h"
#include "script/qbind_string.h"

namespace {

// Declared ahead because the helpers and key tables below use the classes before their definitions
// at the end of this namespace.
extern const zor_qbind_class g_service_class;
extern const zor_qbind_class g_request_class;
extern const zor_qbind_class g_response_class;

// Each state's `http` object: its payload is a service record of that state,
// made at module open and deleted when the object is collected (at close).
class zor_qbind_http_service : public zor_object {
public:
    const char* get_class_name() const override { return "zor_qbind_http_service"; }
};

// Registry field that qbind_open_http fills with the service object and that service_object reads
// back.
const char* const k_service_key = "zor.http.service";

// Null when the field holds no userdata, as on a state where qbind_open_http never ran. The value
// is popped again, so the stack is left as it was found.
GCObject* service_object(lua_State* L) {
    lua_getfield(L, LUA_REGISTRYINDEX, k_service_key);
    GCObject* o = lua_isuserdata(L, -1) ? qbind_to_gcobject(L, -1) : nullptr;
    lua_pop(L, 1);
    return o;
}

// Request and response objects both carry the same native request as payload, so this serves both
// classes. It is null once a gc hook has cleared the payload.
zor_qbind_http_request* request_of(zor_qbind_userdata* u) { return static_cast<zor_qbind_http_request*>(u->object); }

// A request argument: the object at the index when it is a live "zor.request".
zor_qbind_http_request* arg_request(lua_State* L, int index) { return qbind_get_http_request(L, index); }

// qbind_get_object is checked against g_response_class, so a "zor.request" object passed here
// gives null.
zor_qbind_http_request* arg_response_request(lua_State* L, int index) {
    return static_cast<zor_qbind_http_request*>(qbind_get_object(L, index, &g_response_class));
}

// Hands out the same response object on every call once it exists, so scripts can compare and keep
// it. The first call makes the object, gives it a counted reference and records its GC object.
int push_response(lua_State* L, zor_qbind_http_request* r) {
    if (r->mresponse_object) return qbind_push_gcobject(L, r->mresponse_object);
    qbind_push_object(L, r, &g_response_class);
    qbind_give_counted(L, r);  // the response object's own reference
    if (zor_qbind_userdata* u = qbind_get_userdata(L, -1)) r->mresponse_object = u->self;
    // The main state is stored rather than L, which may be a thread. mark_in_flight compares
    // global states through it.
    r->mpstate = qbind_main_state(qbind_global_state(L));
    return 1;
}

// Header name and value arguments: text of strings, numbers and "zor.wstr".
bool read_text(lua_State* L, int index, zorcstring& out) {
    if (!qbind_is_string(L, index)) return false;
    out = qbind_read_cstring(L, index);
    return true;
}

// Text that is "" (never nil) when empty.
int push_text(lua_State* L, const zorcstringref& text) {
    if (text.is_empty()) return qbind_push_cstr(L, "");
    return qbind_push_cstrref(L, text);
}

// Builds an array of {key=, val=} tables in the iterator's order. For two headers A:1 and B:2 it
// gives {{key="A",val="1"},{key="B",val="2"}}.
int push_attr_list(lua_State* L, const zor_http_object* o) {
    lua_createtable(L, o->get_attr_count(), 0);
    int i = 0;
    for (zor_http_object::attr_iterator it = o->get_attr_list(); it.is_valid(); it.next()) {
        lua_createtable(L, 0, 2);
        qbind_set_field_cstr(L, -1, "key", it.get_name());
        qbind_set_field_cstr(L, -1, "val", it.get_value());
        lua_rawseti(L, -2, ++i);
    }
    return 1;
}

// Gives nil for a missing object or a missing or empty name. A header whose value comes back empty
// gives "" rather than nil.
int push_attr(lua_State* L, const zor_http_object* o) {
    zorcstring name;
    if (!o || !read_text(L, 2, name) || name.is_empty()) return qbind_push_nil(L);
    return push_text(L, o->get_attr(name));
}

// Gives nil for a missing object or a body length of zero or less. Otherwise the body is returned
// as a byte string of exactly that length.
int push_body(lua_State* L, const zor_http_object* o) {
    if (!o || o->get_body_length() <= 0) return qbind_push_nil(L);
    return qbind_push_bytes(L, o->get_body(), o->get_body_length());
}

// ---- request methods

int m_request_get_attr(lua_State* L) { return push_attr(L, arg_request(L, 1)); }

// set_attr(name, value): false for a missing object or name, and for a
// header the client refuses (CR, LF or NUL anywhere, ':' in the name).
int m_request_set_attr(lua_State* L) {
    zor_qbind_http_request* r = arg_request(L, 1);
    zorcstring name;
    if (!r || !read_text(L, 2, name) || name.is_empty()) return qbind_push_bool(L, false);
    zorcstring value;
    // A missing, non-text or empty value removes the header and reports true, so `set_attr(name,
    // "")` behaves as `del_attr(name)`.
    if (!read_text(L, 3, value) || value.is_empty()) {
        r->del_attr(name);
        return qbind_push_bool(L, true);
    }
    // True only when the client's set_attr returns 1.
    return qbind_push_bool(L, r->set_attr(name, value) == 1);
}

// Bad arguments are ignored silently, and nothing is returned to the script.
int m_request_del_attr(lua_State* L) {
    zor_qbind_http_request* r = arg_request(L, 1);
    zorcstring name;
    if (r && read_text(L, 2, name) && !name.is_empty()) r->del_attr(name);
    return 0;
}

int m_request_get_attrlist(lua_State* L) {
    zor_qbind_http_request* r = arg_request(L, 1);
    return r ? push_attr_list(L, r) : qbind_push_nil(L);
}

int m_request_get_body(lua_State* L) { return push_body(L, arg_request(L, 1)); }

int m_request_set_body(lua_State* L) {
    zor_qbind_http_request* r = arg_request(L, 1);
    zor_qbind_bufx* b = qbind_to_bufx(L, 2);
    // An empty buffer is refused with false; it does not clear the body.
    if (!r || !b || b->length <= 0) return qbind_push_bool(L, false);
    return qbind_push_bool(L, r->set_body(b->data, b->length, 1) == 1);
}

// ---- response methods

zor_http_response* arg_response(lua_State* L) {
    // Null for an argument that is not a response object, or for a request that has no response
    // yet.
    zor_qbind_http_request* r = arg_response_request(L, 1);
    return r ? r->get_response() : nullptr;
}

int m_response_get_attr(lua_State* L) { return push_attr(L, arg_response(L)); }
int m_response_get_body(lua_State* L) { return push_body(L, arg_response(L)); }

int m_response_get_attrcount(lua_State* L) {
    // -1 marks a bad argument, while 0 means a response with no headers (or none received).
    if (!arg_response_request(L, 1)) return qbind_push_sint(L, -1);
    zor_http_response* resp = arg_response(L);
    return qbind_push_sint(L, resp ? resp->get_attr_count() : 0);
}

int m_response_get_attrlist(lua_State* L) {
    if (!arg_response_request(L, 1)) return qbind_push_nil(L);
    zor_http_response* resp = arg_response(L);
    // A valid response object with no response yet gives an empty table, not nil.
    if (!resp) { lua_newtable(L); return 1; }
    return push_attr_list(L, resp);
}

// ---- http functions

int f_newrequest(lua_State* L) {
    // The local reference only holds the new request until the push gives the script object its
    // own reference. After r leaves scope, that reference keeps the request alive.
    const zor_ref<zor_qbind_http_request> r(new zor_qbind_http_request());
    qbind_push_http_request(L, r.get());
    return 1;
}

int f_request(lua_State* L) {
    zor_qbind_http_request* r = arg_request(L, 1);
    if (!r) return qbind_push_bool(L, false);
    // The request is marked through the http object from now on.
    if (GCObject* service = service_object(L))
        if (r->mrequest_object) zor_qbind_objbarrier_state(L, service, r->mrequest_object);
    // True only when zor_http_start_request returns 1.
    return qbind_push_bool(L, zor_http_start_request(r) == 1);
}

// Arguments that are not requests are ignored, and nothing is returned.
int f_terminate(lua_State* L) {
    if (zor_qbind_http_request* r = arg_request(L, 1)) zor_http_stop_request(r);
    return 0;
}

// ---- keys

#define REQ_GET(expr)                                                                              \
    [](lua_State* L, zor_qbind_userdata* u, const zorcstringref&) -> int {                          \
        [[maybe_unused]] zor_qbind_http_request* r = request_of(u);                                  \
        return expr;                                                                               \
    }
// v is the stack index of the assigned value. Each setter checks the type, so assigning for
// example a string to `method` changes nothing.
#define REQ_SET(body)                                                                              \
    [](lua_State* L, zor_qbind_userdata* u, const zorcstringref&, int v) {                          \
        [[maybe_unused]] zor_qbind_http_request* r = request_of(u);                                  \
        body;                                                                                      \
    }
// Each method reads its request from argument 1, so scripts call them with ':'.
#define METHOD(fn) REQ_GET(qbind_drawable_push_method(L, fn))
// Setter of the keys that scripts may read but not assign.
#define RO qbind_key_read_only

// Nil when the slot holds no function or it cannot be pushed on L.
int push_function(lua_State* L, const zor_lval& v) {
    if (v.get_type() == LUA_TFUNCTION && v.push_on_state(L)) return 1;
    return qbind_push_nil(L);
}

// A function or nil replaces a callback; other values change nothing.
void set_callback(lua_State* L, zor_qbind_http_request* r, zor_lval& slot, int v) {
    // Values other than a function or nil change nothing; nil empties the slot.
    if (!lua_isfunction(L, v) && !lua_isnil(L, v)) return;
    slot = lua_isnil(L, v) ? zor_lval() : zor_lval::from_stack(L, v);
    // Barrier from the request object, which marks the slot through mark_request, so that a new
    // function stored after the object was marked is not lost by the collector.
    if (r->mrequest_object) slot.barrier(r->mrequest_object);
}

// Pushes the transfer statistics, which are doubles.
int push_number_of(lua_State* L, double v) { return qbind_push_number(L, v); }

// Entries are name, getter, setter and a trailing 0, and the table ends with a null entry.
// `attach` takes any value, unlike the callbacks, and is passed as the second argument of every
// callback.
const zor_qbind_key k_request_keys[] = {
    {"url", REQ_GET(push_text(L, r->get_url())),
     REQ_SET(if (qbind_is_string(L, v)) r->set_url(qbind_read_cstring(L, v))), 0},
    {"method", REQ_GET(qbind_push_sint(L, r->get_method())),
     REQ_SET(if (lua_type(L, v) == LUA_TNUMBER) r->set_method(qbind_to_sint(L, v))), 0},
    {"default_attr_enable", REQ_GET(qbind_push_bool(L, r->get_default_attr_enable())),
     REQ_SET(if (lua_isboolean(L, v)) r->set_default_attr_enable(lua_toboolean(L, v) != 0)), 0},
    {"connect_timeout", REQ_GET(qbind_push_sint(L, r->get_connect_timeout())),
     REQ_SET(if (lua_type(L, v) == LUA_TNUMBER) r->set_connect_timeout(qbind_to_sint(L, v))), 0},
    {"transfer_timeout", REQ_GET(qbind_push_sint(L, r->get_transfer_timeout())),
     REQ_SET(if (lua_type(L, v) == LUA_TNUMBER) r->set_transfer_timeout(qbind_to_sint(L, v))), 0},
    {"content_type", REQ_GET(push_text(L, r->get_attr("Content-Type"))),
     REQ_SET(if (qbind_is_string(L, v)) r->set_attr("Content-Type", qbind_read_cstring(L, v))), 0},
    {"on_response_code", REQ_GET(push_function(L, r->mon_code)), REQ_SET(set_callback(L, r, r->mon_code, v)), 0},
    {"on_response_attr", REQ_GET(push_function(L, r->mon_attr)), REQ_SET(set_callback(L, r, r->mon_attr, v)), 0},
    {"on_response_progress", REQ_GET(push_function(L, r->mon_progress)),
     REQ_SET(set_callback(L, r, r->mon_progress, v)), 0},
    {"on_response_end", REQ_GET(push_function(L, r->mon_end)), REQ_SET(set_callback(L, r, r->mon_end, v)), 0},
    {"attach", REQ_GET(push_function(L, r->mattach)), REQ_SET({
         r->mattach = zor_lval::from_stack(L, v);
         if (r->mrequest_object) r->mattach.barrier(r->mrequest_object);
     }),
     0},
    {"get_attr", METHOD(m_request_get_attr), RO, 0},
    {"set_attr", METHOD(m_request_set_attr), RO, 0},
    {"del_attr", METHOD(m_request_del_attr), RO, 0},
    {"get_attrlist", METHOD(m_request_get_attrlist), RO, 0},
    {"get_body", METHOD(m_request_get_body), RO, 0},
    {"set_body", METHOD(m_request_set_body), RO, 0},
    {nullptr, nullptr, nullptr, 0},
};

// p is null until the client has produced a response, so each response getter falls back to 0 or
// "".
#define RESP_GET(expr)                                                                             \
    [](lua_State* L, zor_qbind_userdata* u, const zorcstringref&) -> int {                          \
        [[maybe_unused]] zor_qbind_http_request* r = request_of(u);                                  \
        [[maybe_unused]] zor_http_response* p = r->get_response();                                   \
        return expr;                                                                               \
    }

// Every response key is read-only. `request` gives back the request's one object, since
// qbind_push_http_request reuses it.
const zor_qbind_key k_response_keys[] = {
    {"code", RESP_GET(qbind_push_sint(L, p ? p->get_code() : 0)), RO, 0},
    {"text", RESP_GET(qbind_push_cstr(L, p ? p->get_text() : "")), RO, 0},
    {"content_length", RESP_GET(qbind_push_sint(L, p ? p->get_content_length() : 0)), RO, 0},
    {"content_type", RESP_GET(push_text(L, p ? p->get_attr("Content-Type") : zorcstring())), RO, 0},
    {"transfer_size", RESP_GET(push_number_of(L, p ? p->get_transfer_size() : 0)), RO, 0},
    {"transfer_time", RESP_GET(push_number_of(L, p ? p->get_transfer_time() : 0)), RO, 0},
    {"transfer_speed", RESP_GET(push_number_of(L, p ? p->get_transfer_speed() : 0)), RO, 0},
    {"url", RESP_GET(push_text(L, r->get_url())), RO, 0},
    {"request", RESP_GET(qbind_push_http_request(L, r)), RO, 0},
    {"get_attr", RESP_GET(qbind_drawable_push_method(L, m_response_get_attr)), RO, 0},
    {"get_body", RESP_GET(qbind_drawable_push_method(L, m_response_get_body)), RO, 0},
    {"get_attrcount", RESP_GET(qbind_drawable_push_method(L, m_response_get_attrcount)), RO, 0},
    {"get_attrlist", RESP_GET(qbind_drawable_push_method(L, m_response_get_attrlist)), RO, 0},
    {nullptr, nullptr, nullptr, 0},
};

// Service keys ignore the payload: they are constants and functions only.
#define SVC_GET(expr) [](lua_State* L, zor_qbind_userdata*, const zorcstringref&) -> int { return expr; }

// The method constants give the same values as the globals HTTP_GET, HTTP_POST and HTTP_HEAD set
// in qbind_open_http.
const zor_qbind_key k_service_keys[] = {
    {"method_get", SVC_GET(qbind_push_sint(L, zor_http_request::METHOD_GET)), RO, 0},
    {"method_post", SVC_GET(qbind_push_sint(L, zor_http_request::METHOD_POST)), RO, 0},
    {"method_head", SVC_GET(qbind_push_sint(L, zor_http_request::METHOD_HEAD)), RO, 0},
    {"newrequest", SVC_GET(qbind_drawable_push_method(L, f_newrequest)), RO, 0},
    {"request", SVC_GET(qbind_drawable_push_method(L, f_request)), RO, 0},
    {"terminate", SVC_GET(qbind_drawable_push_method(L, f_terminate)), RO, 0},
    {nullptr, nullptr, nullptr, 0},
};

// These hooks push nothing and store nothing; all three classes use them as their index and
// newindex.
int index_none(lua_State*, zor_qbind_userdata*, const zorcstringref&) { return 0; }
void newindex_none(lua_State*, zor_qbind_userdata*, const zorcstringref&, int) {}

// ---- hooks

int eq_request(zor_qbind_userdata* a, zor_qbind_userdata* b) { return a->object == b->object ? 1 : 0; }
// A response object equals only itself.
int eq_response(zor_qbind_userdata* a, zor_qbind_userdata* b) { return a == b ? 1 : 0; }

// Holding the request object keeps its response object, callbacks and attach value alive.
void mark_request(global_State* g, zor_qbind_userdata* u) {
    if (zor_qbind_http_request* r = request_of(u)) {
        if (r->mresponse_object) zor_qbind_markobject(g, r->mresponse_object);
        r->mark(g);
    }
}

// The mirror of mark_request, so that holding either object of the pair keeps both alive.
void mark_response(global_State* g, zor_qbind_userdata* u) {
    if (zor_qbind_http_request* r = request_of(u)) {
        if (r->mrequest_object) zor_qbind_markobject(g, r->mrequest_object);
        r->mark(g);
    }
}

// Requests in flight stay alive for their callbacks: the http object marks
// the script objects of every running and waiting request of its own state.
void mark_in_flight(void* arg, void* data) {
    auto* g = static_cast<global_State*>(data);
    // The dynamic_cast skips client requests that this binding did not create.
    auto* r = dynamic_cast<zor_qbind_http_request*>(static_cast<zor_http_request*>(arg));
    // A null mpstate means no script object was ever made. Requests from another state are
    // skipped, so a state never marks objects it does not own.
    if (!r || !r->mpstate || qbind_global_state(r->mpstate) != g) return;
    if (r->mrequest_object) zor_qbind_markobject(g, r->mrequest_object);
    if (r->mresponse_object) zor_qbind_markobject(g, r->mresponse_object);
    r->mark(g);
}

// Walks every request the client currently has, on each mark of the service object.
void mark_service(global_State* g, zor_qbind_userdata*) {
    zor_http_for_each_request(zor_object_handler(mark_in_flight, g));
}

void gc_request(lua_State*, zor_qbind_userdata* u) {
    // Takes back the counted reference given at push, and the zor_ref releases it at the end of
    // the scope.
    const zor_ref<zor_qbind_http_request> r = qbind_take_counted(request_of(u));
    u->object = nullptr;
    // Clearing the back-pointer makes the next qbind_push_http_request build a fresh object
    // instead of pushing a collected one.
    if (r) r->mrequest_object = nullptr;
}

void gc_response(lua_State*, zor_qbind_userdata* u) {
    const zor_ref<zor_qbind_http_request> r = qbind_take_counted(request_of(u));
    u->object = nullptr;
    // As in gc_request; a later push_response then makes a new response object.
    if (r) r->mresponse_object = nullptr;
}

void gc_service(lua_State*, zor_qbind_userdata* u) {
    // Deletes the service record made in qbind_open_http; the object owns it.
    delete static_cast<zor_qbind_http_service*>(u->object);
    u->object = nullptr;
}

int tostring_request(lua_State* L, zor_qbind_userdata* u) {
    zor_qbind_http_request* r = request_of(u);
    // Shown after collection has cleared the payload.
    if (!r) return qbind_push_cstr(L, "zor.http.request { ptr: null }");
    zorcstring url = r->get_url();
    // A URL with no data prints as empty text.
    lua_pushfstring(L, "zor.http.request { id:%d url:%s }", r->get_id(), url.c_str() ? url.c_str() : "");
    return 1;
}

int tostring_response(lua_State* L, zor_qbind_userdata* u) {
    zor_qbind_http_request* r = request_of(u);
    if (!r) return qbind_push_cstr(L, "zor.http.response { null }");
    zorcstring url = r->get_url();
    lua_pushfstring(L, "zor.http.response { id:%d url:%s }", r->get_id(), url.c_str() ? url.c_str() : "");
    return 1;
}

const zor_qbind_class g_service_class = {
    .name = "zor.http.service",
    .index = index_none,
    .newindex = newindex_none,
    .mark = mark_service,
    .gc = gc_service,
    .keys = k_service_keys,
};

const zor_qbind_class g_request_class = {
    .name = "zor.request",
    .eq = eq_request,
    .index = index_none,
    .newindex = newindex_none,
    .mark = mark_request,
    .gc = gc_request,
    .tostring = tostring_request,
    .keys = k_request_keys,
};

const zor_qbind_class g_response_class = {
    .name = "zor.response",
    .eq = eq_response,
    .index = index_none,
    .newindex = newindex_none,
    .mark = mark_response,
    .gc = gc_response,
    .tostring = tostring_response,
    .keys = k_response_keys,
};

}  // namespace

// ---- the request

zor_qbind_http_request::zor_qbind_http_request() { set_response_handler(this); }

zor_qbind_http_request::~zor_qbind_http_request() {
    mon_code.reset();
    mon_attr.reset();
    mon_progress.reset();
    mon_end.reset();
    mattach.reset();
}

// Marks each stored script value, so the callbacks and attach value survive as long as an object
// of the request is marked.
void zor_qbind_http_request::mark(global_State* g) const {
    mon_code.mark(g);
    mon_attr.mark(g);
    mon_progress.mark(g);
    mon_end.mark(g);
    mattach.mark(g);
}

namespace {

// One handler call: (response, attach, args...) to the callback, when it
// holds a function. The request stays alive through the call whatever the
// script does with it (drops it, terminates it, starts it again).
template <typename Push>
void call_script(zor_qbind_http_request* r, const zor_lval& fn, int nargs, Push push_args) {
    lua_State* L = fn.get_state();
    // The call is skipped silently when the slot holds no function, the state is gone, or the
    // stack cannot grow. nargs+4 covers the function, response, attach, the arguments and the
    // registry lookup in service_object: for the code handler that is 2+4 = 6 slots.
    if (!L || fn.get_type() != LUA_TFUNCTION || !lua_checkstack(L, nargs + 4)) return;
    // Keeps the request alive for the whole call, even when the script drops or restarts it.
    zor_ref<zor_qbind_http_request> hold(r);
    qbind_protected(L, [&](lua_State* S) {
        if (!fn.push_function_on_state(S)) return;
        push_response(S, r);
        if (r->mresponse_object) {
            // The response object may be new while the service is already marked, so a barrier
            // from the service records it.
            if (GCObject* service = service_object(S)) zor_qbind_objbarrier_state(S, service, r->mresponse_object);
        }
        // An unset attach value is passed as nil.
        if (!r->mattach.push_on_state(S)) lua_pushnil(S);
        push_args(S);
        // Two extra arguments (response and attach) come before the handler's own, and no results
        // are kept.
        lua_call(S, nargs + 2, 0);
    });
}

}  // namespace

// Every handler returns 0 to the client whatever the script does; a null text is passed as "".
int zor_qbind_http_request::on_response_code_handler(zor_http_request*, int code, const char* text) {
    call_script(this, mon_code, 2, [&](lua_State* L) {
        lua_pushinteger(L, code);
        qbind_push_cstr(L, text ? text : "");
    });
    return 0;
}

int zor_qbind_http_request::on_response_attr_handler(zor_http_request*, const char* name, const char* value) {
    call_script(this, mon_attr, 2, [&](lua_State* L) {
        qbind_push_cstr(L, name ? name : "");
        qbind_push_cstr(L, value ? value : "");
    });
    return 0;
}

// Passes chunk, received and total as integers, in that order.
int zor_qbind_http_request::on_response_body_progress(zor_http_request*, int chunk, int received, int total) {
    call_script(this, mon_progress, 3, [&](lua_State* L) {
        lua_pushinteger(L, chunk);
        lua_pushinteger(L, received);
        lua_pushinteger(L, total);
    });
    return 0;
}

int zor_qbind_http_request::on_response_end_handler(zor_http_request*, int result) {
    call_script(this, mon_end, 1, [&](lua_State* L) { lua_pushinteger(L, result); });
    return 0;
}

int qbind_push_http_request(lua_State* L, zor_qbind_http_request* r) {
    // Null gives nil. A request already handed out gets the same object again.
    if (!r) return qbind_push_nil(L);
    if (r->mrequest_object) return qbind_push_gcobject(L, r->mrequest_object);
    qbind_push_object(L, r, &g_request_class);
    qbind_give_counted(L, r);  // the script object's own reference
    if (zor_qbind_userdata* u = qbind_get_userdata(L, -1)) r->mrequest_object = u->self;
    // As in push_response: the main state is stored so mark_in_flight can match it.
    r->mpstate = qbind_main_state(qbind_global_state(L));
    return 1;
}

zor_qbind_http_request* qbind_get_http_request(lua_State* L, int index) {
    return static_cast<zor_qbind_http_request*>(qbind_get_object(L, index, &g_request_class));
}

int qbind_open_http(lua_State* L) {
    // The guard restores the stack height when the function returns.
    qbind_stack_guard guard(L);
    qbind_set_global_sint(L, "HTTP_GET", zor_http_request::METHOD_GET);
    qbind_set_global_sint(L, "HTTP_POST", zor_http_request::METHOD_POST);
    qbind_set_global_sint(L, "HTTP_HEAD", zor_http_request::METHOD_HEAD);

    // The classes are registered before any object of them is pushed.
    qbind_register_class(L, &g_service_class);
    qbind_register_class(L, &g_request_class);
    qbind_register_class(L, &g_response_class);

    // The service object owns this record, and gc_service deletes it.
    auto* service = new zor_qbind_http_service();
    qbind_push_object(L, service, &g_service_class);
    // The copy goes into the registry for service_object, and the original becomes the global
    // `http`.
    lua_pushvalue(L, -1);
    lua_setfield(L, LUA_REGISTRYINDEX, k_service_key);
    lua_setglobal(L, "http");
    return 0;
}
