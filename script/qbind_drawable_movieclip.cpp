// The script movie clip ("zor.drawable.movieclip") and `create_movieclip`:
// the clip is its own listener and turns frame changes and the end of play
// into calls of the Lua functions bound to it. Those functions are plain
// collector references kept alive by the clip's mark hook; when the clip's
// script object goes (collected or "destory"), they are dropped and the clip
// stops reporting, so an engine holder that keeps the clip can never call a
// collected function.
#include <cmath>
#include <climits>
#include <string>
#include <vector>

#include "engine/scene/zor_drawable_movieclip.h"
#include "script/lua/lua_host.h"
#include "script/qbind_animation.h"
#include "script/qbind_drawable.h"
#include "script/qbind_geometry.h"
#include "script/qbind_loader.h"


namespace {

// True only when the value's type is number, so a numeric string such as "5" does not pass, unlike
// lua_isnumber; every number argument below must be a real number.
bool is_number(lua_State* L, int i) { return lua_type(L, i) == LUA_TNUMBER; }

}  // namespace

// Holds the Lua functions and parameters a script binds to the engine clip, and calls them when
// the clip reports a frame change or the end of play. Frame functions sit in a vector indexed by
// engine frame, and the loop-end function in mloopend. Each is a bare GCObject pointer that stays
// alive only because mark reports it, and drop_script_values clears them all when the script
// object is released.
class zor_qbind_drawable_movieclip : public zor_drawable_movieclip, public zor_drawable_movieclip_notifiy {
public:
    zor_qbind_drawable_movieclip(lua_State* L, zor_animation* animation, int action, int rate, int loops)
        // Calls go to the main thread: the creating thread may be a coroutine
        // that is gone by the time the clip plays.
        : zor_drawable_movieclip(animation, action, loops, nullptr, float(rate)),
          mstate(qbind_main_state(qbind_global_state(L))) {
        // From here on the engine's frame-change and end-of-play reports reach on_frame_changed
        // and on_play_end, which call the bound functions; drop_script_values undoes this by
        // clearing the listener.
        set_listener(this);
    }

    // The engine frame is passed through unchanged; trigger_frame_func treats it as a zero-based
    // slot and hands the script that number plus one.
    void on_frame_changed(zor_drawable_movieclip*, int frame) override { trigger_frame_func(frame); }
    void on_play_end(zor_drawable_movieclip*) override { trigger_loopend_func(); }

    // The clip's user data is read as its script object; a null result means none is attached, and
    // then barrier and call both do nothing.
    GCObject* script_object() const { return static_cast<GCObject*>(get_user_data()); }

    // Reports a new reference from the clip's script object to value through the main state, so
    // that a function or parameter stored after the clip was marked is still seen by the
    // collector; skipped while there is no script object.
    void barrier(GCObject* value) {
        if (GCObject* self = script_object()) zor_qbind_objbarrier_state(mstate, self, value);
    }

    // Only empties the vector; mloopend and both parameters are kept.
    void clear_frame_funcs() { mframe_funcs.clear(); }

    // Slots past the frame count can never run (the functions are dropped
    // when the action changes), so a script cannot make the array grow
    // without bound.
    void bind_func_onframe(int index, GCObject* fn) {
        // Negative slots are ignored for binding and for clearing alike.
        if (index < 0) return;
        // A null function empties the slot if it exists but never grows the vector, and it is
        // allowed past the frame count, so a stale slot can still be cleared.
        if (!fn) {
            if (size_t(index) < mframe_funcs.size()) mframe_funcs[size_t(index)] = nullptr;
            return;
        }
        // Example: with 10 frames, index 9 binds and index 10 is ignored.
        if (index >= get_frame_count()) return;
        // Example: binding index 3 into an empty vector resizes it to 4 slots, with slots 0 to 2
        // null.
        if (size_t(index) >= mframe_funcs.size()) mframe_funcs.resize(size_t(index) + 1, nullptr);
        mframe_funcs[size_t(index)] = fn;
        barrier(fn);
    }

