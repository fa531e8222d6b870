/*
 * Binds textures to scripts. A texture handle made by load (from a bufx or a path), create (a
 * blank RGBA8888 bitmap) or screen_capture goes to qbind_push_texture, which pushes nil for an
 * invalid handle. For a valid one it wraps a heap copy of the handle in a counted_texture, reports
 * the texture's bytes to the Lua collector, and lets the collector take a step. texture_gc deletes
 * that wrapper, which withdraws the same bytes and leaves the object with a null handle. All hooks
 * read through texture_of, so a collected or empty object reads nil.
 */
#include "script/qbind_texture.h"

#include "script/qbind_host.h"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <limits>

#include "engine/app/zor_engine.h"
#include "engine/core/zor_render_interface.h"
#include "engine/graphics/zor_gl.h"
#include "engine/graphics/zor_glcapability.h"
#include "engine/graphics/zor_texture_readers.h"
#include "script/lua/lua_host.h"
#include "script/qbind_bufx.h"
#include "script/qbind_geometry.h"

static zor_texture* handle_of(zor_qbind_userdata* u) { return static_cast<zor_texture*>(u->object); }

// Null when the userdata, its handle or the handle's zor_texture2d is absent. After texture_gc the
// handle is null, so every hook below falls back to nil or an empty text.
static zor_texture2d* texture_of(zor_qbind_userdata* u) {
    zor_texture* h = u ? handle_of(u) : nullptr;
    return h ? h->get_texture2d() : nullptr;
}

namespace {

// The handle a script object holds, with the bytes its texture was counted
// to the collector for: a texture (a blur target, a capture) weighs as much
// as its pixels, so a script that drops one every frame starts collections
// as it would by dropping strings of that size.
struct counted_texture : zor_texture {
    // The wrapper is a copy of the handle. Its destructor withdraws exactly the n given here,
    // which balances the add in qbind_push_texture only because both use the one byte count
    // computed there.
    counted_texture(const zor_texture& t, global_State* g, int64_t n) : zor_texture(t), gc(g), bytes(n) {}
    ~counted_texture() override { qbind_gc_external_bytes(gc, -bytes); }
    global_State* gc;
    int64_t bytes;
};

}  // namespace

// The count comes from the 2D texture behind the handle, so handles that share one texture report
// the same bytes.
int64_t qbind_texture_bytes(const zor_texture& texture) { return zor_texture_held_bytes(texture.get_texture2d()); }

// The bytes are computed once and used both for the wrapper and for the add, so the later
// subtraction in the destructor matches. The object is pushed before the bytes are added and the
// collector is stepped. A large texture can therefore start a collection at once.
int qbind_push_texture(lua_State* L, const zor_texture& texture) {
    if (!texture.is_valid()) return qbind_push_nil(L);
    const int64_t bytes = qbind_texture_bytes(texture);
    qbind_push_object(L, new counted_texture(texture, qbind_global_state(L), bytes), &zor_qbind_texture_class);
    qbind_gc_external_bytes(qbind_global_state(L), bytes);
    qbind_gc_external_step(L);
    return 1;
}

zor_texture* qbind_to_texture(lua_State* L, int index) {
    return static_cast<zor_texture*>(qbind_get_object(L, index, &zor_qbind_texture_class));
}

bool qbind_texture_size_ok(double width, double height) {
    // Worked checks: 1.5 x 10 fails the floor test and 0 x 10 fails the first test. For 32768 x
    // 32768 the sides may pass the GL limit, but 32768 * 32768 * 4 = 4294967296 exceeds 2147483647
    // and is refused. 16384 x 16384 gives 1073741824 and passes.
    if (!(width >= 1.0) || !(height >= 1.0)) return false;  // NaN fails too
    if (width != std::floor(width) || height != std::floor(height)) return false;
    const double max_side = zor_glcapability::instance()->get_max_texture_size();
    if (max_side < 1.0 || width > max_side || height > max_side) return false;
    return width * height * 4.0 <= static_cast<double>(std::numeric_limits<int32_t>::max());
}

