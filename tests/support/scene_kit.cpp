/*
 * Implements the test leaf node and the logging listener proxy. A box_node keeps its bounds at the
 * origin and draws one four-vertex fillrect from its ARGB colour and the colour transform it
 * receives, recording that transform, the effective alpha and a draw count. Its typed handlers and
 * every log_proxy call append lines to a shared event_log; the proxy then runs its optional
 * action.
 */
#include "scene_kit.h"

#include "engine/core/zor_list.h"
#include "engine/core/zor_render_interface.h"

namespace vtest {

std::string short_type(const zorcstringref& type) {
    // A null data pointer gives an empty string; otherwise the text is copied by length, so it
    // needs no terminating null.
    const std::string t(type.get_data() ? std::string(type.get_data(), size_t(type.get_length())) : "");
    const std::string prefix = "zor.event.type.touch.";
    // Only the touch prefix is cut: "zor.event.type.touch.moved" gives "moved", and any other type
    // comes back whole.
    return t.compare(0, prefix.size(), prefix) == 0 ? t.substr(prefix.size()) : t;
}

box_node::box_node(const char* name, float w, float h, uint32_t argb, event_log* log, int* deleted)
    : mcolor(argb), mlog(log), mdeleted(deleted) {
    set_name(name);
    set_box(w, h);
}

box_node::~box_node() {
    if (mdeleted) ++*mdeleted;
}

void box_node::set_box(float w, float h) {
    mbounds = zor_rect{0, 0, 0, w, h, 0};
    on_bounds_changed();
}

void box_node::on_bounds_changed() {
    if (store_frame(compute_frame(mbounds))) zor_drawable_node::on_bounds_changed();
}

void box_node::draw(zor_render_interface* renderer, const zor_matrix4f& view, const zor_matrix4f& parent,
                    const zor_rect& view_rect, const zor_premultiply_color4f& color, bool dirty, float alpha) {
    float effective;
    // When begin_draw answers false, nothing is drawn and the recorded colour, alpha and count
    // stay as they were.
    if (!begin_draw(parent, view_rect, dirty, alpha, &mbounds, effective)) return;
    const zor_premultiply_color4f c = compose_color(color, mmix_color);
    last_color = c;
    last_alpha = effective;
    ++draws;
    zor_vertex corners[4] = {};
    // The corners run (0,0), (w,0), (w,h), (0,h) and are drawn as a fan with the indices 0 to 3.
    corners[1].x = corners[2].x = mbounds.width;
    corners[2].y = corners[3].y = mbounds.height;
    uint16_t fan[4] = {0, 1, 2, 3};
    const zor_color4f own(float((mcolor >> 16) & 0xff) / 255.0f, float((mcolor >> 8) & 0xff) / 255.0f,
                          float(mcolor & 0xff) / 255.0f, float((mcolor >> 24) & 0xff) / 255.0f);
    // Own channels are scaled by the transform's alpha and then offset by its channels; 0x80ff0000
    // gives r 1, g 0, b 0 and own alpha of about 0.502, times the effective alpha.
    const zor_color4f out(own.r * c.a + c.r, own.g * c.a + c.g, own.b * c.a + c.b, own.a * effective);
    renderer->fillrect(view, mworld, blend_for_mode(mblend_mode), zor_vertices(corners, 4), zor_vindices(fan, 4), out);
    draw_border(renderer, view);
}

void box_node::collect_hits(const zor_spot& point, const zor_matrix4f& parent_hit, bool dirty,
                            zor_list<zor_drawable_node*>& hits) {
    // A dirty parent marks the hit matrix stale even when this node is skipped, so the matrix is
    // recomputed on the next test that reaches it.
    if (dirty) mhit_dirty = 1;
    if (!mvisible || !is_touch_enable()) return;
    if (mhit_dirty) {
        compute_hit_matrix(parent_hit);
        mhit_dirty = 0;
    }
    if (hit_test_point(point, mbounds)) hits.append(this);
}

void box_node::typed(const char* what, zor_drawable_node* target, zor_event*) {
    if (!mlog) return;
    std::string line = get_name().c_str();
    line += ".on_";
    line += what;
    // The target's name is added only when another node is the target, giving "a.on_start@b".
    if (target != this && target) {
        line += "@";
        line += target->get_name().c_str();
    }
    mlog->push_back(line);
}

log_proxy::log_proxy(const std::string& name, zor_drawable_node* owner, const zorcstringref& type, bool capture,
                     event_log* log, action act)
    : mname(name), mowner(owner), mtype(type), mcapture(capture), mlog(log), maction(std::move(act)) {}

void log_proxy::invoke(zor_drawable_node* target, zor_event* event) {
    if (mlog) {
        // A capture listener always logs capture; otherwise the phase is target when the owner is
        // the event's target, else bubble.
        const char* phase = mcapture ? "capture" : (target == mowner ? "target" : "bubble");
        mlog->push_back(mname + ":" + short_type(event->get_type()) + ":" + phase);
    }
    if (maction) maction(target, event);
}

log_proxy* listen(zor_drawable_node* node, const std::string& name, const zorcstringref& type, bool capture,
                  event_log* log, log_proxy::action act) {
    log_proxy* p = new log_proxy(name, node, type, capture, log, std::move(act));
    node->add_listener(zor_drawable_event_listener(p));
    return p;
}

}  // namespace vtest
