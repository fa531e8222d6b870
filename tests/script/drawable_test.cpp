// The drawable module from scripts: node keys, custom properties, method
// overrides, containers, the root object, modal drawables, listeners in
// capture/target/bubble order, node lifetime under the collector, and layout
// containers. Each case is a Lua chunk run on a state with the module open;
// the chunks use assert and report the failing case by name.
#include <gtest/gtest.h>

#include <string>

#include "engine/core/zor_event.h"
#include "engine/core/zor_ref.h"
#include "engine/scene/zor_drawable_scene.h"
#include "lauxlib.h"
#include "lualib.h"
#include "scene_kit.h"
#include "script/qbind_drawable.h"
#include "script_kit.h"

namespace {

// Each box gets this counter's address, and the cases read it through deleted(): the lifetime
// cases expect it to rise by one for each freed box. SetUp sets it back to zero, so counts start
// fresh in every case.
int g_deleted = 0;

// box(w, h, name): a leaf node that is hit inside its box, as a script object.
int l_box(lua_State* L) {
    // Width and height are the first two arguments and must be numbers; the name is optional and
    // defaults to "box". For example, box(5, 5, "kid1") makes a 5 by 5 node named kid1, and box(1,
    // 1) makes one named "box".
    auto* b = new vtest::box_node(luaL_optstring(L, 3, "box"), static_cast<float>(luaL_checknumber(L, 1)),
                                  static_cast<float>(luaL_checknumber(L, 2)), 0xffffffffu, nullptr, &g_deleted);
    // The new node goes straight to the binding, and the script object it pushes is the only
    // result. The last case in this file shows that this call gives the node back if the script
    // object cannot be made.
    return qbind_push_drawable(L, b, &zor_qbind_drawable_class);
}

// touch(type suffix, id, x, y) -> consumed: one touch through the root scene.
int l_touch(lua_State* L) {
    // The script passes only the last part of the type. For example, touch("ended", ...) builds
    // the type that the cases listen for as "zor.event.type.touch.ended".
    std::string type = std::string(zor_event_type_touch) + "." + luaL_checkstring(L, 1);
    auto* e = new zor_touch_event(type.c_str(), static_cast<int>(luaL_checknumber(L, 2)),
                                  static_cast<float>(luaL_checknumber(L, 3)), static_cast<float>(luaL_checknumber(L, 4)));
    // The hold keeps the event alive while the scene dispatches it and listeners see it.
    auto hold_e = zor_hold(e);
    // The root scene hit-tests the point and runs the listeners. A listener that calls
    // ev.consume() sets the flag read on the next line.
    zor_drawable_scene::get_root_scene()->on_event(e);
    // The flag must be read before the hold is dropped, because the event may be freed once its
    // last reference goes.
    bool consumed = e->is_consumed();
    hold_e.reset();
    lua_pushboolean(L, consumed);
    return 1;
}

// post(node, type suffix): queues a touch event for the node's listeners;
// flush() delivers the queue, as the scene does at the start of a frame.
int l_post(lua_State* L) {
    // The result is null when argument 1 is not a live node, for example a destroyed shell. In
    // that case the post does nothing.
    zor_drawable_node* node = qbind_to_drawable(L, 1);
    std::string type = std::string(zor_event_type_touch) + "." + luaL_checkstring(L, 2);
    // The node is both the target and the listener owner. The event's id is 1 and its point is (0,
    // 0), since only its type matters to the queued cases. Nothing reaches a listener until
    // flush() runs.
    if (node) zor_drawable_scene::get_root_scene()->push_event_record(node, node, new zor_touch_event(type.c_str(), 1, 0, 0));
    return 0;
}

int l_flush(lua_State*) {
    // Delivers every queued record. The queued-event case checks that records for a destroyed node
    // call nothing, and that a record holds its listener until it is delivered.
    zor_drawable_scene::get_root_scene()->flush_event_records();
    return 0;
}

// Lets a chunk compare the number of freed boxes against an expected count, such as 3 after a tree
// of three boxes is dropped.
int l_deleted(lua_State* L) {
    lua_pushinteger(L, g_deleted);
    return 1;
}

int l_modal_count(lua_State* L) {
    // Reports how many nodes the root scene has in its modal list. A node added twice still counts
    // once.
    lua_pushinteger(L, zor_drawable_scene::get_root_scene()->get_modal_count());
    return 1;
}

int l_consume(lua_State* L) {
    // Upvalue 1 is the event pointer that push_test_event captured. It points to a live event only
    // while the listener that received the table is running.
    static_cast<zor_event*>(lua_touserdata(L, lua_upvalueindex(1)))->set_consumed(true);
    return 0;
}

// Stands in for the input-events module: {type=, consume=function}, valid
// only during the listener call.
int push_test_event(lua_State* L, zor_event* e) {
    // Each listener gets a fresh table with room for two fields, type and consume. The rec helper
    // in the listener case reads ev.type and keeps its text after the last dot.
    lua_createtable(L, 0, 2);
    lua_pushstring(L, e->get_type().c_str());
    lua_setfield(L, -2, "type");
    lua_pushlightuserdata(L, e);
    // The event pointer becomes the closure's only upvalue, so ev.consume() marks this exact event
    // as consumed.
    lua_pushcclosure(L, l_consume, 1);
    lua_setfield(L, -2, "consume");
    return 1;
}

// full_gc collects twice so that objects finalized in the first cycle are reclaimed in the second.
// weak() makes a weak-keyed table, and count() counts its live keys, which shows whether the
// collector has freed a value. check() reports the case name together with the value it got and
// the value it wanted.
const char* const prelude = R"lua(
function full_gc() collectgarbage("collect"); collectgarbage("collect") end
function weak() return setmetatable({}, {__mode = "k"}) end
function count(t) local n = 0 for _ in pairs(t) do n = n + 1 end return n end
function check(name, got, want)
  assert(got == want, name .. ": got " .. tostring(got) .. ", want " .. tostring(want))
end
)lua";