// ---------------------------------------------------------------- class hooks

static int key_size(lua_State* L, zor_qbind_userdata* u, const zorcstringref&) {
    zor_texture2d* t = texture_of(u);
    return t ? qbind_push_size(L, t->get_image_size()) : qbind_push_nil(L);
}

static int key_potsize(lua_State* L, zor_qbind_userdata* u, const zorcstringref&) {
    zor_texture2d* t = texture_of(u);
    return t ? qbind_push_size(L, t->get_texture_size()) : qbind_push_nil(L);
}

static int key_format(lua_State* L, zor_qbind_userdata* u, const zorcstringref&) {
    zor_texture2d* t = texture_of(u);
    return t ? qbind_push_sint(L, t->get_pixelformat()) : qbind_push_nil(L);
}

// The all-null entry ends the table. Each getter pushes nil once the object's texture is gone.
static const zor_qbind_key texture_keys[] = {
    {"size", key_size, nullptr, 0},
    {"potsize", key_potsize, nullptr, 0},
    {"format", key_format, nullptr, 0},
    {nullptr, nullptr, nullptr, 0},
};

// Two objects are equal when they wrap the same zor_texture2d, even through distinct handles.
// Objects without a texture are never equal, not even to themselves.
static int texture_eq(zor_qbind_userdata* a, zor_qbind_userdata* b) {
    zor_texture2d* ta = texture_of(a);
    return ta != nullptr && ta == texture_of(b);
}

// Keys the table does not list read nil.
static int texture_index(lua_State*, zor_qbind_userdata*, const zorcstringref&) { return 0; }

// In this file the class's objects are created only in qbind_push_texture, and always around a
// counted_texture, so the downcast matches. Deleting it returns the counted bytes. Clearing the
// pointer makes later hook calls read nil.
static void texture_gc(lua_State*, zor_qbind_userdata* u) {
    delete static_cast<counted_texture*>(handle_of(u));
    u->object = nullptr;
}

// A missing format name prints as empty. Sizes are truncated to int.
static int texture_tostring(lua_State* L, zor_qbind_userdata* u) {
    zor_texture2d* t = texture_of(u);
    if (!t) return qbind_push_cstr(L, "zor.texture {");
    const zor_size s = t->get_image_size(), p = t->get_texture_size();
    const zorcstring name = zor_texture_pixelformat_name(t->get_pixelformat());
    char text[256];
    std::snprintf(text, sizeof text, "zor.texture { size:(%d, %d), potsize:(%d, %d), format:%s",
                  static_cast<int>(s.w), static_cast<int>(s.h), static_cast<int>(p.w), static_cast<int>(p.h),
                  name.c_str() ? name.c_str() : "");
    return qbind_push_cstr(L, text);
}

// ---------------------------------------------------------------- functions

static int f_load(lua_State* L) {
    // A bufx is tried first, and then only a real string is taken as a path. Numbers are refused
    // rather than turned into text. On a failed decode the warning is given and qbind_push_texture
    // still runs; it pushes nil for the invalid handle.
    if (qbind_is_bufx(L, 1)) {
        zor_texture t = zor_texture::create_from_buffer(qbind_get_buffer(L, 1));
        if (!t.is_valid()) qbind_warn_refused(L, "texture.load", "the buffer does not decode as an image");
        return qbind_push_texture(L, t);
    }
    if (lua_type(L, 1) != LUA_TSTRING) {
        qbind_warn_refused(L, "texture.load", qbind_type_reason(L, 1, "a path or bufx"));
        return qbind_push_nil(L);
    }
    size_t n = 0;
    const char* path = lua_tolstring(L, 1, &n);
    // The length comes from lua_tolstring, so the whole Lua string, inner zero bytes included,
    // reaches the file loader.
    const zorcstringref ref(path, static_cast<int>(n));
    zor_texture t = zor_texture::create_from_file(ref);
    if (!t.is_valid()) qbind_warn_refused(L, "texture.load", qbind_file_reason(ref));
    return qbind_push_texture(L, t);
}

