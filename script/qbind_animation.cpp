// "zor.animation" values hold one reference on a shared animation each; two
// values of the same animation compare equal. The animation's own user-data
// slot is not used: animations are shared through the loader's cache, so a
// slot written by one value would be left pointing at a collected one.
#include "script/qbind_animation.h"

#include <cstring>

#include "engine/scene/zor_animation.h"
#include "script/qbind_drawable.h"
#include "script/qbind_geometry.h"
#include "script/qbind_string.h"

namespace {

// What a released value holds from then on: no actions, so every method
// answers as for a missing animation (the class's hooks only run for values
// that hold an object).
class released_animation : public zor_animation {
public:
    const char* get_class_name() const override { return "zor_animation_released"; }
    // One static sentinel for every released value: never counted, never deleted.
    void retain() override {}
    void release() override {}
    zorcstring get_name() const override { return zorcstring(); }
    int get_action_count() const override { return 0; }
    zor_animation_action* get_action(int) override { return nullptr; }
};

released_animation g_released;

}  // namespace

zor_animation* qbind_to_animation(lua_State* L, int index) {
    return static_cast<zor_animation*>(qbind_get_object(L, index, &zor_qbind_animation_class));
}

int qbind_push_animation(lua_State* L, zor_animation* animation) {
    if (!animation) return qbind_push_nil(L);
    return qbind_push_counted(L, animation, &zor_qbind_animation_class);
}

namespace {

// An index argument, or -1 when it is absent or not a number.
int index_arg(lua_State* L, int i) { return lua_type(L, i) == LUA_TNUMBER ? qbind_to_sint(L, i) : -1; }

zor_animation_action* action_arg(lua_State* L) {
    zor_animation* a = qbind_to_animation(L, 1);
    return a ? a->get_action(index_arg(L, 2)) : nullptr;
}

int m_get_action_count(lua_State* L) {
    zor_animation* a = qbind_to_animation(L, 1);
    return qbind_push_sint(L, a ? a->get_action_count() : 0);
}

int m_get_frame_count(lua_State* L) {
    zor_animation_action* act = action_arg(L);
    return qbind_push_sint(L, act ? act->get_frame_count() : 0);
}

int m_get_frame_interval(lua_State* L) {
    zor_animation_action* act = action_arg(L);
    return qbind_push_sint(L, act ? act->get_frame_interval() : 0);
}

int m_get_frame_rectangle(lua_State* L) {
    zor_animation_action* act = action_arg(L);
    zor_animation_frame* f = act ? act->get_frame(index_arg(L, 3)) : nullptr;
    if (!f) return qbind_push_nil(L);
    return qbind_push_rect(L, f->get_rect());
}

int m_get_action_rectangle(lua_State* L) {
    zor_animation_action* act = action_arg(L);
    if (!act) return qbind_push_nil(L);
    return qbind_push_rect(L, act->get_action_rect());
}

int m_get_frame_attach(lua_State* L) {
    unsigned int action = 0, frame = 0;
    // Both indexes are integers: a non-number raises the standard error.
    if (!qbind_read_uint(L, 2, &action) || !qbind_read_uint(L, 3, &frame)) return qbind_push_nil(L);
    zor_animation* a = qbind_to_animation(L, 1);
    zor_animation_action* act = a && action <= 0x7fffffffu ? a->get_action(int(action)) : nullptr;
    zor_animation_frame* f = act && frame <= 0x7fffffffu ? act->get_frame(int(frame)) : nullptr;
    if (!f) return qbind_push_nil(L);
    lua_createtable(L, 0, 2);
    if (int n = f->get_firepoint_count()) {
        lua_createtable(L, n, 0);
        for (int i = 0; i < n; ++i) {
            qbind_push_spot(L, f->get_firepoint(i));
            lua_rawseti(L, -2, i + 1);
        }
        lua_setfield(L, -2, "firepoint");
    }
    if (int n = f->get_attribute_count()) {
        lua_createtable(L, n, 0);
        for (int i = 0; i < n; ++i) {
            lua_pushinteger(L, f->get_attribute(i));
            lua_rawseti(L, -2, i + 1);
        }
        lua_setfield(L, -2, "attribute");
    }
    return 1;
}

struct method {
    const char* name;
    lua_CFunction fn;
};

constexpr method methods[] = {
    {"get_action_count", m_get_action_count},         {"get_frame_count", m_get_frame_count},
    {"get_frame_interval", m_get_frame_interval},     {"get_frame_rectangle", m_get_frame_rectangle},
    {"get_frame_attach", m_get_frame_attach},         {"get_action_rectangle", m_get_action_rectangle},
};

int animation_index(lua_State* L, zor_qbind_userdata*, const zorcstringref& key) {
    for (const method& m : methods)
        if (key.get_length() == int(std::strlen(m.name)) &&
            std::memcmp(key.get_data(), m.name, size_t(key.get_length())) == 0)
            return qbind_drawable_push_method(L, m.fn);
    return qbind_push_nil(L);
}

int animation_eq(zor_qbind_userdata* a, zor_qbind_userdata* b) { return a->object == b->object ? 1 : 0; }

void drop(zor_qbind_userdata* self, void* replacement) {
    const zor_ref<zor_animation> a = qbind_take_counted(static_cast<zor_animation*>(self->object));
    self->object = replacement;
}

void animation_gc(lua_State*, zor_qbind_userdata* self) { drop(self, nullptr); }

int animation_tostring(lua_State* L, zor_qbind_userdata* self) {
    if (!self->object || self->object == &g_released) return qbind_push_cstr(L, "animation: null");
    zorcstringbuffer text;
    text.append("animation:").append(zor_to_hex(static_cast<const void*>(self->object)));
    return qbind_push_cstrref(L, text);
}

int f_load(lua_State* L) {
    if (!qbind_is_string(L, 1)) {
        qbind_warn_refused(L, "animation.load", qbind_type_reason(L, 1, "a path"));
        return qbind_push_nil(L);
    }
    const zorcstring path = qbind_read_cstring(L, 1);
    const int pushed = qbind_push_animation(L, zor_animation::load(path));
    if (lua_isnil(L, -1)) qbind_warn_refused(L, "animation.load", qbind_file_reason(path));
    return pushed;
}

int f_release(lua_State* L) {
    zor_qbind_userdata* u = qbind_get_userdata(L, 1);
    if (u && u->klass == &zor_qbind_animation_class) drop(u, &g_released);
    return 0;
}

const luaL_Reg functions[] = {
    {"load", f_load},
    {"release", f_release},
    {nullptr, nullptr},
};

// The names the hooks answer: the methods', ended by a null.
struct method_names {
    const char* list[sizeof methods / sizeof methods[0] + 1] = {};
    constexpr method_names() {
        for (size_t i = 0; i < sizeof methods / sizeof methods[0]; ++i) list[i] = methods[i].name;
    }
};
constexpr method_names k_method_names;

}  // namespace

const zor_qbind_class zor_qbind_animation_class = {
    .name = "zor.animation",
    .eq = animation_eq,
    .index = animation_index,
    .gc = animation_gc,
    .tostring = animation_tostring,
    .hook_keys = k_method_names.list,
};

int qbind_open_animation(lua_State* L) {
    for (const method& m : methods) {
        qbind_drawable_push_method(L, m.fn);
        lua_pop(L, 1);
    }
    qbind_register_class(L, &zor_qbind_animation_class);
    qbind_register_library(L, "animation", functions, 0);
    return 0;
}
