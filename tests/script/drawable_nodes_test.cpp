// Image, rectangle and line nodes from scripts: the create functions and
// their argument rules, the keys each class adds, "super", and a rectangle
// and a line made by a script drawn on Mesa and read back by pixels.
#include <gtest/gtest.h>

#include <vector>

#include "engine/core/zor_ref.h"
#include "engine/graphics/zor_camera.h"
#include "engine/graphics/zor_glprogram.h"
#include "engine/graphics/zor_texture.h"
#include "engine/scene/zor_drawable_scene.h"
#include "engine/scene/zor_drawable_shape.h"
#include "engine/scene/zor_drawable_texture.h"
#include "gl_harness.h"
#include "gl_render.h"
#include "lauxlib.h"
#include "lualib.h"
#include "scene_kit.h"
#include "script/qbind_drawable.h"
#include "script/qbind_geometry.h"
#include "script_kit.h"

namespace {

// A texture with no GL names: enough for a node to hold and retain.
class plain_texture : public zor_texture2d {
public:
    // A texture that creates nothing in GL; it gives only its class name and a pixel format of 0.
    const char* get_class_name() const override { return "plain_texture"; }
    int get_pixelformat() const override { return 0; }
};

// The one texture that every handle and node in a test refers to. SetUp makes it, and TearDown
// expects its count to end at 1, this holder alone.
zor_ref<plain_texture> g_texture;
// A collected "zor.texture" userdata frees the zor_texture that l_texture made around g_texture.
// Clearing the object keeps the pointer from being used again.
void texture_gc(lua_State*, zor_qbind_userdata* self) {
    delete static_cast<zor_texture*>(self->object);
    self->object = nullptr;
}

// Has only a name and a gc hook; create_texture takes userdata of this class as its texture.
const zor_qbind_class g_texture_class = {.name = "zor.texture", .gc = texture_gc};

// texture(): a "zor.texture" handle of the one test texture.
int l_texture(lua_State* L) { return qbind_push_object(L, new zor_texture(g_texture.get()), &g_texture_class); }

// texture_state(node) -> holds the test texture, texture references, quad valid
int l_texture_state(lua_State* L) {
    // dynamic_cast gives null for nodes that are not textures, so both booleans are false for
    // them, and the reference count is pushed either way. Scripts write (texture_state(n)) to keep
    // only the first value.
    auto* t = dynamic_cast<zor_drawable_texture*>(qbind_to_drawable(L, 1));
    lua_pushboolean(L, t && t->get_texture() == g_texture.get());
    lua_pushinteger(L, g_texture->get_ref_count());
    lua_pushboolean(L, t && t->is_quad_valid());
    return 3;
}

// line_width(node), classname(node)
int l_line_width(lua_State* L) {
    // -1 marks a value that is not a line node.
    auto* l = dynamic_cast<zor_drawable_line*>(qbind_to_drawable(L, 1));
    lua_pushnumber(L, l ? l->get_width() : -1);
    return 1;
}

// Answers "none" when the value has no userdata or no class.
int l_classname(lua_State* L) {
    zor_qbind_userdata* u = qbind_get_userdata(L, 1);
    lua_pushstring(L, u && u->klass ? u->klass->name : "none");
    return 1;
}

// check fails the chunk with the name, the value got and the value wanted; same_rect checks x, y,
// w and h one by one.
const char* const prelude = R"lua(
function check(name, got, want)
  assert(got == want, name .. ": got " .. tostring(got) .. ", want " .. tostring(want))
end
function same_rect(name, r, x, y, w, h)
  check(name .. " x", r.x, x) check(name .. " y", r.y, y) check(name .. " w", r.w, w) check(name .. " h", r.h, h)
end
)lua";

