// The render implementation headless: frames recorded on the main thread are
// executed and presented by the render thread into the view, read back by
// pixels.
#include <gtest/gtest.h>

#include <GLES2/gl2.h>

#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/app/zor_engine.h"
#include "engine/core/zor_math.h"
#include "engine/graphics/zor_glcommand_exchange.h"
#include "engine/graphics/zor_glprogram.h"
#include "platform/zor_settings.h"
#include "shell/zor_render_implement_ios.h"

namespace {

struct rgba {
    int r, g, b, a;
};

rgba at(const std::vector<uint8_t>& px, int w, int x, int y) {
    const uint8_t* p = px.data() + (size_t(y) * w + x) * 4;
    return rgba{p[0], p[1], p[2], p[3]};
}

zor_render_options small_view() {
    zor_render_options o;
    o.headless = true;
    o.width = 64;
    o.height = 48;
    return o;
}

TEST(RenderThread, PresentsCommittedFramesIntoTheView) {
    zor_render_implement_ios render(small_view());
    ASSERT_EQ(render.create_window(), 1) << render.error();
    EXPECT_EQ(render.is_valid(), 1);
    EXPECT_FLOAT_EQ(render.get_size().w, 64);

    render.request_capture();
    render.clear(zor_color4f{1.0f, 0.0f, 0.0f, 1.0f});
    render.commit_frame();
    std::vector<uint8_t> px;
    int w = 0, h = 0;
    ASSERT_TRUE(render.wait_capture(px, w, h, 60000));
    ASSERT_EQ(w, 64);
    ASSERT_EQ(h, 48);
    rgba c = at(px, w, 10, 10);
    EXPECT_EQ(c.r, 255);
    EXPECT_EQ(c.g, 0);
    EXPECT_EQ(render.presented_count(), 1);
    render.stop();
    EXPECT_EQ(render.is_valid(), 0);
}

// Commits back to back, faster than the thread draws: each waits for the
// take of the one before, so every frame is presented and the last is shown.
TEST(RenderThread, EveryCommittedFrameIsPresented) {
    zor_render_implement_ios render(small_view());
    ASSERT_EQ(render.create_window(), 1) << render.error();
    constexpr int frames = 60;
    for (int i = 0; i < frames; ++i) {
        render.clear(i == frames - 1 ? zor_color4f{0.0f, 1.0f, 0.0f, 1.0f} : zor_color4f{1.0f, 0.0f, 0.0f, 1.0f});
        render.commit_frame();
    }
    ASSERT_TRUE(render.wait_idle(60000));
    EXPECT_EQ(render.presented_count(), frames);
    EXPECT_FALSE(render.exchange().pacing_lapsed());
    // The view holds the last frame: an empty frame reads it back.
    render.request_capture();
    render.commit_frame();
    std::vector<uint8_t> px;
    int w = 0, h = 0;
    ASSERT_TRUE(render.wait_capture(px, w, h, 60000));
    EXPECT_EQ(at(px, w, 5, 5).g, 255);
    EXPECT_EQ(at(px, w, 5, 5).r, 0);
    ASSERT_TRUE(render.wait_idle(60000));
    EXPECT_EQ(render.presented_count(), frames + 1);
    render.stop();
    // Without a render thread commits do not wait.
    render.clear(zor_color4f{0.0f, 0.0f, 1.0f, 1.0f});
    render.commit_frame();
    render.clear(zor_color4f{0.0f, 0.0f, 1.0f, 1.0f});
    render.commit_frame();
    EXPECT_FALSE(render.exchange().pacing_lapsed());
    EXPECT_EQ(render.presented_count(), frames + 1);
}

TEST(RenderThread, OfTwoCommitsWhileHeldOnlyTheSecondIsPresented) {
    zor_render_implement_ios render(small_view());
    ASSERT_EQ(render.create_window(), 1) << render.error();
    // The thread waits for frames; the next one it takes is its last before the hold.
    render.clear(zor_color4f{0.0f, 0.0f, 1.0f, 1.0f});
    render.commit_frame();
    ASSERT_TRUE(render.wait_presented(1, 60000));
    render.hold();
    render.clear(zor_color4f{0.0f, 0.0f, 1.0f, 1.0f});
    render.commit_frame();
    ASSERT_TRUE(render.wait_held(60000));
    // Whether the hold came before or after that frame was taken, nothing runs now.
    const int64_t base = render.presented_count();

    render.clear(zor_color4f{1.0f, 0.0f, 0.0f, 1.0f});  // dropped
    render.commit_frame();
    render.clear(zor_color4f{0.0f, 1.0f, 0.0f, 1.0f});
    render.commit_frame();
    // The dropped frame came back as the recording list and was emptied.
    EXPECT_EQ(render.recording()->get_count(), 0);

    render.request_capture();
    render.release_hold();
    std::vector<uint8_t> px;
    int w = 0, h = 0;
    ASSERT_TRUE(render.wait_capture(px, w, h, 60000));
    rgba c = at(px, w, 5, 5);
    EXPECT_EQ(c.r, 0);
    EXPECT_EQ(c.g, 255);
    EXPECT_EQ(render.presented_count(), base + 1);
    // Nothing else waits: no further frame is presented.
    EXPECT_FALSE(render.wait_presented(base + 2, 100));
    render.stop();  // joins the thread
}

TEST(RenderThread, ResizeRebuildsTheViewAtTheNewSize) {
    zor_render_implement_ios render(small_view());
    ASSERT_EQ(render.create_window(), 1) << render.error();
    render.request_capture();
    render.clear(zor_color4f{0.0f, 0.0f, 1.0f, 1.0f});
    render.commit_frame();
    std::vector<uint8_t> px;
    int w = 0, h = 0;
    ASSERT_TRUE(render.wait_capture(px, w, h, 60000));
    EXPECT_EQ(w, 64);

    // The engine hears of the new size; the render thread rebuilds the view.
    zor_engine engine;
    render.set_engine(&engine);
    render.resize(zor_size{80, 60, 0});
    EXPECT_FLOAT_EQ(render.get_size().w, 80);
    render.request_capture();
    render.clear(zor_color4f{0.0f, 0.0f, 1.0f, 1.0f});
    render.commit_frame();
    ASSERT_TRUE(render.wait_capture(px, w, h, 60000));
    EXPECT_EQ(w, 80);
    EXPECT_EQ(h, 60);
    EXPECT_EQ(at(px, w, 79, 59).b, 255);
    EXPECT_EQ(at(px, w, 79, 59).a, 255);
    // A size that is not > 0 is ignored.
    render.resize(zor_size{0, 60, 0});
    EXPECT_FLOAT_EQ(render.get_size().w, 80);
    render.stop();
}

TEST(RenderThread, AWindowWhoseGlCannotStartIsFreed) {
    // Without a display the window cannot open; stop (and the destructor)
    // still free it although no render thread ever ran.
    const char* display = std::getenv("DISPLAY");
    const char* wayland = std::getenv("WAYLAND_DISPLAY");
    const std::string saved_display = display ? display : "", saved_wayland = wayland ? wayland : "";
    unsetenv("DISPLAY");
    unsetenv("WAYLAND_DISPLAY");
    zor_render_options o = small_view();
    o.headless = false;
    zor_render_implement_ios render(o);
    EXPECT_EQ(render.create_window(), 0);
    EXPECT_FALSE(render.error().empty());
    EXPECT_EQ(render.is_valid(), 0);
    render.stop();
    EXPECT_EQ(render.window(), nullptr);
    if (display) setenv("DISPLAY", saved_display.c_str(), 1);
    if (wayland) setenv("WAYLAND_DISPLAY", saved_wayland.c_str(), 1);
}

TEST(RenderThread, StopWithoutFramesJoins) {
    zor_render_implement_ios render(small_view());
    ASSERT_EQ(render.create_window(), 1) << render.error();
    render.stop();
    render.stop();  // a second stop does nothing
    EXPECT_EQ(render.presented_count(), 0);
}

// The render thread's execution settings: merging on, a flush every 2,048
// quads on Mesa's software rasterisers (none on a GPU) unless the options or
// the settings table (VANTREL_FLUSH_QUADS) say otherwise; a frame of ten
// fills is one draw call.
TEST(RenderThread, ChoosesItsFlushSettingAndMergesFills) {
    struct flush_case {
        int option;
        const char* env;
        int want;  // -1: by the renderer
    } cases[] = {{-1, nullptr, -1}, {-1, "512", 512}, {7, "512", 7}, {0, nullptr, 0}};
    for (const auto& k : cases) {
        zor_render_options o = small_view();
        o.flush_quads = k.option;
        o.apply(zor_settings::read([&k](const char* name) {
            return std::string(name) == "VANTREL_FLUSH_QUADS" && k.env ? k.env : "";
        }));
        zor_render_implement_ios render(o);
        ASSERT_EQ(render.create_window(), 1) << render.error();
        ASSERT_EQ(zor_glprogram_selector::create(), 0);  // the engine makes it at set-up
        const char* renderer = reinterpret_cast<const char*>(glGetString(GL_RENDERER));
        const bool software = renderer && (std::strstr(renderer, "llvmpipe") || std::strstr(renderer, "softpipe") ||
                                           std::strstr(renderer, "swrast"));
        zor_vertex quad[4] = {};
        quad[1].x = quad[2].x = 4;
        quad[2].y = quad[3].y = 4;
        uint16_t fan[4] = {0, 1, 2, 3};
        for (int i = 0; i < 10; ++i)
            render.fillrect(zor_matrix4f(), zor_matrix4f::make_translate(float(i) * 0.1f, 0, 0),
                            zor_blend_func::for_mode(0), zor_vertices(quad, 4), zor_vindices(fan, 4),
                            zor_color4f(1, 1, 1, 1));
        render.commit_frame();
        ASSERT_TRUE(render.wait_presented(1, 60000));
        const zor_glexecute_options chosen = render.execute_options();
        EXPECT_TRUE(chosen.batch);
        EXPECT_EQ(chosen.flush_quads, k.want >= 0 ? k.want : software ? 2048 : 0) << k.option;
        // A flush every 7 quads splits the ten into two calls.
        EXPECT_EQ(render.last_draw_calls(), chosen.flush_quads == 7 ? 2 : 1) << k.option;
        render.stop();
        zor_glprogram_selector::destroy();
    }
}

}  // namespace
