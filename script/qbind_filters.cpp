/*
 * Binds filter groups to scripts as "zor.filters" objects, each holding a counted reference on one
 * zor_drawable_filters. Its three methods reach scripts through per-key hooks that fetch shared
 * closures from a registry table. qbind_open_filters must store that table before any method key
 * is read, or push_method answers nil. append builds a gaussian blur, remove takes a filter out by
 * index and deletes it, and process runs the group on a texture for one of three target kinds.
 */
#include "script/qbind_filters.h"

#include <cmath>

#include "script/qbind_texture.h"

// The registry key of the table holding the three method closures, made
// once at module open and shared by every object.
static const char k_methods_key = 0;

static zor_drawable_filters* group_of(zor_qbind_userdata* u) {
    return u ? static_cast<zor_drawable_filters*>(u->object) : nullptr;
}

bool qbind_is_filters(lua_State* L, int index) { return qbind_is_object(L, index, &zor_qbind_filters_class); }

zor_drawable_filters* qbind_get_filters(lua_State* L, int index) {
    return static_cast<zor_drawable_filters*>(qbind_get_object(L, index, &zor_qbind_filters_class));
}

int qbind_push_filters(lua_State* L, zor_drawable_filters* group) {
    if (!group) return qbind_push_nil(L);
    return qbind_push_counted(L, group, &zor_qbind_filters_class);
}

// ---------------------------------------------------------------- methods

static int m_append(lua_State* L) {
    zor_drawable_filters* g = qbind_get_filters(L, 1);
    // The kind must be the number 1, the value of every filter-kind constant set in
    // qbind_open_filters, so each of them builds a gaussian blur.
    if (!g || lua_type(L, 2) != LUA_TNUMBER || qbind_to_sint(L, 2) != 1) return 0;
    const double radius = lua_type(L, 3) == LUA_TNUMBER ? lua_tonumber(L, 3) : 0.0;
    const double sigma = lua_type(L, 4) == LUA_TNUMBER ? lua_tonumber(L, 4) : 0.0;
    // The radius is bounded before any shader is generated for it.
    int r = 0;
    // A non-finite radius, infinity included, gives 0. Otherwise the radius is clamped to [0,
    // max_radius] and truncated, so 3.7 becomes 3 and -2 becomes 0.
    if (std::isfinite(radius))
        r = radius > zor_drawable_filter_gaussian_blur::max_radius ? zor_drawable_filter_gaussian_blur::max_radius
            : radius < 0                                            ? 0
                                                                    : static_cast<int>(radius);
    auto* blur = new zor_drawable_filter_gaussian_blur(r, static_cast<float>(sigma));
    // A blur whose init fails is deleted here and never reaches the group.
    if (blur->init() != 0) {
        delete blur;
        return 0;
    }
    g->append(blur);
    return 0;
}

static int m_remove(lua_State* L) {
    zor_drawable_filters* g = qbind_get_filters(L, 1);
    if (!g || lua_type(L, 2) != LUA_TNUMBER) return 0;
    const double index = lua_tonumber(L, 2);
    // The index is 0-based. The negated test also turns away NaN, and a fraction truncates, so 1.5
    // on a group of two removes the second filter.
    if (!(index >= 0) || index >= g->get_count()) return 0;
    zor_drawable_filter* f = g->get(static_cast<int>(index));
    // The filter is taken out of the group before it is deleted, so the group never holds the
    // freed pointer.
    g->remove(f);
    delete f;
    return 0;
}

static int m_process(lua_State* L) {
    zor_drawable_filters* g = qbind_get_filters(L, 1);
    if (!g) return qbind_push_nil(L);
    zor_texture* t = qbind_to_texture(L, 2);
    if (!t || lua_type(L, 3) != LUA_TNUMBER) return qbind_push_nil(L);
    const double kind = lua_tonumber(L, 3);
    // The kind is one of the target constants 0 to 2. A fraction truncates, and anything else, NaN
    // included, answers nil.
    if (!(kind >= 0 && kind <= 2)) return qbind_push_nil(L);
    return qbind_push_texture(L, g->apply(*t, static_cast<int>(kind)));
}

