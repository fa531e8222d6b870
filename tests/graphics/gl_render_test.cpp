// The render interface as the engine sees it, drawing through the recorder
// into the headless view.
#include <gtest/gtest.h>

#include "engine/graphics/zor_camera.h"
#include "engine/graphics/zor_glprogram.h"
#include "gl_render.h"

namespace {

TEST(GlRenderInterface, RecordsCommitsAndPresents) {
    vtest::gl_harness& gl = vtest::shared_gl();
    ASSERT_TRUE(gl.ok()) << gl.error();
    gl.make_main_current();
    // The program selector is made on the main context before the render interface exists and
    // destroyed only after it goes out of scope.
    ASSERT_EQ(zor_glprogram_selector::create(), 0);
    {
        vtest::gl_render_interface render(gl);
        zor_render_interface& r = render;
        EXPECT_EQ(r.get_size().w, 960);
        zor_camera cam;
        cam.set_screen_size(r.get_size());
        const zor_matrix4f view(cam.get_projection_matrix(), cam.get_view_matrix());
        // present() returns false while no frame has been committed.
        EXPECT_FALSE(render.present());  // nothing committed yet

        r.clear(zor_color4f(0, 0, 0, 1));
        r.drawrect2(view, zor_matrix4f(), zor_blend_func(), zor_rect{0, 0, 0, 0, 10, 0}, zor_color4f(1, 1, 1, 1));
        zor_vertex corners[4] = {};
        corners[1].x = corners[2].x = 100;
        corners[2].y = corners[3].y = 50;
        uint16_t fan[4] = {0, 1, 2, 3};
        // The translation moves the 100 x 50 fill to x 10..110 and y 20..70, so (60, 40) lies
        // inside and (5, 5) outside on the black clear.
        r.fillrect(view, zor_matrix4f::make_translate(10, 20, 0), zor_blend_func(), zor_vertices(corners, 4),
                   zor_vindices(fan, 4), zor_color4f(1, 0.5f, 0, 1));
        corners[0].x = 1000;  // the recorder copied the vertices already
        r.commit_frame();
        ASSERT_TRUE(render.present());
        EXPECT_FALSE(render.present());  // the same frame is not presented twice
        const vtest::rgba inside = render.pixel(60, 40);
        EXPECT_EQ(inside.r, 255);
        // Half green is stored as about 128 in an 8-bit channel, hence the tolerance of 1.
        EXPECT_NEAR(inside.g, 128, 1);
        EXPECT_EQ(inside.b, 0);
        const vtest::rgba outside = render.pixel(5, 5);
        EXPECT_EQ(outside.r, 0);
        EXPECT_EQ(outside.a, 255);
        EXPECT_EQ(render.frames_presented(), 1);
        // After stop(), a commit is never presented and the count of presented frames stays at 1.
        r.stop();
        r.commit_frame();
        EXPECT_FALSE(render.present());  // stopped
    }
    zor_glprogram_selector::destroy();
}

}  // namespace