// Each test gets a new texture and a state with the register, geometry and drawable libraries
// open. The state also has texture, texture_state, line_width and classname as globals, and the
// prelude loaded.
class node_script : public ::testing::Test {
protected:
    void SetUp() override {
        // Made before the state opens, so texture() always wraps this test's texture.
        g_texture.reset(new plain_texture());
        L = qbind_open_state();
        ASSERT_NE(L, nullptr);
        luaL_openlibs(L);
        qbind_open_register(L);
        qbind_open_geometry(L);
        qbind_open_drawable(L);
        qbind_register_class(L, &g_texture_class);
        lua_register(L, "texture", l_texture);
        lua_register(L, "texture_state", l_texture_state);
        lua_register(L, "line_width", l_line_width);
        lua_register(L, "classname", l_classname);
        run(prelude);
    }
    void TearDown() override {
        // Closing the state first collects every handle and node it owns. Only after that can a
        // count of 1 show that nothing still holds the texture, and the root scene must then have
        // no children.
        qbind_close_state(L);
        EXPECT_EQ(g_texture->get_ref_count(), 1) << "a node or handle kept the texture";
        g_texture.reset();
        EXPECT_EQ(zor_drawable_scene::get_root_scene()->get_children_count(), 0);
    }
    // run_chunk returns "" when the chunk ran and the error text otherwise, which the expectation
    // then prints.
    void run(const char* chunk) { EXPECT_EQ(vtest::run_chunk(L, chunk), ""); }
    lua_State* L = nullptr;
};

// Arguments are passed with unpack up to table.maxn, so nils in the middle still reach
// create_texture. A string or table where a number or rect belongs gives no node, while a first
// argument that is not a texture still gives a node holding no texture. A source rect table with
// only x is refused, and the previous rect is kept.
TEST_F(node_script, image_create_arguments_and_keys) {
    run(R"lua(
local tex = texture()
-- arguments, whether a node comes back, and what it reads
local cases = {
  {"none", {}, true, 1, 1, false},
  {"texture only", {tex}, true, 1, 1, true},
  {"alpha through nils", {tex, nil, nil, 0.5}, true, 0.5, 1, true},
  {"all", {tex, {0, 0, 8, 8}, 3, 0.25, 0xff00ff00, 2, 3}, true, 0.25, 2, true},
  {"string source", {tex, "x"}, false},
  {"string integer", {tex, nil, "3"}, false},
  {"table alpha", {tex, nil, nil, {}}, false},
  {"string scale y", {tex, nil, nil, nil, nil, nil, "y"}, false},
  {"partial source", {tex, {x = 1}}, false},
  {"not a texture", {{}, {1, 2, 3, 4}}, true, 1, 1, false},
}
for _, c in ipairs(cases) do
  local n = drawable.create_texture(unpack(c[2], 1, table.maxn(c[2])))
  check(c[1] .. " made", n ~= nil, c[3])
  if n then
    check(c[1] .. " class", classname(n), "zor.drawable.texture")
    check(c[1] .. " alpha", n.alpha, c[4])
    check(c[1] .. " scale", n.scale_x, c[5])
    check(c[1] .. " texture", (texture_state(n)), c[6])
  end
end
local n = drawable.create_texture(tex, {x = 1, y = 2, w = 30, h = 40}, 0, 1, 0x80102030)
same_rect("srcrect", n.srcrect, 1, 2, 30, 40)
check("mixcolor", n.mixcolor, 0x80102030)
-- only a texture: the source rect starts all zero
local img = drawable.create_texture(tex)
same_rect("zero srcrect", img.srcrect, 0, 0, 0, 0)
img.srcrect = rect.create(0, 0, 16, 8)
local _, _, valid = texture_state(img)
check("quad after srcrect", valid, true)
same_rect("srcrect set", img.srcrect, 0, 0, 16, 8)
img.srcrect = {x = 5}
same_rect("refused srcrect", img.srcrect, 0, 0, 16, 8)
img.srcrect = {1, 1, 4, 4}
same_rect("array srcrect", img.srcrect, 1, 1, 4, 4)
check("super", type(img.super), "function")
img.super = 5
check("super read-only", type(img.super), "function")
img:super("hide")
check("super reaches node methods", img.visible, false)
img.custom = 7
check("custom property", img.custom, 7)
img.x = 12
check("node key", img.x, 12)
drawable.root():append_child(img)
check("in tree", img.parent, drawable.root())
img:destory()
)lua");
}

