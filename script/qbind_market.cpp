/*
 * Binds a platform store to the script global `market`. qbind_open_market builds one market_state,
 * points the store's four result callbacks at the plain functions here and publishes the state
 * through g_market, since those functions get no context of their own. Scripts assign callbacks
 * through the market userdata's newindex into zor_lval slots, which market_mark reports to the
 * collector. Store results come back through on_*, which wrap products and payments as counted
 * userdata and call the script through qbind_protected. When the market userdata is collected, it
 * unhooks the store and clears g_market if it is still the published state.
 */
#include "script/qbind_market.h"

#include <cstdio>
#include <string>

#include "engine/core/zor_market_interface.h"
#include "engine/core/zor_market_objects.h"
#include "engine/core/zor_ref.h"
#include "script/qbind_base.h"
#include "script/qbind_loader.h"
#include "script/qbind_value.h"

namespace {

// Declared ahead because the push, lookup and index functions below refer to these classes before
// they are defined at the end.
extern const zor_qbind_class g_product_class;
extern const zor_qbind_class g_payment_class;
extern const zor_qbind_class g_market_class;

// The state behind one host's `market`: its four script callbacks. The
// store's callbacks are plain functions, so the one open state is kept here;
// it goes when that state closes, and a result arriving later touches nothing.
struct market_state {
    lua_State* L = nullptr;
    zor_market_interface* market = nullptr;
    // Script functions set through newindex; each slot stays unset until a function is assigned to
    // it.
    zor_lval on_initial, on_product, on_payment, on_consume;
};
// The state the store's callbacks use. Each qbind_open_market overwrites it, and market_gc resets
// it to null only if it still points at the state being freed.
market_state* g_market = nullptr;

int push_time_text(lua_State* L, const zor_time& t) {
    // The fields are not zero-padded, so a month of 3 prints as 3, not 03.
    char buf[64];
    std::snprintf(buf, sizeof buf, "%d-%d-%d %d:%d:%d", t.get_year(false), t.get_month(false), t.get_day(false),
                  t.get_hour(false), t.get_minute(false), t.get_second(false));
    return qbind_push_cstr(L, buf);
}

// Maps each value kind to a script value: times become text, and a null value or an unknown kind
// becomes nil.
int push_value(lua_State* L, const zor_market_value* v) {
    if (!v) return qbind_push_nil(L);
    switch (v->kind) {
    case zor_market_value::integer: return qbind_push_sint(L, v->int_value);
    case zor_market_value::number: return qbind_push_number(L, v->number_value);
    case zor_market_value::string: return qbind_push_cstrref(L, v->string_value);
    case zor_market_value::time: return push_time_text(L, v->time_value);
    default: return qbind_push_nil(L);
    }
}

// Any key is passed to the product's own get_value; a cleared object answers nil for every key.
int product_index(lua_State* L, zor_qbind_userdata* self, const zorcstringref& key) {
    auto* p = static_cast<zor_market_product*>(self->object);
    return p ? push_value(L, p->get_value(key)) : qbind_push_nil(L);
}
int payment_index(lua_State* L, zor_qbind_userdata* self, const zorcstringref& key) {
    auto* p = static_cast<zor_market_payment*>(self->object);
    return p ? push_value(L, p->get_value(key)) : qbind_push_nil(L);
}
void product_gc(lua_State*, zor_qbind_userdata* self) {
    // The zor_ref takes over the pointer and lives until the function returns. Clearing object
    // makes later reads through this userdata answer nil.
    const zor_ref<zor_market_product> p = qbind_take_counted(static_cast<zor_market_product*>(self->object));
    self->object = nullptr;
}
void payment_gc(lua_State*, zor_qbind_userdata* self) {
    const zor_ref<zor_market_payment> p = qbind_take_counted(static_cast<zor_market_payment*>(self->object));
    self->object = nullptr;
}

// Each object handed to a script is retained for as long as its script
// object lives.
int push_product(lua_State* L, zor_market_product* p) {
    if (!p) return qbind_push_nil(L);
    return qbind_push_counted(L, p, &g_product_class);
}
int push_payment(lua_State* L, zor_market_payment* p) {
    if (!p) return qbind_push_nil(L);
    return qbind_push_counted(L, p, &g_payment_class);
}

// Calls the handle's function with the `nargs` values pushed by `push_args`.
template <typename F>
void call_back(const zor_lval& fn, F push_args) {
    // Nothing runs if no market is open or the slot holds no function. push_args answers how many
    // arguments it pushed, which becomes lua_call's argument count.
    if (!g_market || fn.get_type() != LUA_TFUNCTION) return;
    // Errors are reported through the host.
    qbind_protected(g_market->L, [&](lua_State* S) {
        if (fn.push_function_on_state(S)) lua_call(S, push_args(S), 0);
    });
}

void on_initial(int error, bool available) {
    if (!g_market) return;
    call_back(g_market->on_initial, [&](lua_State* L) {
        qbind_push_sint(L, error);
        qbind_push_bool(L, available);
        return 2;
    });
}
// The string argument is ignored; the script receives only the code and the product userdata.
void on_product(int code, const zorcstringref&, zor_market_product* product) {
    if (!g_market) return;
    // Held across the call: a script may drop its only reference inside it.
    const zor_ref<zor_market_product> hold(product);
    call_back(g_market->on_product, [&](lua_State* L) {
        qbind_push_sint(L, code);
        push_product(L, product);
        return 2;
    });
}
void on_payment(int code, const zorcstringref&, zor_market_payment* payment) {
    if (!g_market) return;
    const zor_ref<zor_market_payment> hold(payment);
    call_back(g_market->on_payment, [&](lua_State* L) {
        qbind_push_sint(L, code);
        push_payment(L, payment);
        return 2;
    });
}
void on_consume(int code, const zorcstringref& product_id, const zorcstringref& payment_id) {
    if (!g_market) return;
    call_back(g_market->on_consume, [&](lua_State* L) {
        qbind_push_sint(L, code);
        qbind_push_cstrref(L, product_id);
        qbind_push_cstrref(L, payment_id);
        return 3;
    });
}

// The upvalue is the light userdata that push_closure attaches.
market_state* state_of(lua_State* L) { return static_cast<market_state*>(lua_touserdata(L, lua_upvalueindex(1))); }

int l_initialize(lua_State* L) {
    market_state* s = state_of(L);
    // With no state or no store, the call answers -1 instead of a store code.
    return qbind_push_sint(L, s && s->market ? s->market->initialize() : -1);
}
int l_request_product(lua_State* L) {
    market_state* s = state_of(L);
    int t = lua_type(L, 1);
    // The id must be a string or a number; anything else answers -1 without reaching the store.
    if (!s || !s->market || (t != LUA_TSTRING && t != LUA_TNUMBER)) return qbind_push_sint(L, -1);
    size_t n = 0;
    const char* id = lua_tolstring(L, 1, &n);
    return qbind_push_sint(L, s->market->request_product(zorcstringref(id, int(n))));
}
int l_request_payment(lua_State* L) {
    market_state* s = state_of(L);
    // qbind_get_object yields null for a value that is not a product userdata, or one already
    // cleared, and that case answers -1.
    auto* p = static_cast<zor_market_product*>(qbind_get_object(L, 1, &g_product_class));
    if (!s || !s->market || !p) return qbind_push_sint(L, -1);
    return qbind_push_sint(L, s->market->request_payment(p));
}
int l_request_consume(lua_State* L) {
    market_state* s = state_of(L);
    auto* p = static_cast<zor_market_payment*>(qbind_get_object(L, 1, &g_payment_class));
    if (!s || !s->market || !p) return qbind_push_sint(L, -1);
    // Held across the call: on_consume runs inside it.
    const zor_ref<zor_market_payment> hold(p);
    return qbind_push_sint(L, s->market->request_consume(p));
}

// Each read of a method key builds a new closure over the same state.
int push_closure(lua_State* L, market_state* s, lua_CFunction fn) {
    lua_pushlightuserdata(L, s);
    lua_pushcclosure(L, fn, 1);
    return 1;
}
int push_handle(lua_State* L, const zor_lval& v) {
    return v.get_type() == LUA_TFUNCTION && v.push_on_state(L) ? 1 : qbind_push_nil(L);
}

// isvalidate is read as a boolean property, not as a function; every other method key yields a
// closure.
int market_index(lua_State* L, zor_qbind_userdata* self, const zorcstringref& key) {
    auto* s = static_cast<market_state*>(self->object);
    if (!s) return qbind_push_nil(L);
    if (key == "initialize") return push_closure(L, s, l_initialize);
    if (key == "isvalidate") return qbind_push_bool(L, s->market && s->market->is_valid() != 0);
    if (key == "request_product") return push_closure(L, s, l_request_product);
    if (key == "request_payment") return push_closure(L, s, l_request_payment);
    if (key == "request_consume") return push_closure(L, s, l_request_consume);
    if (key == "on_initial") return push_handle(L, s->on_initial);
    if (key == "on_product") return push_handle(L, s->on_product);
    if (key == "on_payment") return push_handle(L, s->on_payment);
    if (key == "on_consume") return push_handle(L, s->on_consume);
    return qbind_push_nil(L);
}

void market_newindex(lua_State* L, zor_qbind_userdata* self, const zorcstringref& key, int value) {
    auto* s = static_cast<market_state*>(self->object);
    // Assigning nil or any other non-function is ignored, so a callback can be replaced but never
    // cleared from script.
    if (!s || !lua_isfunction(L, value)) return;  // only functions are stored
    zor_lval* slot = key == "on_initialized" ? &s->on_initial
                     : key == "on_product"   ? &s->on_product
                     : key == "on_payment"   ? &s->on_payment
                     : key == "on_consume"   ? &s->on_consume
                                             : nullptr;
    if (!slot) return;
    *slot = zor_lval::from_stack(L, value);
    // The barrier is taken against the owning userdata, whose mark hook is what reaches these
    // slots.
    slot->barrier(self->self);
}

// All four slots are marked on each traversal, so the stored functions stay alive as long as the
// market userdata does.
void market_mark(global_State* g, zor_qbind_userdata* self) {
    auto* s = static_cast<market_state*>(self->object);
    if (!s) return;
    s->on_initial.mark(g);
    s->on_product.mark(g);
    s->on_payment.mark(g);
    s->on_consume.mark(g);
}

// The state is closing: the store's callbacks go with it.
void market_gc(lua_State*, zor_qbind_userdata* self) {
    auto* s = static_cast<market_state*>(self->object);
    self->object = nullptr;
    if (!s) return;
    // An older state that a later open has replaced leaves the store's hooks alone and is only
    // freed.
    if (g_market == s) {
        if (s->market) {
            s->market->set_on_initial(nullptr);
            s->market->set_on_product(nullptr);
            s->market->set_on_payment(nullptr);
            s->market->set_on_consume(nullptr);
        }
        g_market = nullptr;
    }
    delete s;
}

const zor_qbind_class g_product_class = {.name = "zor.market.product", .index = product_index, .gc = product_gc};

const zor_qbind_class g_payment_class = {.name = "zor.market.payment", .index = payment_index, .gc = payment_gc};

// "on_initial" reads the initialized callback that "on_initialized" sets.
const char* const market_keys[] = {"initialize",      "isvalidate", "request_product", "request_payment",
                                   "request_consume", "on_initial", "on_initialized",  "on_product",
                                   "on_payment",      "on_consume", nullptr};
// hook_keys lists every key that index or newindex handles, including both spellings of the
// initialized callback.
const zor_qbind_class g_market_class = {
    .name = "zor.market.market",
    .index = market_index,
    .newindex = market_newindex,
    .mark = market_mark,
    .gc = market_gc,
    .hook_keys = market_keys,
};

}  // namespace

int qbind_open_market(lua_State* L, zor_market_interface* market) {
    auto* s = new market_state();
    s->L = L;
    s->market = market;
    if (market) {
        market->set_on_initial(on_initial);
        market->set_on_product(on_product);
        market->set_on_payment(on_payment);
        market->set_on_consume(on_consume);
    }
    // Published after the hooks are set, so a result that arrives later in this process finds this
    // state.
    g_market = s;

    qbind_register_class(L, &g_product_class);
    qbind_register_class(L, &g_payment_class);
    qbind_register_class(L, &g_market_class);

    // The state is pushed as a userdata of the market class and then stored as the global, which
    // pops it.
    qbind_push_object(L, s, &g_market_class);
    lua_setglobal(L, "market");
    return 0;
}