static int f_create(lua_State* L) {
    if (!qbind_is_size(L, 1)) return qbind_push_nil(L);
    zor_size size{};
    if (!qbind_to_size(L, 1, size) || !qbind_texture_size_ok(size.w, size.h)) return qbind_push_nil(L);
    zor_texture t = zor_texture::create_bitmap(size, zor_pixelformat_rgba8888);
    // A valid handle whose texture reports zero GL textures counts as a failure too.
    if (!t.is_valid() || t.get_texture2d()->get_texture_count() == 0) return qbind_push_nil(L);
    return qbind_push_texture(L, t);
}

// The rectangle in design units: none (the whole design area), a "zor.rect"
// or four numbers. x and y are read signed: a rectangle partly left of or
// above the design area is clipped to it.
static bool capture_rect(lua_State* L, double& x, double& y, double& w, double& h, const zor_size& design) {
    // The result is chosen by argument count: 0, 1 or 4. Any other count, or a wrong type, gives
    // false. The four numbers are truncated toward zero, so -2.7 becomes -2. A rect's fields are
    // taken as they are.
    const int n = lua_gettop(L);
    if (n == 0) {
        x = y = 0;
        w = design.w;
        h = design.h;
        return true;
    }
    if (n == 1) {
        if (!qbind_is_rect(L, 1)) return false;
        zor_rect r{};
        if (!qbind_to_rect(L, 1, r)) return false;
        x = r.x, y = r.y, w = r.width, h = r.height;
        return true;
    }
    if (n != 4) return false;
    for (int i = 1; i <= 4; ++i)
        if (lua_type(L, i) != LUA_TNUMBER) return false;
    x = std::trunc(lua_tonumber(L, 1));
    y = std::trunc(lua_tonumber(L, 2));
    w = std::trunc(lua_tonumber(L, 3));
    h = std::trunc(lua_tonumber(L, 4));
    return true;
}