// The handle from texture() is collected first, so a count of 2 is g_texture plus the node. Once
// the node is collected the count returns to 1, which is checked before TearDown closes the state.
TEST_F(node_script, texture_released_with_the_node) {
    run(R"lua(
local n = drawable.create_texture(texture(), {0, 0, 4, 4})
collectgarbage("collect") collectgarbage("collect")
local _, refs = texture_state(n)
check("the node retains the texture", refs, 2)
n = nil
collectgarbage("collect") collectgarbage("collect")
)lua");
    EXPECT_EQ(g_texture->get_ref_count(), 1);
}

// The rect may be a keyed table, four numbers, an array of four or a rect value, followed by the
// border colour and then the fill colour. In the writes, a non-number for rect_x or a partial rect
// table keeps the old value, while a nil fill and a string border both become 0. The node's own x
// stays 0 because the rect is separate from the node position.
TEST_F(node_script, rectangle_create_arguments_and_keys) {
    run(R"lua(
local cases = {
  -- name, arguments, made, x, y, w, h, border, fill
  {"none", {}, true, 0, 0, 0, 0, 0, 0},
  {"table", {{x = 0, y = 0, w = 10, h = 20}, 0xffff0000, 0xff00ff00}, true, 0, 0, 10, 20, 0xffff0000, 0xff00ff00},
  {"positional", {0, 0, 10, 20, 0xffff0000, 0xff00ff00}, true, 0, 0, 10, 20, 0xffff0000, 0xff00ff00},
  {"array", {{1, 2, 3, 4}, 5}, true, 1, 2, 3, 4, 5, 0},
  {"rect value", {rect.create(1, 2, 3, 4), nil, 6}, true, 1, 2, 3, 4, 0, 6},
  {"table with only x", {{x = 1}}, false},
  {"non-numbers positional", {"a", true, 3, 4}, true, 0, 0, 3, 4, 0, 0},
  {"string colour", {0, 0, 1, 1, "red"}, false},
  {"table fill", {{1, 2, 3, 4}, 0, {}}, false},
}
for _, c in ipairs(cases) do
  local r = drawable.create_rectangle(unpack(c[2], 1, table.maxn(c[2])))
  check(c[1] .. " made", r ~= nil, c[3])
  if r then
    check(c[1] .. " class", classname(r), "zor.drawable.rectangle")
    same_rect(c[1], r.rect, c[4], c[5], c[6], c[7])
    check(c[1] .. " rect_w", r.rect_w, c[6])
    check(c[1] .. " border", r.border_color, c[8])
    check(c[1] .. " fill", r.fill_color, c[9])
    check(c[1] .. " at origin", r.x, 0)
  end
end
local r = drawable.create_rectangle(1, 2, 3, 4, 5, 6)
-- key, value written, then x, y, w, h, border, fill read back
local writes = {
  {"rect_w", 50, 1, 2, 50, 4, 5, 6},
  {"rect_x", "no", 1, 2, 50, 4, 5, 6},
  {"rect_x", 9, 9, 2, 50, 4, 5, 6},
  {"rect_y", -1, 9, -1, 50, 4, 5, 6},
  {"rect_h", 7, 9, -1, 50, 7, 5, 6},
  {"rect", {0, 0, 8, 8}, 0, 0, 8, 8, 5, 6},
  {"rect", {x = 3}, 0, 0, 8, 8, 5, 6},
  {"rect", rect.create(1, 1, 2, 2), 1, 1, 2, 2, 5, 6},
  {"fill_color", nil, 1, 1, 2, 2, 5, 0},
  {"fill_color", 0xff0000ff, 1, 1, 2, 2, 5, 0xff0000ff},
  {"border_color", 0x11223344, 1, 1, 2, 2, 0x11223344, 0xff0000ff},
  {"border_color", "x", 1, 1, 2, 2, 0, 0xff0000ff},
}
for i, w in ipairs(writes) do
  r[w[1]] = w[2]
  local name = "write " .. i .. " " .. w[1]
  same_rect(name, r.rect, w[3], w[4], w[5], w[6])
  check(name .. " rect_x", r.rect_x, w[3])
  check(name .. " rect_h", r.rect_h, w[6])
  check(name .. " border", r.border_color, w[7])
  check(name .. " fill", r.fill_color, w[8])
end
check("super", type(r.super), "function")
r.super = 1
check("super read-only", type(r.super), "function")
r:super("hide")
check("super reaches node methods", r.visible, false)
r.note = "kept"
check("custom", r.note, "kept")
)lua");
}