    // The value at index (when present: index <= top) replaces the frame functions.
    void set_frame_funcs(lua_State* L, int index, int top) {
        // A negative top means the caller gave none, and the stack's current top is used.
        if (top < 0) top = lua_gettop(L);
        // An index above top means the argument was not given, so the existing functions stay; an
        // explicit nil clears them instead.
        if (index > top) return;
        if (lua_isnil(L, index)) {
            clear_frame_funcs();
            return;
        }
        // Any value other than nil or a table changes nothing.
        if (!lua_istable(L, index)) return;
        clear_frame_funcs();
        // lua_pushnil and lua_next shift the stack, so a relative index would point at the wrong
        // slot; it is made absolute first. Example: top 5 and index -1 give t = 5.
        const int t = index > 0 ? index : lua_gettop(L) + index + 1;
        lua_pushnil(L);
        while (lua_next(L, t)) {
            // Only entries with a number key and a function value bind; bind_func_onframe can
            // still drop an entry beyond the frame count.
            if (is_number(L, -2) && lua_isfunction(L, -1))
                bind_func_onframe(qbind_to_index(L, -2), qbind_to_gcobject(L, -1));
            // Pops the value and keeps the key for the next lua_next step.
            lua_pop(L, 1);
        }
    }

    // Follows the same presence rule as set_frame_funcs: an absent argument keeps the function,
    // nil clears it, and a function replaces it and is reported through barrier. Any other value
    // changes nothing.
    void set_loopend_func(lua_State* L, int index, int top) {
        if (top < 0) top = lua_gettop(L);
        if (index > top) return;
        if (lua_isnil(L, index)) {
            mloopend = nullptr;
        } else if (lua_isfunction(L, index)) {
            mloopend = qbind_to_gcobject(L, index);
            barrier(mloopend);
        }
    }

    // Converts the Lua value at index into p. Nil or none empties it, a boolean is stored as the
    // integer 1 or 0, a number as a double, and a string with its length.
    void store_param(lua_State* L, zor_drawable_property& p, int index) {
        switch (lua_type(L, index)) {
            case LUA_TNIL:
            case LUA_TNONE: p = zor_drawable_property(); return;
            case LUA_TBOOLEAN: p = zor_drawable_property(lua_toboolean(L, index) ? 1 : 0); return;
            case LUA_TNUMBER: p = zor_drawable_property(double(lua_tonumber(L, index))); return;
            case LUA_TSTRING: {
                size_t n = 0;
                const char* s = lua_tolstring(L, index, &n);
                p = zor_drawable_property(zorcstringref(s, int(n)));
                return;
            }
            // A light userdata leaves p as it was.
            case LUA_TLIGHTUSERDATA: return;
            // Every other type, such as tables, functions, full userdata and threads, is stored as
            // its collector object, which mark then keeps alive; a value that yields no object
            // leaves p unchanged.
            default: {
                GCObject* o = qbind_to_gcobject(L, index);
                if (!o) return;
                p = zor_drawable_property(static_cast<void*>(o));
                barrier(o);
                return;
            }
        }
    }

    // Returns the count the qbind_push_* call gives back for the single pushed value; an object
    // property without an object, and any kind not listed, push nil.
    static int push_param(lua_State* L, const zor_drawable_property& p) {
        switch (p.get_kind()) {
            case zor_drawable_property::kind_boolean: return qbind_push_bool(L, p.get_boolean());
            case zor_drawable_property::kind_number: return qbind_push_number(L, p.get_number());
            case zor_drawable_property::kind_object:
                if (p.get_object()) return qbind_push_gcobject(L, static_cast<GCObject*>(p.get_object()));
                return qbind_push_nil(L);
            case zor_drawable_property::kind_string: return qbind_push_cstr(L, p.get_string());
            default: return qbind_push_nil(L);
        }
    }

    // Bound functions and the loop-end function are dropped before the switch, because frame slots
    // belong to the old action. With the same animation only the action changes; another animation
    // goes through reset_and_set_animation. The engine's result is returned unchanged.
    int reset_and_set_animation_keep(zor_animation* animation, int n) {
        clear_frame_funcs();
        mloopend = nullptr;
        if (animation == get_animation()) return reset_and_set_action(n);
        return reset_and_set_animation(animation, n);
    }

