// Scene-graph helpers for tests: a plain leaf node that fills its box and
// logs its typed touch handlers, and a listener proxy that logs each call.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "engine/scene/zor_drawable_node.h"

namespace vtest {

typedef std::vector<std::string> event_log;

// The suffix of an engine event type ("start", "moved", "leave", ...).
std::string short_type(const zorcstringref& type);

// A leaf with bounds (0, 0, w, h): draws one fillrect of its colour (culled
// against the view rect, coloured by the transform it receives) and is hit
// inside its box. Its typed touch handlers append "<name>.on_<type>" to the
// log when one is set; its destructor counts into *deleted when set.
class box_node : public zor_drawable_node {
public:
    box_node(const char* name, float w, float h, uint32_t argb = 0xffffffffu, event_log* log = nullptr,
             int* deleted = nullptr);
    ~box_node() override;

    const char* get_class_name() const override { return "vtest_box"; }
    int get_type_id() const override { return zor_drawable_type_rectangle; }
    void on_bounds_changed() override;
    void draw(zor_render_interface* renderer, const zor_matrix4f& view, const zor_matrix4f& parent,
              const zor_rect& view_rect, const zor_premultiply_color4f& color, bool dirty, float alpha) override;
    void collect_hits(const zor_spot& point, const zor_matrix4f& parent_hit, bool dirty,
                      zor_list<zor_drawable_node*>& hits) override;

    void on_touch_start(zor_drawable_node* target, zor_event* event) override { typed("start", target, event); }
    void on_touch_moved(zor_drawable_node* target, zor_event* event) override { typed("moved", target, event); }
    void on_touch_ended(zor_drawable_node* target, zor_event* event) override { typed("ended", target, event); }
    void on_touch_leave(zor_drawable_node* target, zor_event* event) override { typed("leave", target, event); }
    void on_touch_enter(zor_drawable_node* target, zor_event* event) override { typed("enter", target, event); }
    void on_touch_cancelled(zor_drawable_node* target, zor_event* event) override {
        typed("cancelled", target, event);
    }

    void set_box(float w, float h);
    void set_color(uint32_t argb) { mcolor = argb; }
    // The colour transform and alpha of the last draw.
    zor_premultiply_color4f last_color;
    float last_alpha = -1;
    int draws = 0;

private:
    void typed(const char* what, zor_drawable_node* target, zor_event* event);
    uint32_t mcolor;
    event_log* mlog;
    int* mdeleted;
};

// Appends "<name>:<type>:<capture|bubble|target>" to the log on each call
// (target when the listening node is the event's target), then runs the
// action when one is set.
class log_proxy : public zor_drawable_event_proxy {
public:
    typedef std::function<void(zor_drawable_node* target, zor_event* event)> action;

    log_proxy(const std::string& name, zor_drawable_node* owner, const zorcstringref& type, bool capture,
              event_log* log, action act = nullptr);
    const char* get_class_name() const override { return "vtest_log_proxy"; }
    bool is_capture() const override { return mcapture; }
    zorcstring get_type() const override { return mtype; }
    zor_drawable_node* get_target() const override { return mowner; }
    void mark_callee() override {}
    void invoke_on_owner(zor_event* event) override { invoke(mowner, event); }
    void invoke(zor_drawable_node* target, zor_event* event) override;

private:
    std::string mname;
    zor_drawable_node* mowner;
    zorcstring mtype;
    bool mcapture;
    event_log* mlog;
    action maction;
};

// Adds a log_proxy listener to node; answers the proxy (held by the node).
log_proxy* listen(zor_drawable_node* node, const std::string& name, const zorcstringref& type, bool capture,
                  event_log* log, log_proxy::action act = nullptr);

}  // namespace vtest