// Every call makes a line. Non-number arguments become 0 and numeric strings are converted, so "5"
// gives x1 = 5. Width is 1 with no arguments at all but 0 when only the width is left out.
// "piont1" moves point1 just as "point1" does. A point table with only x, a string or a two-item
// array is ignored, and a string for y1 becomes 0.
TEST_F(node_script, line_create_arguments_and_keys) {
    run(R"lua(
local cases = {
  -- name, arguments, x1, y1, x2, y2, colour, width
  {"none", {}, 0, 0, 0, 0, 0, 1},
  {"all", {1, 2, 3, 4, 0xff00ff00, 2}, 1, 2, 3, 4, 0xff00ff00, 2},
  {"no width", {1, 2, 3, 4, 0xffffffff}, 1, 2, 3, 4, 0xffffffff, 0},
  {"non-numbers", {"a", {}, 3, nil, true}, 0, 0, 3, 0, 0, 0},
  {"numeric strings", {"5", 6, 7, 8}, 5, 6, 7, 8, 0, 0},
}
for _, c in ipairs(cases) do
  local l = drawable.create_line(unpack(c[2], 1, table.maxn(c[2])))
  check(c[1] .. " class", classname(l), "zor.drawable.line")
  check(c[1] .. " x1", l.x1, c[3]) check(c[1] .. " y1", l.y1, c[4])
  check(c[1] .. " x2", l.x2, c[5]) check(c[1] .. " y2", l.y2, c[6])
  check(c[1] .. " colour", l.color, c[7])
  check(c[1] .. " width", line_width(l), c[8])
end
local l = drawable.create_line(1, 2, 3, 4, 0xff000000, 1)
local p = l.point1
check("point1 x", p.x, 1) check("point1 y", p.y, 2)
check("point2", l.point2.x .. "," .. l.point2.y, "3,4")
-- key, value, then x1, y1, x2, y2 read back
local writes = {
  {"piont1", spot.create(10, 20, 0), 10, 20, 3, 4},
  {"piont1", {x = 11, y = 21, z = 0}, 11, 21, 3, 4},
  {"piont1", {x = 1}, 11, 21, 3, 4},
  {"point1", {5, 6, 0}, 5, 6, 3, 4},
  {"point1", "no", 5, 6, 3, 4},
  {"point2", spot.create(30, 40, 0), 5, 6, 30, 40},
  {"point2", {1, 2}, 5, 6, 30, 40},
  {"x1", 7, 7, 6, 30, 40},
  {"y1", "z", 7, 0, 30, 40},
  {"x2", 8, 7, 0, 8, 40},
  {"y2", 9, 7, 0, 8, 9},
}
for i, w in ipairs(writes) do
  l[w[1]] = w[2]
  local name = "write " .. i .. " " .. w[1]
  check(name .. " x1", l.x1, w[3]) check(name .. " y1", l.y1, w[4])
  check(name .. " x2", l.x2, w[5]) check(name .. " y2", l.y2, w[6])
  check(name .. " point1", l.point1.x, w[3])
  check(name .. " point2", l.point2.y, w[6])
end
l.color = 0x80ffffff
check("color", l.color, 0x80ffffff)
l.color = nil
check("color nil", l.color, 0)
check("super", type(l.super), "function")
l.super = 2
check("super read-only", type(l.super), "function")
l:super("hide")
check("super reaches node methods", l.visible, false)
)lua");
}

