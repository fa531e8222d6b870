/*
 * Gives scripts five value types, spot, size, rect, matrix4 and vertexs, stored directly in Lua
 * userdata, with global tables that create them. Spot, size and rect expose float fields through
 * key hooks. Matrix4 exposes only methods, each returning a new matrix and leaving its operand
 * unchanged. Vertexs owns a heap array freed by its __gc. Tables convert through read_table (named
 * fields first, then array items) for the read helpers, and through plain required fields for the
 * to helpers. Metatables are made lazily by new_value, so pushing works even before
 * qbind_open_geometry runs.
 */
#include "script/qbind_geometry.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstring>
#include <new>

#include "lauxlib.h"

#include "script/qbind_base.h"

namespace {

// The payload of a "zor.vertexs": an owned array (null when empty).
struct vertexs_block {
    // Null exactly when count is 0: new_vertexs keeps the two in step and vertexs_gc resets both.
    zor_vertex* vertices;
    int32_t count;
};

}  // namespace

// The five classes' metatables (the global tables are qbind_open_geometry's).
static void register_value_classes(lua_State* L);

namespace {

// A new value of the class; its metatable is made on first use when the
// module is not open in this state.
void* new_value(lua_State* L, size_t length, const char* klass) {
    // The userdata is created first, so after lua_setmetatable it is the only value left on the
    // stack. Its memory is not initialised; each caller fills it.
    void* p = lua_newuserdata(L, length);
    lua_getfield(L, LUA_REGISTRYINDEX, klass);
    if (lua_isnil(L, -1)) {
        lua_pop(L, 1);
        register_value_classes(L);
        lua_getfield(L, LUA_REGISTRYINDEX, klass);
    }
    lua_setmetatable(L, -2);
    return p;
}

template <typename T>
T* test_value(lua_State* L, int index, const char* klass) {
    // A value of another class, or anything that is not userdata, gives null rather than a Lua
    // error.
    return qbind_is_udata(L, index, klass) ? static_cast<T*>(lua_touserdata(L, index)) : nullptr;
}

// Number fields of the table at index; false unless every one is a number.
bool read_fields(lua_State* L, int index, const char* const* names, int n, float* out) {
    // A relative index is made absolute because each lua_getfield pushes a value and would shift
    // it; pseudo-indices such as the registry stay as they are. With 3 values on the stack, -1
    // becomes 3.
    index = index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index;
    bool ok = true;
    // Reading stops at the first non-number, so out may be partly written when false is returned.
    // lua_isnumber also accepts numeric strings, so "2" reads as 2.
    for (int i = 0; i < n && ok; ++i) {
        lua_getfield(L, index, names[i]);
        ok = lua_isnumber(L, -1) != 0;
        if (ok) out[i] = qbind_number_to_float(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    return ok;
}

bool read_items(lua_State* L, int index, int n, float* out) {
    index = index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index;
    bool ok = true;
    for (int i = 0; i < n && ok; ++i) {
        // Array form: component i is item i + 1, read raw, without metamethods.
        lua_rawgeti(L, index, i + 1);
        ok = lua_isnumber(L, -1) != 0;
        if (ok) out[i] = qbind_number_to_float(lua_tonumber(L, -1));
        lua_pop(L, 1);
    }
    return ok;
}

// An optional number: 0 for nil, false for any other non-number.
bool read_optional(lua_State* L, float* out) {
    // Reads the value on top of the stack without popping it; both callers pop.
    if (lua_isnil(L, -1)) {
        *out = 0;
        return true;
    }
    if (!lua_isnumber(L, -1)) return false;
    *out = qbind_number_to_float(lua_tonumber(L, -1));
    return true;
}

bool read_optional_field(lua_State* L, int index, const char* name, float* out) {
    lua_getfield(L, index, name);
    bool ok = read_optional(L, out);
    lua_pop(L, 1);
    return ok;
}

bool read_optional_item(lua_State* L, int index, int n, float* out) {
    lua_rawgeti(L, index, n);
    bool ok = read_optional(L, out);
    lua_pop(L, 1);
    return ok;
}

int absolute(lua_State* L, int index) {
    return index < 0 && index > LUA_REGISTRYINDEX ? lua_gettop(L) + index + 1 : index;
}

// Required components then optional ones, named or in array form.
bool read_table(lua_State* L, int index, const char* const* names, int required, const char* const* optional,
                int n_optional, const int* optional_items, float* required_out, float* optional_out) {
    index = absolute(L, index);
    if (!lua_istable(L, index)) return false;
    // Named form first. If the required fields are numbers but an optional one is present and not
    // a number, the whole table is retried in array form.
    if (read_fields(L, index, names, required, required_out)) {
        bool ok = true;
        for (int i = 0; i < n_optional && ok; ++i) ok = read_optional_field(L, index, optional[i], &optional_out[i]);
        if (ok) return true;
    }
    // In array form, optional_items holds each optional component's item number, and 0 means there
    // is no such item, so that component is 0. For a spot {1, 2, 5}, the names fail, items 1 and 2
    // give x and y, and item 3 gives z = 5.
    if (!read_items(L, index, required, required_out)) return false;
    for (int i = 0; i < n_optional; ++i) {
        if (optional_items[i] == 0) {
            optional_out[i] = 0;
        } else if (!read_optional_item(L, index, optional_items[i], &optional_out[i])) {
            return false;
        }
    }
    return true;
}

// The pattern may use fewer than four specifiers; the extra doubles are then ignored.
void format(char* out, size_t size, const char* pattern, float a, float b, float c = 0, float d = 0) {
    std::snprintf(out, size, pattern, static_cast<double>(a), static_cast<double>(b), static_cast<double>(c),
                  static_cast<double>(d));
}

// A missing argument reads as 0 through lua_tonumber, and huge values are clamped by
// qbind_number_to_float.
float arg_float(lua_State* L, int index) { return qbind_number_to_float(lua_tonumber(L, index)); }

// A 0-based vertex index inside [0, count), or -1.
int32_t vertex_index(lua_State* L, int index, int32_t count) {
    if (!lua_isnumber(L, index)) return -1;
    double v = lua_tonumber(L, index);
    // NaN fails the negated test and fractions truncate: with count 4, 3.9 gives 3 and 4 gives -1.
    if (!(v >= 0) || v >= static_cast<double>(count)) return -1;
    return static_cast<int32_t>(v);
}

// ---------------------------------------------------------------- spot

int spot_transform(lua_State* L) {
    // The spot is required and a wrong type raises a Lua error; a second argument that is not a
    // matrix4 answers nil.
    zor_spot s = qbind_check_spot(L, 1);
    if (!qbind_is_matrix4(L, 2)) return qbind_push_nil(L);
    const zor_matrix4f* m = static_cast<const zor_matrix4f*>(lua_touserdata(L, 2));
    return qbind_push_spot(L, m->transform_point(s));
}

// A float field of a value's record, read and written as a number; a write
// of anything but a number changes nothing.
template <typename T, float T::*F>
int get_field(lua_State* L, zor_qbind_userdata* self, const zorcstringref&) {
    return qbind_push_float(L, static_cast<const T*>(self->object)->*F);
}
template <typename T, float T::*F>
void set_field(lua_State* L, zor_qbind_userdata* self, const zorcstringref&, int value) {
    // Only real numbers are kept here. Numeric strings, accepted elsewhere by lua_isnumber, are
    // ignored.
    if (lua_type(L, value) == LUA_TNUMBER) static_cast<T*>(self->object)->*F = arg_float(L, value);
}
// Both hooks of an entry are bound to the same member, so aliases such as w and width share one
// float.
#define FIELD(T, name, member) {name, get_field<T, &T::member>, set_field<T, &T::member>, 0}

// A key whose value is one of the class's functions, called as a method.
template <lua_CFunction fn>
int get_method(lua_State* L, zor_qbind_userdata*, const zorcstringref&) {
    // The function itself is pushed; called with colon syntax, it receives the value as argument
    // 1.
    lua_pushcfunction(L, fn);
    return 1;
}

const zor_qbind_key k_spot_keys[] = {
    FIELD(zor_spot, "x", x),
    FIELD(zor_spot, "y", y),
    FIELD(zor_spot, "z", z),
    {"transform", get_method<spot_transform>, nullptr, 0},
    {nullptr, nullptr, nullptr, 0},
};

int spot_tostring(lua_State* L) {
    // Only x and y are printed; z does not appear in the text.
    zor_spot s = qbind_check_spot(L, 1);
    char text[160];
    format(text, sizeof text, "spot { x:%.3f, y:%.3f}", s.x, s.y);
    return qbind_push_cstr(L, text);
}

int spot_create(lua_State* L) {
    const int n = lua_gettop(L);
    zor_spot s;
    // Two or three numbers build the spot, z defaulting to 0. One argument goes through
    // qbind_read_spot, so spot.create{x = 1, y = 2} also works.
    if (n == 3 || n == 2) {
        for (int i = 1; i <= n; ++i)
            if (!lua_isnumber(L, i)) return qbind_push_nil(L);
        s.x = arg_float(L, 1);
        s.y = arg_float(L, 2);
        s.z = n == 3 ? arg_float(L, 3) : 0.0f;
        return qbind_push_spot(L, s);
    }
    if (n == 1 && qbind_read_spot(L, 1, s)) return qbind_push_spot(L, s);
    return qbind_push_nil(L);
}

// ---------------------------------------------------------------- size

const zor_qbind_key k_size_keys[] = {
    FIELD(zor_size, "w", w),
    FIELD(zor_size, "width", w),
    FIELD(zor_size, "h", h),
    FIELD(zor_size, "height", h),
    FIELD(zor_size, "t", d),
    {nullptr, nullptr, nullptr, 0},
};

int size_tostring(lua_State* L) {
    zor_size* s = static_cast<zor_size*>(luaL_checkudata(L, 1, QBIND_SIZE_CLASS));
    char text[160];
    format(text, sizeof text, "size { w:%.3f, h:%.3f }", s->w, s->h);
    return qbind_push_cstr(L, text);
}

int size_create(lua_State* L) {
    const int n = lua_gettop(L);
    zor_size s;
    // Same shapes as spot_create: two or three numbers, the third being depth, or one size or
    // table.
    if (n == 3 || n == 2) {
        for (int i = 1; i <= n; ++i)
            if (!lua_isnumber(L, i)) return qbind_push_nil(L);
        s.w = arg_float(L, 1);
        s.h = arg_float(L, 2);
        s.d = n == 3 ? arg_float(L, 3) : 0.0f;
        return qbind_push_size(L, s);
    }
    if (n == 1 && qbind_read_size(L, 1, s)) return qbind_push_size(L, s);
    return qbind_push_nil(L);
}

// ---------------------------------------------------------------- rect

zor_rect& rect_of(zor_qbind_userdata* self) { return *static_cast<zor_rect*>(self->object); }

// The far edges: read as origin plus extent, written by moving the extent.
int rect_get_right(lua_State* L, zor_qbind_userdata* self, const zorcstringref&) {
    // right and bottom are derived, not stored: x = 10 with width = 5 reads right = 15.
    return qbind_push_float(L, rect_of(self).x + rect_of(self).width);
}
int rect_get_bottom(lua_State* L, zor_qbind_userdata* self, const zorcstringref&) {
    return qbind_push_float(L, rect_of(self).y + rect_of(self).height);
}
void rect_set_right(lua_State* L, zor_qbind_userdata* self, const zorcstringref&, int value) {
    // Setting right moves only the width. With x = 10, right = 25 gives width 15, and a right less
    // than x gives a negative width.
    if (lua_type(L, value) == LUA_TNUMBER) rect_of(self).width = arg_float(L, value) - rect_of(self).x;
}
void rect_set_bottom(lua_State* L, zor_qbind_userdata* self, const zorcstringref&, int value) {
    if (lua_type(L, value) == LUA_TNUMBER) rect_of(self).height = arg_float(L, value) - rect_of(self).y;
}

// left and top alias x and y; right and bottom use the derived hooks above.
const zor_qbind_key k_rect_keys[] = {
    FIELD(zor_rect, "x", x),
    FIELD(zor_rect, "y", y),
    FIELD(zor_rect, "z", z),
    FIELD(zor_rect, "w", width),
    FIELD(zor_rect, "width", width),
    FIELD(zor_rect, "h", height),
    FIELD(zor_rect, "height", height),
    FIELD(zor_rect, "t", depth),
    FIELD(zor_rect, "left", x),
    FIELD(zor_rect, "top", y),
    {"right", rect_get_right, rect_set_right, 0},
    {"bottom", rect_get_bottom, rect_set_bottom, 0},
    {nullptr, nullptr, nullptr, 0},
};

int rect_tostring(lua_State* L) {
    zor_rect r = qbind_check_rect(L, 1);
    char text[240];
    // z and depth are not printed.
    format(text, sizeof text, "rect{ x:%.3f, y:%.3f, w:%.3f, h:%.3f }", r.x, r.y, r.width, r.height);
    return qbind_push_cstr(L, text);
}

int rect_create(lua_State* L) {
    const int n = lua_gettop(L);
    zor_rect r;
    // One argument is a rect or a table read by qbind_read_rect. Any count other than 1, 2, 4 or 6
    // answers nil.
    if (n == 1) {
        if (qbind_read_rect(L, 1, r)) return qbind_push_rect(L, r);
        return qbind_push_nil(L);
    }
    if (n == 2) {
        // Two arguments must be a spot then a size, giving position and extent together with their
        // z and depth.
        zor_spot* s = test_value<zor_spot>(L, 1, QBIND_SPOT_CLASS);
        zor_size* z = test_value<zor_size>(L, 2, QBIND_SIZE_CLASS);
        if (s == nullptr || z == nullptr) return qbind_push_nil(L);
        r.x = s->x;
        r.y = s->y;
        r.z = s->z;
        r.width = z->w;
        r.height = z->h;
        r.depth = z->d;
        return qbind_push_rect(L, r);
    }
    // Four numbers are x, y, width and height, so rect.create(1, 2, 3, 4) leaves z and depth at
    // their defaults. Six add z after y and depth last.
    if (n == 4 || n == 6) {
        float v[6];
        for (int i = 0; i < n; ++i) {
            if (!lua_isnumber(L, i + 1)) return qbind_push_nil(L);
            v[i] = arg_float(L, i + 1);
        }
        if (n == 4) {
            r.x = v[0]; r.y = v[1]; r.width = v[2]; r.height = v[3];
        } else {
            r.x = v[0]; r.y = v[1]; r.z = v[2]; r.width = v[3]; r.height = v[4]; r.depth = v[5];
        }
        return qbind_push_rect(L, r);
    }
    return qbind_push_nil(L);
}

// ---------------------------------------------------------------- matrix4

int matrix_multiply(lua_State* L) {
    // Both operands are copies, so the matrices the script holds are unchanged and a new one is
    // pushed.
    zor_matrix4f a = qbind_check_matrix4(L, 1);
    zor_matrix4f b = qbind_check_matrix4(L, 2);
    a.multiply_by_matrix(b);
    return qbind_push_matrix4(L, a);
}

// Missing components read as 0 through arg_float; the same holds for scale and rotate.
int matrix_translate(lua_State* L) {
    zor_matrix4f a = qbind_check_matrix4(L, 1);
    a.multiply_by_matrix(zor_matrix4f::make_translate(arg_float(L, 2), arg_float(L, 3), arg_float(L, 4)));
    return qbind_push_matrix4(L, a);
}

int matrix_scale(lua_State* L) {
    zor_matrix4f a = qbind_check_matrix4(L, 1);
    a.multiply_by_matrix(zor_matrix4f::make_scale(arg_float(L, 2), arg_float(L, 3), arg_float(L, 4)));
    return qbind_push_matrix4(L, a);
}

int matrix_rotate(lua_State* L) {
    zor_matrix4f a = qbind_check_matrix4(L, 1);
    a.multiply_by_matrix(
        zor_matrix4f::make_rotate(arg_float(L, 2), arg_float(L, 3), arg_float(L, 4), arg_float(L, 5)));
    return qbind_push_matrix4(L, a);
}

// typename answers the class name as a string, not a function.
int matrix_typename(lua_State* L, zor_qbind_userdata*, const zorcstringref&) {
    return qbind_push_cstr(L, QBIND_MATRIX4_CLASS);
}

// Methods only: a write to a matrix changes nothing.
const zor_qbind_key k_matrix4_keys[] = {
    {"multiply", get_method<matrix_multiply>, nullptr, 0},
    {"translate", get_method<matrix_translate>, nullptr, 0},
    {"scale", get_method<matrix_scale>, nullptr, 0},
    {"rotate", get_method<matrix_rotate>, nullptr, 0},
    {"typename", matrix_typename, nullptr, 0},
    {nullptr, nullptr, nullptr, 0},
};

int matrix_tostring(lua_State* L) {
    luaL_checkudata(L, 1, QBIND_MATRIX4_CLASS);
    // The text is fixed; no matrix element is printed.
    return qbind_push_cstr(L, QBIND_MATRIX4_CLASS "{ right }");
}

int matrix_create_zero(lua_State* L) { return qbind_push_matrix4(L, zor_matrix4f::zero()); }
int matrix_create_identity(lua_State* L) { return qbind_push_matrix4(L, zor_matrix4f::identity()); }
int matrix_create_translate(lua_State* L) {
    return qbind_push_matrix4(L, zor_matrix4f::make_translate(arg_float(L, 1), arg_float(L, 2), arg_float(L, 3)));
}
int matrix_create_scale(lua_State* L) {
    return qbind_push_matrix4(L, zor_matrix4f::make_scale(arg_float(L, 1), arg_float(L, 2), arg_float(L, 3)));
}
int matrix_create_rotate(lua_State* L) {
    return qbind_push_matrix4(
        L, zor_matrix4f::make_rotate(arg_float(L, 1), arg_float(L, 2), arg_float(L, 3), arg_float(L, 4)));
}

// ---------------------------------------------------------------- vertexs

vertexs_block* new_vertexs(lua_State* L, int32_t count) {
    // The fields are set before allocating, so the userdata is consistent even if the allocation
    // fails and it is later collected.
    vertexs_block* b = static_cast<vertexs_block*>(new_value(L, sizeof(vertexs_block), QBIND_VERTEXS_CLASS));
    b->vertices = nullptr;
    b->count = 0;
    if (count > 0) {
        // The trailing () value-initialises every vertex, and nothrow turns an allocation failure
        // into null.
        b->vertices = new (std::nothrow) zor_vertex[static_cast<size_t>(count)]();
        if (b->vertices == nullptr) {
            // On failure the new userdata is popped, so the stack is as before and the caller can
            // push nil.
            lua_pop(L, 1);
            return nullptr;
        }
        b->count = count;
    }
    return b;
}

int vertexs_gc(lua_State* L) {
    vertexs_block* b = test_value<vertexs_block>(L, 1, QBIND_VERTEXS_CLASS);
    // After the reset, a later call finds a null array and deletes nothing more.
    if (b != nullptr) {
        delete[] b->vertices;
        b->vertices = nullptr;
        b->count = 0;
    }
    return 0;
}

int vertexs_get(lua_State* L) {
    vertexs_block* b = static_cast<vertexs_block*>(luaL_checkudata(L, 1, QBIND_VERTEXS_CLASS));
    int32_t i = vertex_index(L, 2, b->count);
    // A non-number or out-of-range index answers nil; indices are 0-based.
    if (b->vertices == nullptr || i < 0) return qbind_push_nil(L);
    const zor_vertex& v = b->vertices[i];
    // The table holds position and texture coordinates only; the vertex colour is not returned.
    lua_createtable(L, 0, 5);
    qbind_set_field_number(L, -1, "x", v.x);
    qbind_set_field_number(L, -1, "y", v.y);
    qbind_set_field_number(L, -1, "z", v.z);
    qbind_set_field_number(L, -1, "u", v.u);
    qbind_set_field_number(L, -1, "v", v.v);
    return 1;
}

float number_or_zero(lua_State* L, int index) {
    return lua_isnumber(L, index) ? arg_float(L, index) : 0.0f;
}

int vertexs_set(lua_State* L) {
    vertexs_block* b = static_cast<vertexs_block*>(luaL_checkudata(L, 1, QBIND_VERTEXS_CLASS));
    int32_t i = vertex_index(L, 2, b->count);
    // Answers -1 for a bad index and 0 after a write.
    if (b->vertices == nullptr || i < 0) return qbind_push_sint(L, -1);
    zor_vertex& v = b->vertices[i];
    // A table sets all five fields, 0 for each missing or non-number one, and also zeroes r, g, b
    // and a. The positional form, from argument 3 on, sets the five fields the same way but keeps
    // the colour.
    if (lua_istable(L, 3)) {
        const char* names[5] = {"x", "y", "z", "u", "v"};
        float* fields[5] = {&v.x, &v.y, &v.z, &v.u, &v.v};
        for (int k = 0; k < 5; ++k) {
            lua_getfield(L, 3, names[k]);
            *fields[k] = number_or_zero(L, -1);
            lua_pop(L, 1);
        }
        v.r = v.g = v.b = v.a = 0;
    } else {
        v.x = number_or_zero(L, 3);
        v.y = number_or_zero(L, 4);
        v.z = number_or_zero(L, 5);
        v.u = number_or_zero(L, 6);
        v.v = number_or_zero(L, 7);
    }
    return qbind_push_sint(L, 0);
}

int vertexs_create(lua_State* L) {
    if (!lua_isnumber(L, 1)) return qbind_push_nil(L);
    double n = lua_tonumber(L, 1);
    // Counts are checked before any size is computed: nothing above the cap
    // (or NaN) reaches the allocator.
    if (!(n >= 1) || n > QBIND_VERTEXS_MAX) return qbind_push_nil(L);
    // A fractional count truncates, so 2.5 makes two vertices.
    if (new_vertexs(L, static_cast<int32_t>(n)) == nullptr) return qbind_push_nil(L);
    return 1;
}

// Plain values own nothing outside their userdata, so their __gc does nothing.
int no_gc(lua_State*) { return 0; }

}  // namespace

float qbind_number_to_float(double v) {
    // Out-of-range doubles clamp to ±FLT_MAX instead of becoming infinity, so 1e39 gives FLT_MAX.
    // NaN fails both tests and converts as NaN.
    if (v > FLT_MAX) return FLT_MAX;
    if (v < -FLT_MAX) return -FLT_MAX;
    return static_cast<float>(v);
}

int qbind_push_spot(lua_State* L, const zor_spot& s) {
    *static_cast<zor_spot*>(new_value(L, sizeof(zor_spot), QBIND_SPOT_CLASS)) = s;
    return 1;
}

int qbind_push_spot(lua_State* L, float x, float y, float z) {
    zor_spot s;
    s.x = x;
    s.y = y;
    s.z = z;
    return qbind_push_spot(L, s);
}

int qbind_push_size(lua_State* L, const zor_size& s) {
    *static_cast<zor_size*>(new_value(L, sizeof(zor_size), QBIND_SIZE_CLASS)) = s;
    return 1;
}

int qbind_push_rect(lua_State* L, const zor_rect& r) {
    *static_cast<zor_rect*>(new_value(L, sizeof(zor_rect), QBIND_RECT_CLASS)) = r;
    return 1;
}

int qbind_push_matrix4(lua_State* L, const zor_matrix4f& m) {
    // Placement new constructs the matrix inside the userdata, while the spot, size and rect
    // pushes assign into raw memory.
    new (new_value(L, sizeof(zor_matrix4f), QBIND_MATRIX4_CLASS)) zor_matrix4f(m);
    return 1;
}

int qbind_push_vertexs(lua_State* L, const zor_vertices& v) {
    // An empty source gives a block with no array, never a zero-length allocation.
    int32_t count = v.empty() ? 0 : v.count;
    vertexs_block* b = new_vertexs(L, count);
    if (b == nullptr) return qbind_push_nil(L);
    // The vertices are copied byte for byte, so the userdata owns its own array.
    if (count > 0) std::memcpy(b->vertices, v.pvertices, sizeof(zor_vertex) * static_cast<size_t>(count));
    return 1;
}

bool qbind_is_spot(lua_State* L, int index) { return qbind_is_udata(L, index, QBIND_SPOT_CLASS); }
bool qbind_is_size(lua_State* L, int index) { return qbind_is_udata(L, index, QBIND_SIZE_CLASS); }
bool qbind_is_rect(lua_State* L, int index) { return qbind_is_udata(L, index, QBIND_RECT_CLASS); }
bool qbind_is_matrix4(lua_State* L, int index) { return qbind_is_udata(L, index, QBIND_MATRIX4_CLASS); }
bool qbind_is_vertexs(lua_State* L, int index) { return qbind_is_udata(L, index, QBIND_VERTEXS_CLASS); }

// The check forms raise a Lua error on a wrong type. The get forms below answer a
// default-constructed value instead.
zor_spot qbind_check_spot(lua_State* L, int index) {
    return *static_cast<zor_spot*>(luaL_checkudata(L, index, QBIND_SPOT_CLASS));
}

zor_rect qbind_check_rect(lua_State* L, int index) {
    return *static_cast<zor_rect*>(luaL_checkudata(L, index, QBIND_RECT_CLASS));
}

zor_matrix4f qbind_check_matrix4(lua_State* L, int index) {
    return *static_cast<zor_matrix4f*>(luaL_checkudata(L, index, QBIND_MATRIX4_CLASS));
}

zor_spot qbind_get_spot(lua_State* L, int index) {
    zor_spot* s = test_value<zor_spot>(L, index, QBIND_SPOT_CLASS);
    return s ? *s : zor_spot();
}

zor_matrix4f qbind_get_matrix4(lua_State* L, int index) {
    zor_matrix4f* m = test_value<zor_matrix4f>(L, index, QBIND_MATRIX4_CLASS);
    return m ? *m : zor_matrix4f();
}

bool qbind_to_spot(lua_State* L, int index, zor_spot& out) {
    if (zor_spot* s = test_value<zor_spot>(L, index, QBIND_SPOT_CLASS)) {
        out = *s;
        return true;
    }
    if (!lua_istable(L, index)) return false;
    static const char* const names[3] = {"x", "y", "z"};
    float v[3];
    // A table needs all of x, y and z, named or as items 1 to 3. qbind_read_spot is the form where
    // z is optional.
    if (!read_fields(L, index, names, 3, v) && !read_items(L, index, 3, v)) return false;
    out.x = v[0];
    out.y = v[1];
    out.z = v[2];
    return true;
}

bool qbind_to_size(lua_State* L, int index, zor_size& out) {
    if (zor_size* s = test_value<zor_size>(L, index, QBIND_SIZE_CLASS)) {
        out = *s;
        return true;
    }
    if (!lua_istable(L, index)) return false;
    static const char* const names[2] = {"w", "h"};
    float v[2];
    // Depth is always 0 from a table, even when a t field is present; qbind_read_size is the form
    // that reads it.
    if (!read_fields(L, index, names, 2, v) && !read_items(L, index, 2, v)) return false;
    out.w = v[0];
    out.h = v[1];
    out.d = 0;
    return true;
}

bool qbind_to_rect(lua_State* L, int index, zor_rect& out) {
    if (zor_rect* r = test_value<zor_rect>(L, index, QBIND_RECT_CLASS)) {
        out = *r;  // every component, depth and z included
        return true;
    }
    if (!lua_istable(L, index)) return false;
    static const char* const names[4] = {"x", "y", "w", "h"};
    float v[4];
    // Only x, y, w and h are read from a table; z and depth come from a default rect.
    if (!read_fields(L, index, names, 4, v) && !read_items(L, index, 4, v)) return false;
    out = zor_rect();
    out.x = v[0];
    out.y = v[1];
    out.width = v[2];
    out.height = v[3];
    return true;
}

bool qbind_read_spot(lua_State* L, int index, zor_spot& out) {
    if (zor_spot* s = test_value<zor_spot>(L, index, QBIND_SPOT_CLASS)) {
        out = *s;
        return true;
    }
    static const char* const names[2] = {"x", "y"};
    static const char* const optional[1] = {"z"};
    static const int items[1] = {3};
    float v[2], z[1];
    // Named x and y with optional z, or items 1 and 2 with item 3 as z; a missing z is 0.
    if (!read_table(L, index, names, 2, optional, 1, items, v, z)) return false;
    out.x = v[0];
    out.y = v[1];
    out.z = z[0];
    return true;
}

bool qbind_read_size(lua_State* L, int index, zor_size& out) {
    if (zor_size* s = test_value<zor_size>(L, index, QBIND_SIZE_CLASS)) {
        out = *s;
        return true;
    }
    static const char* const names[2] = {"w", "h"};
    static const char* const optional[1] = {"t"};
    static const int items[1] = {3};
    float v[2], t[1];
    // In array form, item 3 is t, so {4, 5, 6} gives w 4, h 5 and depth 6.
    if (!read_table(L, index, names, 2, optional, 1, items, v, t)) return false;
    out.w = v[0];
    out.h = v[1];
    out.d = t[0];
    return true;
}

bool qbind_read_rect(lua_State* L, int index, zor_rect& out) {
    if (zor_rect* r = test_value<zor_rect>(L, index, QBIND_RECT_CLASS)) {
        out = *r;
        return true;
    }
    static const char* const names[4] = {"x", "y", "w", "h"};
    static const char* const optional[2] = {"z", "t"};
    static const int items[2] = {0, 0};  // the array form has no depth components
    float v[4], o[2];
    if (!read_table(L, index, names, 4, optional, 2, items, v, o)) return false;
    out.x = v[0];
    out.y = v[1];
    out.z = o[0];
    out.width = v[2];
    out.height = v[3];
    out.depth = o[1];
    return true;
}

namespace {

const luaL_Reg spot_meta[] = {{"__tostring", spot_tostring}, {"__gc", no_gc}, {nullptr, nullptr}};
const luaL_Reg size_meta[] = {{"__tostring", size_tostring}, {"__gc", no_gc}, {nullptr, nullptr}};
const luaL_Reg rect_meta[] = {{"__tostring", rect_tostring}, {"__gc", no_gc}, {nullptr, nullptr}};
// __mul makes a * b give the same new matrix as a:multiply(b).
const luaL_Reg matrix_meta[] = {{"__tostring", matrix_tostring}, {"__mul", matrix_multiply}, {"__gc", no_gc},
                                {nullptr, nullptr}};
const luaL_Reg vertexs_meta[] = {{"__gc", vertexs_gc}, {nullptr, nullptr}};
// Vertexs serves get and set as methods instead of key hooks.
const luaL_Reg vertexs_methods[] = {{"get", vertexs_get}, {"set", vertexs_set}, {nullptr, nullptr}};

// The value types: the payload is the value itself.
const zor_qbind_class spot_class = {
    .name = QBIND_SPOT_CLASS,
    .keys = k_spot_keys,
    .metamethods = spot_meta,
    .flags = QBIND_CLASS_VALUE,
};
const zor_qbind_class size_class = {
    .name = QBIND_SIZE_CLASS,
    .keys = k_size_keys,
    .metamethods = size_meta,
    .flags = QBIND_CLASS_VALUE,
};
const zor_qbind_class rect_class = {
    .name = QBIND_RECT_CLASS,
    .keys = k_rect_keys,
    .metamethods = rect_meta,
    .flags = QBIND_CLASS_VALUE,
};
const zor_qbind_class matrix4_class = {
    .name = QBIND_MATRIX4_CLASS,
    .keys = k_matrix4_keys,
    .metamethods = matrix_meta,
    .flags = QBIND_CLASS_VALUE,
};
const zor_qbind_class vertexs_class = {
    .name = QBIND_VERTEXS_CLASS,
    .methods = vertexs_methods,
    .metamethods = vertexs_meta,
    .flags = QBIND_CLASS_VALUE,
};

}  // namespace

// Called by qbind_open_geometry and lazily by new_value, so a state gets the metatables whichever
// comes first.
static void register_value_classes(lua_State* L) {
    for (const zor_qbind_class* c : {&spot_class, &size_class, &rect_class, &matrix4_class, &vertexs_class})
        qbind_register_class(L, c);
}

int qbind_open_geometry(lua_State* L) {
    static const luaL_Reg spot_fns[] = {{"create", spot_create}, {nullptr, nullptr}};
    static const luaL_Reg size_fns[] = {{"create", size_create}, {nullptr, nullptr}};
    static const luaL_Reg rect_fns[] = {{"create", rect_create}, {nullptr, nullptr}};
    static const luaL_Reg matrix_fns[] = {{"create_zero_matrix", matrix_create_zero},
                                          {"create_identity_matrix", matrix_create_identity},
                                          {"create_translate_matrix", matrix_create_translate},
                                          {"create_rotate_matrix", matrix_create_rotate},
                                          {"create_scale_matrix", matrix_create_scale},
                                          {nullptr, nullptr}};
    static const luaL_Reg vertexs_fns[] = {{"create", vertexs_create}, {nullptr, nullptr}};
    qbind_register_library(L, "spot", spot_fns, 0);
    qbind_register_library(L, "size", size_fns, 0);
    qbind_register_library(L, "rect", rect_fns, 0);
    qbind_register_library(L, "matrix4", matrix_fns, 0);
    qbind_register_library(L, "vertexs", vertexs_fns, 0);
    // The classes are registered after the libraries; a push before this point would already have
    // registered them through new_value.
    register_value_classes(L);
    return 0;
}