// ---------------------------------------------------------------- class hooks

static int push_method(lua_State* L, const char* name) {
    // The address of k_methods_key, not its value, is the registry key.
    lua_pushlightuserdata(L, const_cast<char*>(&k_methods_key));
    lua_rawget(L, LUA_REGISTRYINDEX);
    if (!lua_istable(L, -1)) {
        lua_pop(L, 1);
        return qbind_push_nil(L);
    }
    lua_getfield(L, -1, name);
    // Removing the table leaves only the looked-up field, so each key hook pushes exactly one
    // value.
    lua_remove(L, -2);
    return 1;
}

static int key_process(lua_State* L, zor_qbind_userdata*, const zorcstringref&) { return push_method(L, "process"); }
static int key_append(lua_State* L, zor_qbind_userdata*, const zorcstringref&) { return push_method(L, "append"); }
static int key_remove(lua_State* L, zor_qbind_userdata*, const zorcstringref&) { return push_method(L, "remove"); }

static const zor_qbind_key filters_keys[] = {
    {"process", key_process, nullptr, 0},
    {"append", key_append, nullptr, 0},
    {"remove", key_remove, nullptr, 0},
    {nullptr, nullptr, nullptr, 0},
};

// An emptied object, whose group is null, compares unequal even to itself.
static int filters_eq(zor_qbind_userdata* a, zor_qbind_userdata* b) {
    return group_of(a) != nullptr && group_of(a) == group_of(b);
}

// Keys outside filters_keys push nothing.
static int filters_index(lua_State*, zor_qbind_userdata*, const zorcstringref&) { return 0; }

static void filters_gc(lua_State*, zor_qbind_userdata* u) {
    // Clearing the pointer after taking the reference makes later hooks on the same userdata see
    // no group.
    const zor_ref<zor_drawable_filters> g = qbind_take_counted(group_of(u));
    u->object = nullptr;
}

static int filters_tostring(lua_State* L, zor_qbind_userdata*) { return qbind_push_cstr(L, "zor.filters"); }

static int f_create(lua_State* L) { return qbind_push_filters(L, new zor_drawable_filters()); }

const zor_qbind_class zor_qbind_filters_class = {
    .name = "zor.filters",
    .eq = filters_eq,
    .index = filters_index,
    .gc = filters_gc,
    .tostring = filters_tostring,
    .keys = filters_keys,
};

int qbind_open_filters(lua_State* L) {
    static const luaL_Reg methods[] = {
        {"process", m_process},
        {"append", m_append},
        {"remove", m_remove},
        {nullptr, nullptr},
    };
    // The closures table goes into the registry before the class is registered, so method keys can
    // find it.
    lua_pushlightuserdata(L, const_cast<char*>(&k_methods_key));
    qbind_new_library(L, methods, 0);
    lua_rawset(L, LUA_REGISTRYINDEX);

    qbind_register_class(L, &zor_qbind_filters_class);

    static const luaL_Reg functions[] = {{"create", f_create}, {nullptr, nullptr}};
    qbind_new_library(L, functions, 0);
    // These target values are exactly the kinds m_process accepts.
    qbind_set_field_sint(L, -1, "target_src_texture", 0);
    qbind_set_field_sint(L, -1, "target_new_texture", 1);
    qbind_set_field_sint(L, -1, "target_ext_texture", 2);
    qbind_set_field_sint(L, -1, "filter_gaussian_blur", 1);
    qbind_set_field_sint(L, -1, "filter_motion_blur", 1);
    qbind_set_field_sint(L, -1, "filter_radial_blur", 1);
    lua_setglobal(L, "filters");
    return 0;
}