// A rectangle and a line made and changed by a script, drawn on Mesa.
TEST(node_script_gl, script_made_shapes_on_mesa) {
    // The GL context is shared between tests. It is made current and the program selector is
    // created before any node draws; the selector is destroyed at the end.
    vtest::gl_harness& gl = vtest::shared_gl();
    ASSERT_TRUE(gl.ok()) << gl.error();
    gl.make_main_current();
    ASSERT_EQ(zor_glprogram_selector::create(), 0);
    lua_State* L = qbind_open_state();
    ASSERT_NE(L, nullptr);
    luaL_openlibs(L);
    qbind_open_register(L);
    qbind_open_geometry(L);
    qbind_open_drawable(L);
    // The rectangle ends with rect 0,0,40,30 at node 100,100, so its fill spans x 100 to 140 and y
    // 100 to 130. The line runs from 0,0 to 100,0 at node 100,300, covering x 100 to 200 on y 300.
    // The third line has alpha 0 and lies at y 400.
    const char* chunk = R"lua(
local r = drawable.create_rectangle({0, 0, 10, 10}, 0xffff0000, 0xff00ff00)
r.rect_w = 40
r.rect_h = 30
r.x, r.y = 100, 100
local l = drawable.create_line(0, 0, 10, 0, 0xffffffff, 1)
l.x2 = 100
l.x, l.y = 100, 300
local hidden = drawable.create_line(0, 0, 100, 0, 0x00ffffff, 1)
hidden.x, hidden.y = 100, 400
return r, l, hidden
)lua";
    ASSERT_EQ(luaL_loadstring(L, chunk), 0);
    // The three returned nodes stay at stack indices 1 to 3, so the state keeps them while they
    // are drawn.
    ASSERT_EQ(lua_pcall(L, 0, 3, 0), 0) << lua_tostring(L, -1);
    std::vector<zor_drawable_node*> nodes;
    for (int i = 1; i <= 3; ++i) nodes.push_back(qbind_to_drawable(L, i));
    for (zor_drawable_node* n : nodes) ASSERT_NE(n, nullptr);

    {
        // The screen matrix comes from the camera's projection and view for a 960 by 640 screen,
        // which the clip rect passed to draw also covers.
        zor_camera cam;
        cam.set_screen_size(960, 640);
        const zor_matrix4f screen(cam.get_projection_matrix(), cam.get_view_matrix());
        vtest::gl_render_interface render(gl);
        render.clear(zor_color4f(0, 0, 0, 0));
        // Each node is drawn straight through the renderer and is never added to the root.
        for (zor_drawable_node* n : nodes) {
            n->set_blend_mode(2);
            n->draw(&render, screen, zor_matrix4f_identity, zor_rect{0, 0, 0, 960, 640, 0},
                    zor_premultiply_color4f(0, 0, 0, 1), true, 1);
        }
        render.commit_frame();
        ASSERT_TRUE(render.present());
    }
    // A pixel passes only with the exact colour and full alpha.
    auto is = [](const vtest::rgba& p, uint8_t r, uint8_t g, uint8_t b) {
        return p.r == r && p.g == g && p.b == b && p.a == 255;
    };
    // x 130 lies inside the fill only because rect_w grew from 10 to 40, which puts the right edge
    // at node x 100 + 40 = 140.
    EXPECT_TRUE(is(gl.pixel(130, 120), 0, 255, 0)) << "fill widened by rect_w";
    EXPECT_EQ(gl.pixel(150, 115).a, 0) << "nothing beyond the rect";
    // x 180 lies on the line only because x2 went from 10 to 100, so the line spans 100 to 200; y
    // 305 is off a line of width 1.
    EXPECT_TRUE(is(gl.pixel(180, 300), 255, 255, 255)) << "line lengthened by x2";
    EXPECT_EQ(gl.pixel(180, 305).a, 0);
    EXPECT_EQ(gl.pixel(150, 400).a, 0) << "a line with alpha 0 is not drawn";

    // The state closes before the programs are destroyed.
    qbind_close_state(L);
    zor_glprogram_selector::destroy();
}

}  // namespace
