/*
 * Executes recorded frames on the harness. present() gives the render thread one run_frame pass
 * that draws the command list into the view framebuffer, then reads the pixels back and counts the
 * frame.
 */
#include "gl_render.h"

namespace vtest {

gl_render_interface::~gl_render_interface() { stop(); }

zor_size gl_render_interface::get_size() {
    zor_size s;
    s.w = static_cast<float>(mgl.width());
    s.h = static_cast<float>(mgl.height());
    return s;
}

void gl_render_interface::stop() {
    // The mstopped guard makes stop() act once, so the destructor's call after an explicit stop()
    // does nothing.
    if (mstopped) return;
    mstopped = true;
    exchange().stop();
    if (mgl.ok()) mgl.on_render([] { zor_glcommand_exchange::finish_render_thread(); });
}

bool gl_render_interface::present() {
    if (!mgl.ok() || mstopped || exchange().pending_done()) return false;
    mgl.on_render([this] {
        exchange().run_frame([this](zor_glcommand_list& list) {
            list.execute(get_size(), mgl.framebuffer(), mgl.renderbuffer(), 0);
        });
    });
    mgl.read_view();
    ++mpresented;
    return true;
}

}  // namespace vtest
