#include "shell/zor_glviewer_ios.h"

#include <cmath>
#include <cstdio>

#include "engine/app/zor_engine.h"
#include "engine/core/zor_event.h"
#include "engine/core/zor_input_dispatcher.h"
#include "engine/core/zor_render_interface.h"
#include "engine/graphics/zor_render_state.h"
#include "shell/zor_launch.h"

namespace {

bool moved(const zor_spot& a, const zor_spot& b) {
    const float eps = 1.1920929e-7f;
    return !(std::fabs(a.x - b.x) < eps && std::fabs(a.y - b.y) < eps && std::fabs(a.z - b.z) < eps);
}

}  // namespace

zor_glviewer_ios::zor_glviewer_ios(zor_engine* engine, vh_window* window, const zor_size& stage, int orientation)
    : mengine(engine), mwindow(window), mstart_stage(stage), morientation(orientation) {}

void zor_glviewer_ios::post(const char* type, int id, float x, float y) {
    zor_touch_event e(type, id, x, y, 0.0f);
    mengine->send_touch_event(&e);
}

void zor_glviewer_ios::on_touch(const vh_event& e) {
    if (!mengine) return;
    zor_touches_manager* tm = &mtouches;
    // Window pixels to the view's (the letterboxed stage's), then to design
    // points: the same transform the render thread draws with.
    const zor_spot p = zor_render_window_to_logica(e.x * mscale - mview.x, e.y * mscale - mview.y);
    if (e.type == vh_event::touch_down) {
        // A key still live (its end was lost) is ended before it starts again.
        if (tm->find(e.key) != 0) {
            zor_spot last;
            tm->get_point(e.key, last);
            post(zor_event_type_touch_cancelled, tm->find(e.key), last.x, last.y);
            tm->remove(e.key);
        }
        const int id = e.key == vh_window::mouse_key ? tm->makeid_preferring(e.key, 1) : tm->makeid(e.key);
        tm->set_point(e.key, p);
        post(zor_event_type_touch_start, id, p.x, p.y);
        return;
    }
    const int id = tm->find(e.key);
    if (id == 0) return;  // not a touch that began in this view
    zor_spot last;
    tm->get_point(e.key, last);
    if (e.type == vh_event::touch_move) {
        if (!moved(last, p)) return;
        tm->set_point(e.key, p);
        post(zor_event_type_touch_moved, id, p.x, p.y);
    } else if (e.type == vh_event::touch_up) {
        if (moved(last, p)) {
            tm->set_point(e.key, p);
            post(zor_event_type_touch_moved, id, p.x, p.y);
        }
        post(zor_event_type_touch_ended, id, p.x, p.y);
        tm->remove(e.key);
    }
}

void zor_glviewer_ios::cancel_all_touches() {
    zor_touches_manager* tm = &mtouches;
    for (uint64_t key : tm->live_keys()) {
        zor_spot last;
        tm->get_point(key, last);
        if (mengine) post(zor_event_type_touch_cancelled, tm->find(key), last.x, last.y);
        tm->remove(key);
    }
}

void zor_glviewer_ios::on_text(const vh_event& e) {
    zor_input_dispatcher* input = zor_input_dispatcher::get_instance();
    switch (e.type) {
    case vh_event::text_input:
        // Committed text includes what the input method showed as marked.
        mmarked.clear();
        if (!e.text.empty()) input->insert_text(zorcstringref(e.text.c_str(), static_cast<int>(e.text.size())));
        break;
    case vh_event::text_editing:
        mmarked = e.text;
        break;
    case vh_event::backspace:
        input->delete_backward();
        break;
    case vh_event::enter:
        input->insert_text(zorcstringref("\n"));
        break;
    default:
        break;
    }
}