    void trigger_frame_func(int i) {
        // Out-of-range and empty slots are skipped silently.
        if (i < 0 || size_t(i) >= mframe_funcs.size() || !mframe_funcs[size_t(i)]) return;
        // Scripts see frames counted from 1: engine frame 0 calls the function with 1. Since that
        // is above 0, call passes the frame as a third argument.
        call(mframe_funcs[size_t(i)], &mframe_param, i + 1);
    }

    void trigger_loopend_func() {
        // Frame 0 makes call pass only the clip and the parameter.
        if (mloopend) call(mloopend, &mloopend_param, 0);
    }

    // Called from movieclip_mark during a collection. It marks every bound function, the loop-end
    // function, and each parameter that holds an object; string, number and boolean parameters
    // need no marking.
    void mark(global_State* g) const {
        for (GCObject* f : mframe_funcs)
            if (f) zor_qbind_markobject(g, f);
        if (mframe_param.get_kind() == zor_drawable_property::kind_object && mframe_param.get_object())
            zor_qbind_markobject(g, static_cast<GCObject*>(mframe_param.get_object()));
        if (mloopend) zor_qbind_markobject(g, mloopend);
        if (mloopend_param.get_kind() == zor_drawable_property::kind_object && mloopend_param.get_object())
            zor_qbind_markobject(g, static_cast<GCObject*>(mloopend_param.get_object()));
    }

    // The script object is going: nothing held may be called or marked again.
    void drop_script_values() {
        // The listener goes first, so no engine report arriving during teardown reaches functions
        // that are being cleared.
        set_listener(nullptr);
        clear_frame_funcs();
        mloopend = nullptr;
        mframe_param = zor_drawable_property();
        mloopend_param = zor_drawable_property();
    }

    // These getters serve the frameFuncs and loopend keys; frame_param and loopend_param return
    // references so that store_param writes into them in place.
    const std::vector<GCObject*>& get_frame_funcs() const { return mframe_funcs; }
    GCObject* get_loopend() const { return mloopend; }
    zor_drawable_property& frame_param() { return mframe_param; }
    zor_drawable_property& loopend_param() { return mloopend_param; }

private:
    // fn(clip, parameter[, frame]) in protected mode; errors are dropped.
    void call(GCObject* fn, const zor_drawable_property* param, int frame) {
        lua_State* L = mstate;
        // Nothing runs without a main state or a script object, or when the stack cannot take five
        // more slots; a call pushes at most four values: function, clip, parameter and frame.
        if (!L || !script_object() || !lua_checkstack(L, 5)) return;
        qbind_protected(L, [&](lua_State* S) {
            qbind_push_gcobject(S, fn);
            qbind_push_gcobject(S, script_object());
            push_param(S, *param);
            if (frame > 0) lua_pushinteger(S, frame);
            // Example: a frame call pushes function, clip, parameter and frame, so it passes 3
            // arguments; a loop-end call passes 2. No results are kept.
            lua_call(S, frame > 0 ? 3 : 2, 0);
        });
    }

    // The main thread of the creating state, fixed at construction.
    lua_State* mstate;
    // Slot i holds the function for engine frame i, or null; the vector grows only on demand and
    // only up to the frame count.
    std::vector<GCObject*> mframe_funcs;
    zor_drawable_property mframe_param;
    GCObject* mloopend = nullptr;
    zor_drawable_property mloopend_param;
};