class drawable_script : public ::testing::Test {
protected:
    // The drawable module is opened after the register module. The event pusher is installed
    // before any chunk runs, so every listener receives the table built by push_test_event.
    void SetUp() override {
        g_deleted = 0;
        L = qbind_open_state();
        ASSERT_NE(L, nullptr);
        luaL_openlibs(L);
        qbind_open_register(L);
        qbind_open_drawable(L);
        qbind_drawable_set_event_pusher(push_test_event);
        lua_register(L, "box", l_box);
        lua_register(L, "touch", l_touch);
        lua_register(L, "deleted", l_deleted);
        lua_register(L, "post", l_post);
        lua_register(L, "flush", l_flush);
        lua_register(L, "modal_count", l_modal_count);
        run(prelude);
    }
    // The state is closed before the pusher is cleared. The checks then require that closing the
    // state removes every child and modal the script added, and clears the root's user data.
    void TearDown() override {
        qbind_close_state(L);
        qbind_drawable_set_event_pusher(nullptr);
        zor_drawable_scene* scene = zor_drawable_scene::get_root_scene();
        EXPECT_EQ(scene->get_children_count(), 0) << "closing the state leaves nodes on the root";
        EXPECT_EQ(scene->get_modal_count(), 0);
        EXPECT_EQ(scene->get_user_data(), nullptr);
    }
    // run_chunk returns an empty string on success and the error text otherwise. A failed assert
    // therefore shows its message in the test output.
    void run(const char* chunk) { EXPECT_EQ(vtest::run_chunk(L, chunk), ""); }
    lua_State* L = nullptr;
};