void zor_glviewer_ios::layout(int width, int height, zor_render_interface* render) {
    if (width <= 0 || height <= 0) return;
    // The stage keeps its aspect: the view is the largest rectangle of the
    // stage's shape in the window, centred, and the engine draws into it.
    const zor_size stage = mengine ? mengine->get_logica_size() : zor_size{};
    mwidth = width;
    mheight = height;
    mlaid_stage = stage;
    mview = zor_letterbox(int(std::lround(width * mscale)), int(std::lround(height * mscale)), stage);
    const zor_size size{float(mview.w), float(mview.h), 0.0f};
    std::fprintf(stderr, "UIView Size Changed :%f, %f\n", size.w, size.h);
    if (mengine) mengine->set_window_size(size);
    if (render) render->resize(size);
    // A desktop window has no device to turn: its shape is its orientation.
    // A square window keeps the last one. The game is told only of a turn to
    // an orientation it allows, and stays in the one it was told last
    // otherwise: a landscape-only game hears nothing when the window turns
    // portrait and back.
    if (!mengine) return;
    auto allows = [this](int bit) { return mengine->is_orientation_supported(bit) != 0; };
    int shape = morientation;
    if (width > height) shape = allows(4) || !allows(8) ? 4 : 8;
    else if (height > width) shape = allows(1) || !allows(2) ? 1 : 2;
    if (shape == morientation || !allows(shape)) return;
    morientation = shape;
    mengine->on_orientation_changed(shape);
}

void zor_glviewer_ios::follow_stage(zor_render_interface* render, int surface_w, int surface_h) {
    if (!mengine) return;
    const zor_size stage = mengine->get_logica_size();
    if (stage.w == mlaid_stage.w && stage.h == mlaid_stage.h) return;
    // Before the first layout the window already shows the stage it was made for.
    if (mwidth == 0 && stage.w == mstart_stage.w && stage.h == mstart_stage.h) {
        mlaid_stage = stage;
        return;
    }
    int w = mwidth, h = mheight;
    if ((w <= 0 || h <= 0) && mwindow) mwindow->size(w, h);
    if (w <= 0 || h <= 0) w = surface_w, h = surface_h;
    if (w <= 0 || h <= 0) return;
    layout(w, h, render);
}

zor_keyboard_shift zor_compute_keyboard_shift(float view_h, float rect_y, float rect_h, float design_h,
                                              float keyboard_h) {
    zor_keyboard_shift k;
    if (!(design_h > 0.0f)) return k;
    const float top = view_h * rect_y / design_h;
    const float box = view_h * rect_h / design_h;
    k.room = view_h - top - box;
    if (k.room < keyboard_h) k.shift = keyboard_h - k.room;
    k.notice = keyboard_h - k.room > 0 ? keyboard_h - k.room : k.room;
    return k;
}

bool zor_glviewer_ios::show_keyboard() {
    if (mwindow) mwindow->start_text_input();
    zor_input_dispatcher* input = zor_input_dispatcher::get_instance();
    const zor_rect r = input->get_target_rect();
    const zor_size design = zor_render_get_logica_size();
    const zor_size window = zor_render_get_window_size();
    const zor_keyboard_shift k = zor_compute_keyboard_shift(window.h, r.y, r.height, design.h, mkeyboard_height);
    mview_shift = k.shift;
    mkeyboard_visible = true;
    input->on_keyboard_shown(k.notice, mkeyboard_height, window.h * r.height);
    update_text_input_rect();
    return true;
}

void zor_glviewer_ios::update_text_input_rect() {
    if (!mwindow || !mkeyboard_visible) return;
    const zor_rect c = zor_input_dispatcher::get_instance()->get_caret_rect();
    const zor_size design = zor_render_get_logica_size();
    const zor_size window = zor_render_get_window_size();
    if (!(design.w > 0 && design.h > 0) || mscale <= 0) return;
    // Design units to window points (the view's unit), below the caret.
    const float sx = window.w / design.w / mscale, sy = window.h / design.h / mscale;
    mwindow->set_text_input_rect(int(c.x * sx), int(c.y * sy - mview_shift / mscale), int(c.width * sx) + 1,
                                 int(c.height * sy) + 1);
}

bool zor_glviewer_ios::hide_keyboard() {
    if (!mkeyboard_visible) return false;
    mkeyboard_visible = false;
    mview_shift = 0;
    zor_input_dispatcher* input = zor_input_dispatcher::get_instance();
    if (!mmarked.empty()) {
        const std::string text = mmarked;
        mmarked.clear();
        input->insert_text(zorcstringref(text.c_str(), static_cast<int>(text.size())));
    }
    if (mwindow) mwindow->stop_text_input();
    input->on_keyboard_hidden(0.0f, 0.0f);
    return true;
}

int zor_glviewer_ios::networktype() {
    int type = 0;
    zor_system_interface* sys = mengine ? mengine->get_platform_table().system : nullptr;
    if (sys) sys->get_network_type(type);
    return type;
}