namespace {

// Null when argument i is no drawable or is a drawable of another class, so every method below is
// a no-op for such a receiver.
zor_qbind_drawable_movieclip* clip_arg(lua_State* L, int i) {
    return dynamic_cast<zor_qbind_drawable_movieclip*>(qbind_to_drawable(L, i));
}

// Held across an operation that reports frames: the function it calls may
// destroy the clip's script object, which gives back the script's reference.
using clip_hold = const zor_ref<zor_drawable_movieclip>;

// ---- methods --------------------------------------------------------------------------

int m_play(lua_State* L) {
    // Like every method here, it returns no values and does nothing when argument 1 is not a
    // movieclip.
    if (auto* c = clip_arg(L, 1)) c->play();
    return 0;
}

int m_stop(lua_State* L) {
    if (auto* c = clip_arg(L, 1)) c->stop();
    return 0;
}

int m_reset(lua_State* L) {
    if (auto* c = clip_arg(L, 1)) {
        // reset may report a frame, and a frame function may destroy the script object; the hold
        // keeps the clip alive until reset returns.
        clip_hold hold(c);
        c->reset();
    }
    return 0;
}

int m_reverse(lua_State* L) {
    if (auto* c = clip_arg(L, 1)) c->reverse();
    return 0;
}

int m_clear_reverse(lua_State* L) {
    if (auto* c = clip_arg(L, 1)) c->clear_reverse();
    return 0;
}

int m_reset_and_play(lua_State* L) {
    auto* c = clip_arg(L, 1);
    if (!c) return 0;
    // top is read once, so both setters judge whether their argument was given against the
    // caller's stack.
    const int top = lua_gettop(L);
    // Arguments are (clip, rate, frame functions, loops, loop-end function); the functions are set
    // before the rate and loops are read.
    c->set_loopend_func(L, 5, top);
    c->set_frame_funcs(L, 3, top);
    float rate = 0;
    int loops = 0;
    // A null pointer tells reset_and_play to keep the clip's own value; a rate or loops that is
    // nil or left out stays null.
    const float* prate = nullptr;
    const int* ploops = nullptr;
    if (is_number(L, 2)) {
        rate = float(lua_tonumber(L, 2));
        prate = &rate;
    } else if (!lua_isnoneornil(L, 2)) {
        return 0;
    }
    if (is_number(L, 4)) {
        loops = qbind_to_sint(L, 4);
        ploops = &loops;
    } else if (!lua_isnoneornil(L, 4)) {
        return 0;
    }
    clip_hold hold(c);
    c->reset_and_play(prate, ploops);
    return 0;
}

int m_reset_and_set_action(lua_State* L) {
    auto* c = clip_arg(L, 1);
    if (!c) return 0;
    zor_animation* a = c->get_animation();
    // Scripts count actions from 1. A missing or non-number action reads as 0 and fails the range
    // check. Example: with 3 actions, 3 selects engine action 2, and 4 answers false.
    const int n = is_number(L, 2) ? qbind_to_sint(L, 2) : 0;
    if (!a || n < 1 || n > a->get_action_count()) return qbind_push_bool(L, false);
    // The engine result becomes a boolean: nonzero is true.
    return qbind_push_bool(L, c->reset_and_set_animation_keep(a, n - 1) != 0);
}

int m_reset_and_set_animation(lua_State* L) {
    auto* c = clip_arg(L, 1);
    if (!c) return 0;
    zor_animation* a = qbind_to_animation(L, 2);
    // No animation answers nil, which scripts can tell apart from the false given for a bad action
    // number.
    if (!a) return qbind_push_nil(L);
    const int n = is_number(L, 3) ? qbind_to_sint(L, 3) : 0;
    if (n < 1 || n > a->get_action_count()) return qbind_push_bool(L, false);
    return qbind_push_bool(L, c->reset_and_set_animation_keep(a, n - 1) != 0);
}

int m_goto_and_stop(lua_State* L) {
    auto* c = clip_arg(L, 1);
    if (!c || !is_number(L, 2)) return 0;
    clip_hold hold(c);
    // goto_and_stop may report the new frame at once, and the hold keeps the clip alive through
    // that.
    c->goto_and_stop(qbind_to_index(L, 2));
    return 0;
}

int m_bind_func_onframe(lua_State* L) {
    auto* c = clip_arg(L, 1);
    if (!c || !is_number(L, 2)) return 0;
    const int index = qbind_to_index(L, 2, 0);
    // A function binds, nil or nothing clears the slot, and any other value is ignored.
    if (lua_isfunction(L, 3)) c->bind_func_onframe(index, qbind_to_gcobject(L, 3));
    else if (lua_isnoneornil(L, 3)) c->bind_func_onframe(index, nullptr);
    return 0;
}

int m_get_frame_rect(lua_State* L) {
    auto* c = clip_arg(L, 1);
    if (!c) return 0;
    zor_rect r{};
    // Nil when the frame argument is not a number or the engine finds no rectangle for it.
    if (!is_number(L, 2) || !c->get_frame_rect(qbind_to_index(L, 2), r)) return qbind_push_nil(L);
    return qbind_push_rect(L, r);
}

// Forwards to qbind_drawable_call_super with this class's descriptor.
int m_super(lua_State* L) { return qbind_drawable_call_super(L, &zor_qbind_drawable_movieclip_class); }

// ---- keys -----------------------------------------------------------------------------

// Algorithm of "attributes" (ints) and "firepoints" (x, y of each point).
int push_frame_lists(lua_State* L, zor_qbind_drawable_movieclip* c, bool points) {
    // No action means zero frames, and so a nil result.
    zor_animation_action* act = c->get_action();
    const int frames = act ? act->get_frame_count() : 0;
    int rows = 0;
    for (int i = 0; i < frames; ++i) {
        zor_animation_frame* f = act->get_frame(i);
        // n is the firepoint or attribute count of frame i; a missing frame counts as 0 and is
        // skipped.
        const int n = !f ? 0 : points ? f->get_firepoint_count() : f->get_attribute_count();
        if (n <= 0) continue;
        // The outer table is made only for the first row, so a clip with no entries pushes just
        // the nil below.
        if (rows == 0) lua_newtable(L);
        // Each row is {frame number from 1, values...}, with two numbers per firepoint. Example:
        // engine frame 2 with points (5, 6) and (7, 8) gives {3, 5, 6, 7, 8}, sized 1 + 2*2.
        lua_createtable(L, 1 + n * (points ? 2 : 1), 0);
        lua_pushinteger(L, i + 1);
        lua_rawseti(L, -2, 1);
        int k = 2;
        for (int j = 0; j < n; ++j) {
            if (points) {
                const zor_spot s = f->get_firepoint(j);
                lua_pushnumber(L, s.x);
                lua_rawseti(L, -2, k++);
                lua_pushnumber(L, s.y);
                lua_rawseti(L, -2, k++);
            } else {
                lua_pushinteger(L, f->get_attribute(j));
                lua_rawseti(L, -2, k++);
            }
        }
        // Rows are numbered 1, 2, ... in the order of frames that have entries, not by frame
        // number; the frame number is the row's first element.
        lua_rawseti(L, -2, ++rows);
    }
    if (rows == 0) return qbind_push_nil(L);
    return 1;
}

// Same test as clip_arg, for key handlers that get the userdata instead of a stack index.
zor_qbind_drawable_movieclip* clip_of(zor_qbind_userdata* u) {
    return dynamic_cast<zor_qbind_drawable_movieclip*>(qbind_drawable_of(u));
}

// A read of any clip key answers nil once the userdata holds no movieclip.
#define CLIP_GET(expr)                                                                             \
    [](lua_State* L, zor_qbind_userdata* u, const zorcstringref&) -> int {                          \
        zor_qbind_drawable_movieclip* c = clip_of(u);                                                \
        if (!c) return qbind_push_nil(L);                                                            \
        return expr;                                                                                 \
    }
// A write is ignored once the userdata holds no movieclip. number is computed for every setter so
// that bodies can test it; some never do.
#define CLIP_SET(body)                                                                             \
    [](lua_State* L, zor_qbind_userdata* u, const zorcstringref&, int v) {                           \
        zor_qbind_drawable_movieclip* c = clip_of(u);                                                \
        if (!c) return;                                                                              \
        [[maybe_unused]] const bool number = is_number(L, v);                                        \
        body;                                                                                        \
    }
// A method key reads as the method pushed by qbind_drawable_push_method. A write goes to
// qbind_drawable_set_override, with QBIND_KEY_STORED added to the given flags.
#define CLIP_METHOD(name, fn, flags) \
    {name, CLIP_GET(qbind_drawable_push_method(L, fn)), qbind_drawable_set_override, (flags) | QBIND_KEY_STORED}

const unsigned fold = QBIND_KEY_FOLD_GET | QBIND_KEY_FOLD_SET;

// Builds a fresh table on each read. Slot i goes to key i + 1 and empty slots are left out, so the
// table can have holes. Editing it changes nothing until it is written back through frameFuncs or
// frame_funcs.
int frame_funcs_table(lua_State* L, zor_qbind_drawable_movieclip* c) {
    const std::vector<GCObject*>& fns = c->get_frame_funcs();
    lua_newtable(L);
    for (size_t i = 0; i < fns.size(); ++i) {
        if (!fns[i]) continue;
        qbind_push_gcobject(L, fns[i]);
        lua_rawseti(L, -2, int(i) + 1);
    }
    return 1;
}

int loopend_value(lua_State* L, zor_qbind_drawable_movieclip* c) {
    if (!c->get_loopend()) return qbind_push_nil(L);
    return qbind_push_gcobject(L, c->get_loopend());
}

// Spellings of one key share a handler and differ only in flags, except that the frame_index
// setter calls qbind_to_index without the third argument. The current-frame keys read the engine
// frame plus one, and their writes hold the clip because setting a frame can call a frame
// function.
const zor_qbind_key movieclip_keys[] = {
    {"attributes", CLIP_GET(push_frame_lists(L, c, false)), qbind_key_read_only, 0},
    {"firepoints", CLIP_GET(push_frame_lists(L, c, true)), qbind_key_read_only, 0},
    {"backward", CLIP_GET(qbind_push_bool(L, c->get_backward())), qbind_key_read_only, 0},
    CLIP_METHOD("bindfunconframe", m_bind_func_onframe, fold),
    CLIP_METHOD("bind_func_onframe", m_bind_func_onframe, fold),
    {"currentFrame", CLIP_GET(qbind_push_sint(L, c->get_current_frame() + 1)),
     CLIP_SET(clip_hold hold(c); if (number) c->set_current_frame(qbind_to_index(L, v, 0))), fold},
    {"current_frame", CLIP_GET(qbind_push_sint(L, c->get_current_frame() + 1)),
     CLIP_SET(clip_hold hold(c); if (number) c->set_current_frame(qbind_to_index(L, v, 0))), 0},
    {"frame_index", CLIP_GET(qbind_push_sint(L, c->get_current_frame() + 1)),
     CLIP_SET(clip_hold hold(c); if (number) c->set_current_frame(qbind_to_index(L, v))), 0},
    // The node's method; an override is taken under any spelling, the first
    // letter's case included.
    {"destory", nullptr, qbind_drawable_set_override,
     QBIND_KEY_FOLD_SET | QBIND_KEY_FOLD_FIRST | QBIND_KEY_STORED},
    CLIP_METHOD("clearreverse", m_clear_reverse, fold),
    CLIP_METHOD("clear_reverse", m_clear_reverse, 0),
    // The frame follows at once, so that a parent's bounds see the mirror.
    {"flip", CLIP_GET(qbind_push_sint(L, c->get_flip())),
     CLIP_SET(if (number) c->set_flip(qbind_to_sint(L, v)); c->on_bounds_changed()), 0},
    {"frame_count", CLIP_GET(qbind_push_sint(L, c->get_frame_count())), qbind_key_read_only, 0},
    {"totalframes", CLIP_GET(qbind_push_sint(L, c->get_frame_count())), qbind_key_read_only, fold},
    {"total_frames", CLIP_GET(qbind_push_sint(L, c->get_frame_count())), qbind_key_read_only, 0},
    {"frameFuncs", CLIP_GET(frame_funcs_table(L, c)), CLIP_SET(c->set_frame_funcs(L, v, lua_gettop(L))), 0},
    {"frame_funcs", CLIP_GET(frame_funcs_table(L, c)), CLIP_SET(c->set_frame_funcs(L, v, lua_gettop(L))), 0},
    {"framefuncsParams", CLIP_GET(zor_qbind_drawable_movieclip::push_param(L, c->frame_param())),
     CLIP_SET(c->store_param(L, c->frame_param(), v)), 0},
    {"frame_funcs_parmas", CLIP_GET(zor_qbind_drawable_movieclip::push_param(L, c->frame_param())),
     CLIP_SET(c->store_param(L, c->frame_param(), v)), 0},
    {"frameRate", CLIP_GET(qbind_push_float(L, c->get_frame_rate())),
     CLIP_SET(if (number) c->set_frame_rate(float(lua_tonumber(L, v)))), 0},
    {"frame_rate", CLIP_GET(qbind_push_float(L, c->get_frame_rate())),
     CLIP_SET(if (number) c->set_frame_rate(float(lua_tonumber(L, v)))), 0},
    {"frameRateinterval", CLIP_GET(qbind_push_float(L, c->get_frame_interval())),
     CLIP_SET(if (number) c->set_frame_interval(float(lua_tonumber(L, v)))), 0},
    {"frame_interval", CLIP_GET(qbind_push_float(L, c->get_frame_interval())),
     CLIP_SET(if (number) c->set_frame_interval(float(lua_tonumber(L, v)))), 0},
    CLIP_METHOD("gotoandstop", m_goto_and_stop, fold),
    CLIP_METHOD("goto_and_stop", m_goto_and_stop, fold),
    // A write stores a custom property of any kind, which reads then answer.
    {"get_frame_rect", CLIP_GET(qbind_drawable_push_method(L, m_get_frame_rect)),
     [](lua_State* L, zor_qbind_userdata* u, const zorcstringref& key, int v) {
         qbind_set_custom_property(L, qbind_drawable_of(u), key, v);
     },
     QBIND_KEY_STORED},
    {"loopendcallback", CLIP_GET(loopend_value(L, c)), CLIP_SET(c->set_loopend_func(L, v, lua_gettop(L))), fold},
    {"loopend_func", CLIP_GET(loopend_value(L, c)), CLIP_SET(c->set_loopend_func(L, v, lua_gettop(L))), 0},
    {"loopendcallbackparams", CLIP_GET(zor_qbind_drawable_movieclip::push_param(L, c->loopend_param())),
     CLIP_SET(c->store_param(L, c->loopend_param(), v)), fold},
    {"loopend_func_params", CLIP_GET(zor_qbind_drawable_movieclip::push_param(L, c->loopend_param())),
     CLIP_SET(c->store_param(L, c->loopend_param(), v)), 0},
    {"loops", CLIP_GET(qbind_push_sint(L, c->get_loops())), CLIP_SET(if (number) c->set_loops(qbind_to_sint(L, v))),
     fold},
    {"loop_total", CLIP_GET(qbind_push_sint(L, c->get_loops())),
     CLIP_SET(if (number) c->set_loops(qbind_to_sint(L, v))), 0},
    CLIP_METHOD("play", m_play, fold),
    CLIP_METHOD("stop", m_stop, fold),
    CLIP_METHOD("reset", m_reset, fold),
    CLIP_METHOD("reverse", m_reverse, fold),
    CLIP_METHOD("resetandplay", m_reset_and_play, fold),
    CLIP_METHOD("reset_and_play", m_reset_and_play, 0),
    CLIP_METHOD("reset_and_set_action", m_reset_and_set_action, 0),
    CLIP_METHOD("reset_and_set_animation", m_reset_and_set_animation, 0),
    {"super", CLIP_GET(qbind_drawable_push_method(L, m_super)), qbind_key_read_only, 0},
    {nullptr, nullptr, nullptr, 0},
};

// The destroyed form has no blank before its brace: scripts compare the text.
int movieclip_tostring(lua_State* L, zor_qbind_userdata* u) {
    return qbind_push_cstr(L, u && qbind_drawable_of(u) ? "zor.drawable.movieclip { right }" : "zor.drawable.movieclip{ null }");
}

void movieclip_mark(global_State* g, zor_qbind_userdata* self) {
    // The clip's own references are marked before the node's; the dynamic_cast yields null when
    // the object is not this class.
    if (auto* c = dynamic_cast<zor_qbind_drawable_movieclip*>(static_cast<zor_drawable_node*>(self->object)))
        c->mark(g);
    qbind_drawable_node_mark(g, self);
}

void movieclip_release(lua_State* L, zor_qbind_userdata* self) {
    // Stored values and the listener are dropped while self->object still points at the clip,
    // before the node's own release runs.
    if (auto* c = dynamic_cast<zor_qbind_drawable_movieclip*>(static_cast<zor_drawable_node*>(self->object)))
        c->drop_script_values();
    qbind_drawable_node_release(L, self);
}

// create_movieclip(animation, action, rate, frame functions, loops, loop-end function)
int f_create_movieclip(lua_State* L) {
    // maker names the function in refusal messages.
    const char* const maker = "drawable.create_movieclip";
    const int top = lua_gettop(L);
    zor_animation* a = qbind_to_animation(L, 1);
    if (!a) return qbind_drawable_refuse(L, maker, qbind_type_reason(L, 1, "an animation"));
    // Defaults: action 1, loops -1 and rate 0.
    int action = 1, loops = -1;
    double rate = 0;
    // Arguments are (animation, action, rate, frame functions, loops, loop-end function). Action,
    // loops and rate are checked in that order, so when several are bad the refusal names the
    // first of these.
    if (top >= 2) {
        if (is_number(L, 2)) action = qbind_to_sint(L, 2);
        else if (!lua_isnil(L, 2)) return qbind_drawable_refuse(L, maker, qbind_type_reason(L, 2, "a number"));
    }
    if (top >= 5) {
        if (is_number(L, 5)) loops = qbind_to_sint(L, 5);
        else if (!lua_isnil(L, 5)) return qbind_drawable_refuse(L, maker, qbind_type_reason(L, 5, "a number"));
    }
    if (top >= 3) {
        if (is_number(L, 3)) rate = lua_tonumber(L, 3);
        else if (!lua_isnil(L, 3)) return qbind_drawable_refuse(L, maker, qbind_type_reason(L, 3, "a number"));
    }
    // Example: with 4 actions, action 5 or 0 finds no action and is refused with "action 5 is not
    // one of 1 to 4".
    zor_animation_action* act =
        action < 1 || action > a->get_action_count() ? nullptr : a->get_action(action - 1);
    if (!act)
        return qbind_drawable_refuse(L, maker, "action " + std::to_string(action) + " is not one of 1 to " +
                                                   std::to_string(a->get_action_count()));
    // An action without a usable interval keeps rate 0: the clip then plays
    // at its default rate.
    if (rate == 0 && act->get_frame_interval() > 0) rate = 1000.0 / double(act->get_frame_interval());
    // rate == rate is false only for NaN, so NaN and negative rates fall back to 0.
    if (!(rate == rate) || rate < 0) rate = 0;
    // Rates at or above INT_MAX clamp, and others truncate, so 29.97 becomes 29.
    const int whole = rate >= double(INT_MAX) ? INT_MAX : int(rate);
    auto* clip = new zor_qbind_drawable_movieclip(L, a, action - 1, whole, loops);
    // The clip is pushed before its functions are bound and stays at index at.
    qbind_push_drawable(L, clip, &zor_qbind_drawable_movieclip_class);
    const int at = lua_gettop(L);
    if (top >= 4) clip->set_frame_funcs(L, 4, top);
    if (top >= 6) clip->set_loopend_func(L, 6, top);
    // Leaves the pushed clip on top as the one returned value.
    lua_settop(L, at);
    return 1;
}

}  // namespace

// The module function this file adds.
extern const luaL_Reg qbind_drawable_movieclip_functions[] = {
    {"create_movieclip", f_create_movieclip},
    {nullptr, nullptr},
};

// Derives from the drawable class, with this file's keys and its mark, release and tostring hooks.
const zor_qbind_class zor_qbind_drawable_movieclip_class = qbind_drawable_describe_class(
    "zor.drawable.movieclip", &zor_qbind_drawable_class, movieclip_keys, movieclip_mark,
    movieclip_release, movieclip_tostring);

void qbind_open_drawable_movieclip(lua_State* L) {
    qbind_register_class(L, &zor_qbind_drawable_movieclip_class);
    // Each method is pushed once and popped at once, leaving the stack as it was.
    for (lua_CFunction fn : {m_play, m_stop, m_reset, m_reverse, m_clear_reverse, m_reset_and_play,
                             m_reset_and_set_action, m_reset_and_set_animation, m_goto_and_stop, m_bind_func_onframe,
                             m_get_frame_rect, m_super}) {
        qbind_drawable_push_method(L, fn);
        lua_pop(L, 1);
    }
}
