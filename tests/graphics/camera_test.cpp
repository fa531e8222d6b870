/*
 * Tests zor_camera's matrices and orientation. A screen size maps its rectangle onto the
 * normalised square with y growing downward, and a target size does so with y growing upward.
 * Sizes with a zero or negative side are refused and leave the matrices as they were. Rotations
 * about up and about the direction give the same result for angles that differ by whole turns.
 */
#include <gtest/gtest.h>

#include "engine/graphics/zor_camera.h"

namespace {

// Projects a logical point with projection x view and divides by w.
void project(zor_camera& cam, float x, float y, float& nx, float& ny) {
    const zor_matrix4f m(cam.get_projection_matrix(), cam.get_view_matrix());
    float out[4];
    // w is 1, so the point is a position; dividing x and y by the resulting w gives normalised
    // device coordinates.
    m.transform(x, y, 0, 1, out);
    nx = out[0] / out[3];
    ny = out[1] / out[3];
}

struct corner_case {
    bool screen;
    float w, h;
    float x, y;
    float expect_nx, expect_ny;
};

TEST(Camera, MapsTheLogicalRectOntoTheNormalisedSquare) {
    // In screen mode (0, 0) is the top-left, so it maps to (-1, 1). In target mode y is not
    // flipped: (32, 48) in 128 x 64 gives 32/128*2-1 = -0.5 and 48/64*2-1 = 0.5.
    const corner_case cases[] = {
        {true, 960, 640, 0, 0, -1, 1},      // screen: top-left
        {true, 960, 640, 960, 640, 1, -1},  // screen: bottom-right
        {true, 960, 640, 480, 320, 0, 0},
        {false, 128, 64, 0, 0, -1, -1},     // target: bottom-left
        {false, 128, 64, 128, 64, 1, 1},    // target: top-right
        {false, 128, 64, 32, 48, -0.5f, 0.5f},
    };
    for (const auto& c : cases) {
        // A fresh camera per case, so an earlier case's size cannot carry over.
        zor_camera cam;
        ASSERT_EQ(c.screen ? cam.set_screen_size(c.w, c.h) : cam.set_target_size(c.w, c.h), 0);
        float nx = 0, ny = 0;
        project(cam, c.x, c.y, nx, ny);
        EXPECT_NEAR(nx, c.expect_nx, 1e-4) << (c.screen ? "screen " : "target ") << c.x << "," << c.y;
        EXPECT_NEAR(ny, c.expect_ny, 1e-4) << (c.screen ? "screen " : "target ") << c.x << "," << c.y;
    }
}

TEST(Camera, ScreenSetUpLooksTowardPositiveZWithUpDown) {
    zor_camera cam;
    ASSERT_EQ(cam.set_screen_size(960, 640), 0);
    // The eye sits on negative z at a distance scaled from the height 640. It looks toward +z with
    // up along -y, which makes screen y grow downward.
    EXPECT_NEAR(cam.get_eye().z, -640 / 1.1547005f, 1e-3);
    EXPECT_NEAR(cam.get_direction().z, 1, 1e-5);
    EXPECT_NEAR(cam.get_up().y, -1, 1e-5);
}

TEST(Camera, RefusesEmptySizesAndKeepsItsMatrices) {
    zor_camera cam;
    // Both setters return -1 for a zero or negative side, and the camera keeps its identity
    // matrices.
    EXPECT_EQ(cam.set_screen_size(960, 0), -1);
    EXPECT_EQ(cam.set_target_size(-1, 10), -1);
    EXPECT_EQ(cam.get_projection_matrix(), zor_matrix4f::identity());
    EXPECT_EQ(cam.get_view_matrix(), zor_matrix4f::identity());
    ASSERT_EQ(cam.set_target_size(10, 10), 0);
    const zor_matrix4f before = cam.get_projection_matrix();
    // The zor_size overload refuses a zero width too, and keeps the projection from the last size
    // that succeeded.
    EXPECT_EQ(cam.set_screen_size(zor_size{0, 5, 0}), -1);
    EXPECT_EQ(cam.get_projection_matrix(), before);
}

TEST(Camera, RotationAnglesWrapAroundAFullTurn) {
    // Each pair differs by whole turns: 370 and 10, -90 and 270, 720.5 and 0.5.
    const float pairs[][2] = {{370, 10}, {-90, 270}, {720.5f, 0.5f}};
    for (const auto& p : pairs) {
        zor_camera a, b;
        a.rotate_about_up(p[0]);
        b.rotate_about_up(p[1]);
        EXPECT_NEAR(a.get_direction().x, b.get_direction().x, 1e-5) << p[0];
        EXPECT_NEAR(a.get_direction().z, b.get_direction().z, 1e-5) << p[0];
        // Each camera gets the second rotation on top of its first, so the up vectors are compared
        // after both turns.
        a.rotate_about_direction(p[0]);
        b.rotate_about_direction(p[1]);
        EXPECT_NEAR(a.get_up().x, b.get_up().x, 1e-5) << p[0];
        EXPECT_NEAR(a.get_up().y, b.get_up().y, 1e-5) << p[0];
        // side stays direction x up
        EXPECT_NEAR(a.get_side().x, b.get_side().x, 1e-5);
    }
}

}  // namespace
