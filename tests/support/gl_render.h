// A render interface for tests that draws for real: recording goes through
// the engine's recorder, and present() lets the harness's render thread take
// the committed frame, execute it against the view and read the pixels back.
#pragma once

#include "engine/graphics/zor_glrender_recorder.h"
#include "gl_harness.h"

namespace vtest {

class gl_render_interface : public zor_glrender_recorder {
public:
    explicit gl_render_interface(gl_harness& gl) : mgl(gl) {}
    ~gl_render_interface() override;

    int is_valid() override { return mgl.ok() ? 1 : 0; }
    zor_size get_size() override;
    int create_window() override { return mgl.ok() ? 1 : 0; }
    void stop() override;
    void resize(const zor_size&) override {}
    void create_framebuffer() override {}

    // Executes the committed frame on the render thread (nothing when none is
    // pending) and reads the view back; answers whether a frame was drawn.
    bool present();
    rgba pixel(int x, int y) const { return mgl.pixel(x, y); }
    int frames_presented() const { return mpresented; }

private:
    gl_harness& mgl;
    int mpresented = 0;
    bool mstopped = false;
};

}  // namespace vtest