// Each case is a triple: key, value written, value read back. A write that is rejected leaves the
// old value. For example, after z = 3, writing z = "text" still reads 3. Read-only keys such as
// width keep their own value: writing 99 still reads 0.
TEST_F(drawable_script, node_keys_read_and_write_by_table) {
    run(R"lua(
local c = drawable.create_container()
drawable.root():append_child(c)
local cases = {
  -- key, value written, value read back
  {"x", 5, 5}, {"y", -3, -3}, {"z", 3, 3}, {"z", "text", 3},
  {"alpha", 0.5, 0.5}, {"alpha", "no", 0.5},
  {"visible", false, false}, {"visible", 1, false},
  {"touch_enable", false, false}, {"touch_modals", true, true},
  {"blend_mode", 2, 2}, {"blend_mode", nil, 0},
  {"mixcolor", 0xff00ff00, 0xff00ff00}, {"border_color", 0x80112233, 0x80112233},
  {"border_visible", true, true},
  {"name", "hello", "hello"}, {"name", 12, "12"}, {"name", {}, "12"},
  {"scale_x", 2, 2}, {"scaleX", 3, 3}, {"scale_y", 4, 4}, {"scaleY", 5, 5}, {"scale_z", 6, 6},
  {"rotate_angle", 45, 45},
  {"width", 99, 0}, {"w", 99, 0}, {"height", 1, 0}, {"h", 1, 0},
  {"at_stage", false, true}, {"at_scene", false, true},
  {"children_count", 9, 0}, {"children_length", 9, 0}, {"scissor_enabled", true, false},
  {"scissor_mode", 1, 1}, {"scissor_mode", "x", 1},
  {"custom", 5, 5}, {"custom", nil, nil}, {"flag", true, true}, {"text", "a\0b", "a"},
  {"Custom", "s", "s"},
}
for i, case in ipairs(cases) do
  c[case[1]] = case[2]
  check("case " .. i .. " " .. case[1], c[case[1]], case[3])
end
-- a key with a write rule is never stored as a custom property
c.rotate = 30
check("rotate custom", c.rotate, 30)
check("rotate_angle real", c.rotate_angle, 45)
-- case-folded keys after the first letter, and only there
c.x = 7
check("globalx", c.globalx, 7)
check("globalX", c.globalX, 7)
check("GLOBALX", c.gLOBALX, 7)
check("Globalx", c.Globalx, nil)
check("global_x", c.global_x, 7)
check("parent", c.parent, drawable.root())
check("root", c.root, drawable.root())
check("super", c.super ~= nil, true)
local lone = drawable.create_container()
check("root of a lone node", lone.root, nil)
check("parent of a lone node", lone.parent, nil)
check("no node-level super", box(1, 1).super, nil)
)lua");
}

// The weak table shows that a table stored as a custom property stays reachable through the node
// alone. Setting the property to nil lets the collector free it.
TEST_F(drawable_script, script_values_live_while_the_node_holds_them) {
    run(R"lua(
local c = drawable.create_container()
local w = weak()
do local t = {} w[t] = true c.tbl = t end
full_gc()
check("table kept", count(w), 1)
check("same table", w[c.tbl], true)
c.tbl = nil
full_gc()
check("table released", count(w), 0)
)lua");
}

// Storing a function under a method name replaces the method for this node, and c:super(name, ...)
// runs the built-in one. The cases show that clearing the override with nil leaves it active
// (calls becomes 2), and that append_listener cannot be replaced.
TEST_F(drawable_script, method_overrides_and_super) {
    run(R"lua(
local c = drawable.create_container()
local calls = 0
c:hide()
c.show = function() calls = calls + 1 end
c:show()
check("override called", calls, 1)
check("still hidden", c.visible, false)
c:super("show")
check("super shows", c.visible, true)
c.show = nil
c:show()
check("override stays", calls, 2)
-- a read-only method name cannot be overridden
c.append_listener = function() end
check("append_listener kept", c:append_listener("t", function() end), true)
-- container method override, super still appends
local child = drawable.create_container()
c.append_child = function() end
c:append_child(child)
check("override appends nothing", c.children_count, 0)
c:super("append_child", child)
check("super appends", c.children_count, 1)
check("super of an unknown name", select("#", c:super("nothing_here")), 0)
)lua");
}

