// The page allocator under the image atlas: rectangles never overlap and
// stay inside the page, given-back room is taken again, and a page whose
// rectangles all went back is as new.
#include <gtest/gtest.h>

#include <vector>

#include "engine/graphics/zor_atlas_packer.h"

namespace {

bool overlap(const zor_atlas_rect& a, const zor_atlas_rect& b) {
    return a.x < b.x + b.w && b.x < a.x + a.w && a.y < b.y + b.h && b.y < a.y + a.h;
}

// Every rectangle inside the page and apart from every other.
::testing::AssertionResult sound(const zor_atlas_packer& p, const std::vector<zor_atlas_rect>& held) {
    for (size_t i = 0; i < held.size(); ++i) {
        const zor_atlas_rect& r = held[i];
        if (r.x < 0 || r.y < 0 || r.x + r.w > p.width() || r.y + r.h > p.height())
            return ::testing::AssertionFailure() << "rectangle " << i << " leaves the page";
        for (size_t k = i + 1; k < held.size(); ++k)
            if (overlap(r, held[k])) return ::testing::AssertionFailure() << "rectangles " << i << " and " << k;
    }
    return ::testing::AssertionSuccess();
}

TEST(AtlasPacker, RefusesWhatCannotFit) {
    zor_atlas_packer p(64, 32);
    zor_atlas_rect r;
    const struct {
        int w, h;
        bool fits;
    } cases[] = {{0, 4, false}, {4, 0, false}, {-3, 4, false}, {65, 4, false}, {4, 33, false},
                 {64, 32, true}, {1, 1, false}};  // the last: the page is full
    for (const auto& c : cases) EXPECT_EQ(p.allocate(c.w, c.h, r), c.fits) << c.w << " x " << c.h;
    EXPECT_EQ(p.count(), 1);
}

TEST(AtlasPacker, PacksShelvesAndNeverOverlaps) {
    zor_atlas_packer p(256, 256);
    std::vector<zor_atlas_rect> held;
    // Sizes as pictures come: padded sides plus a border, mixed.
    const int sides[][2] = {{34, 66}, {18, 18}, {66, 34}, {34, 34}, {10, 7}, {130, 18}, {34, 66}, {18, 16}};
    for (int round = 0; round < 40; ++round) {
        const int* s = sides[round % 8];
        zor_atlas_rect r;
        if (!p.allocate(s[0], s[1], r)) break;
        EXPECT_EQ(r.w, s[0]);
        EXPECT_EQ(r.h, s[1]);
        held.push_back(r);
    }
    EXPECT_GT(held.size(), 20u);
    EXPECT_EQ(p.count(), int(held.size()));
    EXPECT_TRUE(sound(p, held));
}

TEST(AtlasPacker, GivenBackRoomIsTakenAgainAndAnEmptyPageIsAsNew) {
    zor_atlas_packer p(128, 128);
    std::vector<zor_atlas_rect> held;
    zor_atlas_rect r;
    while (p.allocate(32, 32, r)) held.push_back(r);
    ASSERT_EQ(held.size(), 16u);
    // A hole in a full page: a rectangle of its size lands there, a larger one finds no room.
    const zor_atlas_rect hole = held[5];
    p.release(hole);
    held.erase(held.begin() + 5);
    EXPECT_FALSE(p.allocate(33, 32, r));
    ASSERT_TRUE(p.allocate(20, 30, r));
    EXPECT_EQ(r.x, hole.x);
    EXPECT_EQ(r.y, hole.y);
    held.push_back(r);
    // The rest of the hole still takes a narrow one.
    ASSERT_TRUE(p.allocate(12, 32, r));
    EXPECT_EQ(r.x, hole.x + 20);
    held.push_back(r);
    EXPECT_TRUE(sound(p, held));
    // Two neighbours given back make one gap as wide as both.
    p.release(held[0]);
    p.release(held[1]);
    ASSERT_TRUE(p.allocate(64, 32, r));
    EXPECT_EQ(r.x, 0);
    EXPECT_EQ(r.y, 0);
    held.erase(held.begin(), held.begin() + 2);
    held.push_back(r);
    EXPECT_TRUE(sound(p, held));
    for (const zor_atlas_rect& h : held) p.release(h);
    EXPECT_TRUE(p.empty());
    EXPECT_EQ(p.shelf_height(), 0);
    // The whole page again.
    EXPECT_TRUE(p.allocate(128, 128, r));
}

TEST(AtlasPacker, AnEmptiedShelfTakesOtherHeights) {
    zor_atlas_packer p(64, 100);
    zor_atlas_rect tall, low, a, b;
    ASSERT_TRUE(p.allocate(64, 40, tall));
    ASSERT_TRUE(p.allocate(64, 60, low));
    EXPECT_FALSE(p.allocate(10, 10, a));
    // The first shelf, emptied, is split for shorter rectangles.
    p.release(tall);
    ASSERT_TRUE(p.allocate(32, 10, a));
    ASSERT_TRUE(p.allocate(32, 12, b));
    EXPECT_EQ(a.y, 0);
    EXPECT_EQ(b.y, 10);
    EXPECT_TRUE(sound(p, {low, a, b}));
    // The bottom shelf, emptied, joins the empty rows above it and gives
    // them back to the page.
    p.release(low);
    EXPECT_EQ(p.shelf_height(), 22);
    ASSERT_TRUE(p.allocate(64, 78, low));
    EXPECT_EQ(low.y, 22);
    EXPECT_TRUE(sound(p, {low, a, b}));
}

// Random allocations and releases keep every rectangle apart.
TEST(AtlasPacker, ChurnKeepsRectanglesApart) {
    zor_atlas_packer p(512, 512);
    std::vector<zor_atlas_rect> held;
    uint32_t seed = 7;
    auto next = [&] {
        seed = seed * 1103515245u + 12345u;
        return (seed >> 16) & 0x7fff;
    };
    for (int step = 0; step < 3000; ++step) {
        if (!held.empty() && next() % 3 == 0) {
            const size_t k = next() % held.size();
            p.release(held[k]);
            held.erase(held.begin() + std::ptrdiff_t(k));
        } else {
            zor_atlas_rect r;
            const int w = 3 + int(next() % 70), h = 3 + int(next() % 70);
            if (p.allocate(w, h, r)) held.push_back(r);
        }
        ASSERT_EQ(p.count(), int(held.size()));
        if (step % 100 == 0) {
            ASSERT_TRUE(sound(p, held)) << step;
        }
    }
    EXPECT_TRUE(sound(p, held));
    for (const zor_atlas_rect& h : held) p.release(h);
    EXPECT_TRUE(p.empty());
    EXPECT_EQ(p.shelf_height(), 0);
}

}  // namespace