// The frames are drawn by the render thread, so the copy is made there,
// right after the frame now being recorded is drawn: the texture holds that
// frame's pixels before any later frame can draw it.
static int f_screen_capture(lua_State* L) {
    // Worked example: design 800x600, window 1600x1200, rectangle (-10, 20, 100, 50). Clipping
    // gives x=0 and w=90. The scale is 2 on both axes, so px=0, pw=180 and ph=100. py = 1200 - 40
    // - 100 = 1060, because window rows are counted from the bottom. The texture is 90x50.
    zor_engine* engine = zor_engine::get_instance();
    if (!engine) return qbind_push_nil(L);
    const zor_size design = engine->get_logica_size();
    const zor_size window = engine->get_window_size();
    double x = 0, y = 0, w = 0, h = 0;
    if (!capture_rect(L, x, y, w, h, design)) return qbind_push_nil(L);
    // This is checked after the arguments but before the divisions in the scale computation, so a
    // zero design size never divides.
    if (!(design.w > 0) || !(design.h > 0) || !(window.w > 0) || !(window.h > 0)) return qbind_push_nil(L);
    // A rect argument is not truncated and may carry infinities or NaN, which would make the
    // clipping below meaningless.
    if (!std::isfinite(x) || !std::isfinite(y) || !std::isfinite(w) || !std::isfinite(h)) return qbind_push_nil(L);
    // Moving the left or top edge to 0 shrinks the size by the overhang. Then the far edges are
    // clamped to the design size.
    if (x < 0) w += x, x = 0;
    if (y < 0) h += y, y = 0;
    if (x + w > design.w) w = design.w - x;
    if (y + h > design.h) h = design.h - y;
    // A rectangle wholly outside the design area ends here with a width or height below 1.
    if (!(w >= 1) || !(h >= 1)) return qbind_push_nil(L);
    const double sx = window.w / design.w, sy = window.h / design.h;
    const int px = static_cast<int>(x * sx), pw = static_cast<int>(w * sx), ph = static_cast<int>(h * sy);
    const int py = static_cast<int>(window.h - y * sy - h * sy);
    // The window-pixel region must itself be a valid texture size, separately from the design-size
    // texture made below.
    if (pw < 1 || ph < 1 || !qbind_texture_size_ok(pw, ph)) return qbind_push_nil(L);
    zor_qbind* host = zor_qbind::of_state(L);
    zor_render_interface* render = host ? host->get_platform().render : nullptr;
    if (!render || !render->is_valid()) return qbind_push_nil(L);
    // The texture has the rectangle's design size, as the frame's pixels
    // are drawn over it scaled when the window's size differs.
    const int tw = static_cast<int>(w), th = static_cast<int>(h);
    // w and h are at least 1 here, so tw and th are whole sides of at least 1.
    if (!qbind_texture_size_ok(tw, th)) return qbind_push_nil(L);
    zor_texture t = zor_texture::create_bitmap(zor_size{static_cast<float>(tw), static_cast<float>(th), 0},
                                               zor_pixelformat_rgba8888);
    if (!t.is_valid() || t.get_texture2d()->get_texture_count() == 0) return qbind_push_nil(L);
    // The render thread's context must see the new texture.
    zor_gl_flush();
    // A non-zero answer is a failure. The new texture is then released with the local handle, and
    // nil is pushed.
    if (render->capture_into_texture(t.get_texture2d(), px, py, pw, ph) != 0) return qbind_push_nil(L);
    // The frame's pixels are what the blends composited: colour weighted by alpha.
    t.get_texture2d()->set_premultiplied(true);
    return qbind_push_texture(L, t);
}

// ---------------------------------------------------------------- module

static const luaL_Reg texture_functions[] = {
    {"load", f_load},
    {"create", f_create},
    {"screen_capture", f_screen_capture},
    {nullptr, nullptr},
};

// Each name is set as an integer field of the `texture` table.
static const struct {
    const char* name;
    int value;
} format_constants[] = {
    {"format_none", 0},           {"format_bgra8888", 1},        {"format_rgba8888", 2},
    {"format_argb4444", 3},       {"format_rgba5551", 4},        {"format_rgb888", 5},
    {"format_rgb565", 6},         {"format_a8", 7},              {"format_i8", 8},
    {"format_ai88", 9},           {"format_pvrtc1_2bpp_rgb", 10}, {"format_pvrtc1_2bpp_rgba", 11},
    {"format_pvrtc1_4bpp_rgb", 12}, {"format_pvrtc1_4bpp_rgba", 13}, {"format_etc1", 16},
    {"format_etca", 17},          {"format_dxt1", 18},           {"format_dxt3", 19},
    {"format_dxt5", 20},          {"format_atc_", 21},           {"format_atca", 22},
    {"format_atci", 23},
};

// The keys table serves size, potsize and format. texture_index answers every other read.
const zor_qbind_class zor_qbind_texture_class = {
    .name = "zor.texture",
    .eq = texture_eq,
    .index = texture_index,
    .gc = texture_gc,
    .tostring = texture_tostring,
    .keys = texture_keys,
};

// The class is registered before the library is built. The table with its format fields is popped
// by lua_setglobal, so the stack is left as found.
int qbind_open_texture(lua_State* L) {
    qbind_register_class(L, &zor_qbind_texture_class);

    qbind_new_library(L, texture_functions, 0);
    for (const auto& f : format_constants) qbind_set_field_sint(L, -1, f.name, f.value);
    lua_setglobal(L, "texture");
    return 0;
}