// get_child counts from 1, but swap_child takes numbers as they are. Trace: with children a, b, d,
// swap_child(1, 2) gives a, d, b. Swapping the nodes a and b then gives b, d, a. moveto_child(b,
// 4) then gives d, a, b, which the iterator reports as "1d,2a,3b".
TEST_F(drawable_script, container_child_operations) {
    run(R"lua(
local c = drawable.create_container()
local a, b, d = drawable.create_container(), drawable.create_container(), drawable.create_container()
a.name, b.name, d.name = "a", "b", "d"
c:append_child(a)
check("count", c.children_count, 1)
check("get 1", c:get_child(1), a)
check("index of child", c:indexof_child(a), 1)
check("index of stranger", c:indexof_child(b), -1)
check("index of number", c:indexof_child(5), 0)
check("contain", c:contain_child(a), true)
check("contain stranger", c:contain_child(b), false)
check("get out of range", c:get_child(4), nil)
check("get with text", c:get_child("x"), nil)
c:append_child(b)
c:append_child(d)
-- numbers are passed through unchanged: 1 and 2 are the second and third
check("swap numbers", c:swap_child(1, 2), true)
check("after swap 1", c:get_child(1).name, "a")
check("after swap 2", c:get_child(2).name, "d")
check("swap nodes", c:swap_child(a, b), true)
check("after node swap", c:get_child(1).name, "b")
check("swap nonsense", c:swap_child(a, "x"), false)
-- moving places the child in front of the child now at that position
check("moveto", c:moveto_child(b, 4), true)
check("after moveto", c:get_child(3).name, "b")
local seen = {}
c:children_iterator(function(self, pos, child)
  assert(self == c)
  seen[#seen + 1] = pos .. child.name
end)
check("iterated", table.concat(seen, ","), "1d,2a,3b")
c:remove_child(1)
check("removed by position", c:get_child(1).name, "a")
c:remove_child(b)
check("removed by node", c.children_count, 1)
c:remove_child(9)
check("remove out of range", c.children_count, 1)
local e = drawable.create_container()
e.name = "e"
c:insert_child(e, 1)
check("inserted first", c:get_child(1).name, "e")
c:set_child(2, b)
check("set second", c:get_child(2).name, "b")
c:clear_children()
check("cleared", c.children_count, 0)
local never = 0
c:children_iterator(function() never = never + 1 end)
check("empty iterator", never, 0)
-- a walk where the function removes children re-reads the count
c:append_child(a) c:append_child(b) c:append_child(d)
local visits = 0
c:children_iterator(function(self, pos) visits = visits + 1 self:remove_child(1) end)
check("shrinking walk", visits, 2)
-- errors inside the function do not stop the walk
c:clear_children() c:append_child(a) c:append_child(b)
visits = 0
c:children_iterator(function() visits = visits + 1 error("boom") end)
check("walk goes on after errors", visits, 2)
)lua");
}

// color_rgb_a keeps the low 24 bits and sets alpha from a fraction limited to between 0 and 1. For
// example, 0.5 gives 0x7f, 2 gives 0xff, and -1 gives 0x00. Any alpha bits already in the colour
// are dropped, so 0xab123456 with 0 gives 0x00123456.
TEST_F(drawable_script, texts_constants_and_colours) {
    run(R"lua(
local texts = {
  {drawable.create_container(), "zor.drawable.container {}"},
  {drawable.create_layout_container(), "zor.drawable.layout_container {}"},
  {drawable.root(), "drawable_root"},
  {box(1, 1), "zor.drawable {} "},
}
for i, t in ipairs(texts) do check("tostring " .. i, tostring(t[1]), t[2]) end
local colours = {
  {0x123456, 0.5, 0x7f123456}, {0x123456, 1, 0xff123456}, {0x123456, 2, 0xff123456},
  {0x123456, -1, 0x00123456}, {0xab123456, 0, 0x00123456},
}
for i, c in ipairs(colours) do check("colour " .. i, drawable.color_rgb_a(c[1], c[2]), c[3]) end
check("align", drawable.align_center_middle, 15)
check("flip", drawable.flip_both, 3)
check("blend", drawable.blend_mode_colors_dodge, 3)
check("event type", drawable.event_type_textbox_affirm, "zor.event.type.textbox.affirm")
check("root twice", rawequal(drawable.root(), drawable.root()), true)
)lua");
}

// The root stays alive even when only a weak table refers to it. Its global_border_visible flag is
// reset at the end so later cases start with the border off.
TEST_F(drawable_script, root_survives_collection_and_reads_its_keys) {
    run(R"lua(
local w = weak()
w[drawable.root()] = true
full_gc()
check("root kept", count(w), 1)
drawable.root().global_border_visible = true
check("border", drawable.root().global_border_visible, true)
drawable.root().global_border_visible = false
check("root super", drawable.root().super ~= nil, true)
)lua");
}

// The freed-box count is traced through the case. Three kids give 3. The dropped parent's "other"
// child gives 4. The released keep gives 5. destory gives 6. A second destory through the saved
// function leaves it at 6, because the shell does nothing.
TEST_F(drawable_script, tree_lifetime_under_the_collector) {
    run(R"lua(
-- a tree on the root keeps itself and its children
do
  local c = drawable.create_container()
  for i = 1, 3 do c:append_child(box(5, 5, "kid" .. i)) end
  drawable.root():append_child(c)
end
full_gc()
check("kept by the scene", deleted(), 0)
check("children still there", drawable.root():get_child(1):get_child(3).name, "kid3")
-- detached and dropped: everything goes, whatever the order
drawable.root():remove_child(1)
full_gc()
check("released", deleted(), 3)
-- a child the script still holds outlives its dropped parent
local keep
do
  local c = drawable.create_container()
  keep = box(5, 5, "kept")
  c:append_child(keep)
  c:append_child(box(5, 5, "other"))
end
full_gc()
check("other child released", deleted(), 4)
check("kept child has no parent", keep.parent, nil)
check("kept child readable", keep.name, "kept")
keep = nil
full_gc()
check("last released", deleted(), 5)
-- destory ends the ownership at once; the shell does nothing
local b = box(5, 5, "gone")
local show, destory = b.show, b.destory
local c = drawable.create_container()
c:append_child(b)
b:destory()
check("destroyed", deleted(), 6)
check("taken out of the parent", c.children_count, 0)
check("shell reads nil", b.x, nil)
show(b)
b.x = 3
destory(b)
check("double destroy", deleted(), 6)
check("index of a shell", c:indexof_child(b), 0)
)lua");
}

// A listener on the touched box's parent runs before the box's own listener when it is a capture
// listener, and after it otherwise. The capture flag must be a boolean or nil: 1 makes
// append_listener return false. The later steps check consuming, removal by type, removal during
// dispatch, and listeners that raise.
TEST_F(drawable_script, listeners_in_capture_target_and_bubble_order) {
    run(R"lua(
local log = {}
local function rec(tag)
  return function(node, target, ev) log[#log + 1] = tag .. ":" .. node.name .. ">" .. target.name .. ":" .. ev.type:match("[^.]+$") end
end
local a = drawable.create_container()
a.name = "A"
local b = box(50, 50, "B")
a:append_child(b)
drawable.root():append_child(a)
check("capture flag", a:append_listener("zor.event.type.touch.ended", rec("cap"), true), true)
a:append_listener("zor.event.type.touch.ended", rec("bub"))
b:append_listener("zor.event.type.touch.ended", rec("tgt"), nil)
check("bad capture", b:append_listener("zor.event.type.touch.ended", rec("bad"), 1), false)
check("number listener", b:append_listener("zor.event.type.touch.ended", 42), true)
touch("start", 1, 10, 10)
touch("ended", 1, 10, 10)
check("order", table.concat(log, " "), "cap:A>B:ended tgt:B>B:ended bub:A>B:ended")
-- a capture listener that consumes keeps the event from everything later
log = {}
a:append_listener("zor.event.type.touch.start", function(n, t, ev) log[#log + 1] = "eat" ev.consume() end, true)
b:append_listener("zor.event.type.touch.start", rec("never"))
check("consumed", touch("start", 1, 10, 10), true)
touch("ended", 1, 10, 10)
check("after consume", log[1], "eat")
check("target skipped", log[2]:sub(1, 3), "cap")
-- remove_listener takes every listener of the type, capture ones included
a:remove_listener("zor.event.type.touch.ended")
a:remove_listener(function() end)
log = {}
touch("start", 1, 10, 10)
touch("ended", 1, 10, 10)
check("only the target left", table.concat(log, " "), "eat tgt:B>B:ended")
-- removal during dispatch: B's listener clears A before A's bubble walk
a:append_listener("zor.event.type.touch.moved", rec("bub"))
b:append_listener("zor.event.type.touch.moved", function(n) a:remove_listener_all() n:remove_listener("zor.event.type.touch.moved") end)
b:append_listener("zor.event.type.touch.moved", rec("second"))
log = {}
touch("start", 2, 10, 10)
touch("moved", 2, 11, 11)
touch("moved", 2, 12, 12)
touch("ended", 2, 12, 12)
check("removed during dispatch", table.concat(log, " "), "eat second:B>B:moved tgt:B>B:ended")
-- a listener that raises does not stop the others
b:remove_listener("zor.event.type.touch.start")
b:append_listener("zor.event.type.touch.cancelled", function() error("boom") end)
b:append_listener("zor.event.type.touch.cancelled", rec("after"))
log = {}
touch("start", 3, 10, 10)
touch("cancelled", 3, 10, 10)
check("after an error", log[1], "after:B>B:cancelled")
drawable.root():remove_child(a)
)lua");
}

// A listener function stays reachable while its node holds it. remove_listener_all lets the
// collector free it, as the weak table shows.
TEST_F(drawable_script, listener_functions_live_with_their_proxies) {
    run(R"lua(
local n = drawable.create_container()
local w = weak()
do
  local f = function() end
  w[f] = true
  n:append_listener("zor.event.type.touch.start", f)
end
full_gc()
check("kept by the node", count(w), 1)
n:remove_listener_all()
full_gc()
check("released with the proxy", count(w), 0)
)lua");
}

// The box destroys itself in its own touch-start listener. The touch path still holds it until the
// touch ends, so deleted() reads 0 until then and 1 after. Its script values, though, are released
// by the next collection.
TEST_F(drawable_script, button_destroys_itself_in_its_touch_start_listener) {
    run(R"lua(
local w = weak()
local calls = 0
do
  local button = box(40, 40, "button")
  drawable.root():append_child(button)
  local f = function(node)
    calls = calls + 1
    node:destory()
  end
  w[f] = true
  button:append_listener("zor.event.type.touch.start", f)
  button:append_listener("zor.event.type.touch.ended", f)
  local payload = {}
  button.payload = payload
  w[payload] = true
end
touch("start", 1, 5, 5)
check("called once", calls, 1)
check("still held by the touch path", deleted(), 0)
check("out of the tree", drawable.root().children_count, 0)
full_gc()
check("script values released", count(w), 0)
touch("ended", 1, 5, 5)
check("no call after destruction", calls, 1)
check("freed when the touch ends", deleted(), 1)
)lua");
}

// Two records are queued for a node that is then destroyed, so flushing calls nothing. In the
// second half, the node's script object is collected while a record is still queued. The record
// keeps the function until delivery, so calls becomes 1, and only then is the function released.
TEST_F(drawable_script, queued_event_for_a_destroyed_node_calls_nothing) {
    run(R"lua(
local calls = 0
local w = weak()
do
  local n = drawable.create_container()
  local f = function() calls = calls + 1 end
  w[f] = true
  n:append_listener("zor.event.type.touch.ended", f)
  post(n, "ended")
  post(n, "ended")
  n:destory()
end
full_gc()
check("function released", count(w), 0)
flush()
check("no call after destruction", calls, 0)
-- the same with a node whose script object is collected
do
  local n = drawable.create_container()
  local f = function() calls = calls + 1 end
  w[f] = true
  n:append_listener("zor.event.type.touch.ended", f)
  post(n, "ended")
end
full_gc()
flush()
full_gc()
check("held by the queue until delivered", calls, 1)
check("released after delivery", count(w), 0)
)lua");
}

// Inside the listener, the parent and the box are both destroyed and a collection runs. The target
// argument still works: as a shell it reads x as nil. Only the box counts toward deleted(), so the
// count ends at 1.
TEST_F(drawable_script, owner_destroyed_and_collected_inside_a_callback) {
    run(R"lua(
local calls = 0
do
  local panel = drawable.create_container()
  local b = box(40, 40, "b")
  panel:append_child(b)
  drawable.root():append_child(panel)
  b:append_listener("zor.event.type.touch.start", function(node, target)
    calls = calls + 1
    drawable.root():remove_child(node.parent)
    node.parent:destory()
    node:destory()
    full_gc()
    -- the engine objects are still ours for the rest of the call
    check("target shell", target.x, nil)
  end)
end
touch("start", 1, 5, 5)
full_gc()
touch("ended", 1, 5, 5)
check("one call", calls, 1)
check("freed", deleted(), 1)
)lua");
}

// Without a modal, the top-most box takes the touch. While "under" is listed, only it receives
// touches. Adding a non-node (5) or the same node twice does not grow the list. A node leaves the
// list when it is destroyed or when its script object is collected.
TEST_F(drawable_script, modal_drawables_take_every_touch) {
    run(R"lua(
local log = {}
local under = box(50, 50, "under")
local top = box(50, 50, "top")
drawable.root():append_child(under)
drawable.root():append_child(top)
for _, n in ipairs({under, top}) do
  n:append_listener("zor.event.type.touch.start", function(node) log[#log + 1] = node.name end)
end
touch("start", 1, 5, 5) touch("ended", 1, 5, 5)
check("top-most first", log[1], "top")
drawable.append_modal_drawable(under)
drawable.append_modal_drawable(5)
check("listed once", modal_count(), 1)
log = {}
touch("start", 1, 5, 5) touch("ended", 1, 5, 5)
check("modal only", table.concat(log, ","), "under")
drawable.remove_modal_drawable(under)
drawable.remove_modal_drawable(under)
check("unlisted", modal_count(), 0)
log = {}
touch("start", 1, 5, 5) touch("ended", 1, 5, 5)
check("back to normal", log[1], "top")
-- a listed node that is destroyed leaves the list
drawable.append_modal_drawable(under)
drawable.append_modal_drawable(under)
under:destory()
check("destroyed leaves the list", modal_count(), 0)
-- and so does one whose script object is collected
do
  local lone = box(5, 5, "lone")
  drawable.append_modal_drawable(lone)
end
full_gc()
check("collected leaves the list", modal_count(), 0)
check("both freed", deleted(), 2)
)lua");
}

// Text arguments to the constructor are lowercased ("UP" reads "up"), but a write of "Blance" to
// mode is rejected and mode keeps "tightness". In the packed row, each step is the box width plus
// the interval: 10 + 8 = 18. Switching orientation to "up" moves that step to y.
TEST_F(drawable_script, layout_containers) {
    run(R"lua(
local lc = drawable.create_layout_container("UP", "Blance", {300, 40}, {5, 5, 5, 5}, 8)
check("orientation", lc.orientation, "up")
check("mode", lc.mode, "blance")
check("interval", lc.interval, 8)
local p = lc.padding
check("padding", p.l + p.t + p.r + p.b, 20)
check("sixth argument", drawable.create_layout_container("up", "blance", {300, 40}, {5, 5, 5, 5}, 8, 1).interval, 0)
check("bad size", drawable.create_layout_container("up", "blance", {300, "x"}), nil)
check("too few", drawable.create_layout_container("up", "blance"), nil)
check("nil size", drawable.create_layout_container("up", "blance", nil).orientation, "up")
check("bad interval", drawable.create_layout_container("up", "blance", nil, nil, "x"), nil)
check("unknown orientation", drawable.create_layout_container("sideways", "x", nil).orientation, "left")
local writes = {
  {"mode", "Blance", "blance", "tightness"}, {"mode", "blance", "blance", "blance"},
  {"orientation", "DOWN", "left", "down"}, {"orientation", "north", "down", "down"},
  {"interval", 3, 0, 3}, {"interval", "x", 3, 3},
}
local d = drawable.create_layout_container()
d.mode = "tightness"
d.orientation = "left"
d.interval = 0
for i, w in ipairs(writes) do
  d[w[1]] = w[2]
  check("write " .. i, d[w[1]], w[4])
end
d.padding = 5
d.padding = {1, 2}
local q = d.padding
check("padding partial", q.l .. "," .. q.t .. "," .. q.r .. "," .. q.b, "1,2,0,0")
-- children in a row, packed with the interval, then in a column
local row = drawable.create_layout_container("left", "tightness", {300, 40}, {5, 5, 5, 5}, 8)
for i = 1, 3 do row:append_child(box(10, 10, "r" .. i)) end
local x1, x2, x3 = row:get_child(1).x, row:get_child(2).x, row:get_child(3).x
check("row step 1", x2 - x1, 18)
check("row step 2", x3 - x2, 18)
check("row same y", row:get_child(1).y, row:get_child(3).y)
row.orientation = "up"
local y1, y2 = row:get_child(1).y, row:get_child(2).y
check("column step", math.abs(y2 - y1), 18)
check("column same x", row:get_child(1).x, row:get_child(2).x)
check("layout container methods", row:indexof_child(row:get_child(2)), 2)
)lua");
}

}  // namespace

// ---- a node whose script object cannot be made -----------------------------------------

namespace {

// Saved so that refusing_alloc can pass frees and shrinks to the state's own allocator, and so the
// test can put that allocator back afterwards.
lua_Alloc g_real_alloc = nullptr;
void* g_real_ud = nullptr;

// Refuses every allocation that grows a block; frees and shrinks go through.
void* refusing_alloc(void*, void* p, size_t old_size, size_t new_size) {
    // Returning null for any growth makes Lua raise a memory error at its next allocation. Frees
    // and shrinks still go through, so the state can release memory while it unwinds.
    if (new_size > old_size) return nullptr;
    return g_real_alloc(g_real_ud, p, old_size, new_size);
}

int push_new_box(lua_State* L) {
    // The node comes from the closure's upvalue, so no Lua value needs to be made before the push
    // is tried.
    auto* node = static_cast<zor_drawable_node*>(lua_touserdata(L, lua_upvalueindex(1)));
    return qbind_push_drawable(L, node, &zor_qbind_drawable_class);
}

}  // namespace

// The box and the closure are created while allocation still works. The stack is reserved before
// the allocator is swapped, so the failure must come from making the script object itself.
TEST(drawable_lifetime, node_freed_when_its_script_object_cannot_be_made) {
    lua_State* L = qbind_open_state();
    ASSERT_NE(L, nullptr);
    luaL_openlibs(L);
    qbind_open_register(L);
    qbind_open_drawable(L);
    int deleted = 0;
    auto* box = new vtest::box_node("box", 4, 4, 0xffffffffu, nullptr, &deleted);
    lua_pushlightuserdata(L, box);
    lua_pushcclosure(L, push_new_box, 1);
    ASSERT_TRUE(lua_checkstack(L, 16));
    g_real_alloc = lua_getallocf(L, &g_real_ud);
    lua_setallocf(L, refusing_alloc, nullptr);
    // Under the refusing allocator, qbind_push_drawable cannot finish, so the call ends with a
    // memory error.
    int status = lua_pcall(L, 0, 1, 0);
    // The real allocator is restored before the checks and before closing, so the state can be
    // torn down normally.
    lua_setallocf(L, g_real_alloc, g_real_ud);
    EXPECT_EQ(status, LUA_ERRMEM);
    // The node was never owned by a script object, yet it must still be freed exactly once, so
    // deleted reads 1.
    EXPECT_EQ(deleted, 1) << "the reference taken for the script object is given back";
    // Drops the error message that pcall left on the stack before the state is closed.
    lua_settop(L, 0);
    qbind_close_state(L);
}
