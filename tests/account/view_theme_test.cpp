// The account views' theme and resources: the theme values, images from the
// bundle at scale 2 and the factories built on them, the screen sizes and
// the tool bar's edge test and vertical measure per orientation, and the
// orientation controllers reading the game's properties.
#include <gtest/gtest.h>

#include <ostream>

#include "platform/zor_service_settings.h"
#include "services/acctkit/ui/orientation_view_controllers.h"
#include "services/acctkit/ui/view_const.h"
#include "services/acctkit/ui/view_util.h"
#include "services/acctkit/ui/zui_driver.h"
#include "testkit.h"

namespace {

// Fixture directory with the property files the orientation controller tests read, and a resource
// path with no bundle in it for the missing-bundle test.
const std::string k_fixtures = vtest::source_dir() + "/tests/account/fixtures/";

class ViewUtil : public ::testing::Test {
protected:
    // Each test starts from the real resource directory, so a test that points view_util
    // elsewhere, as AMissingBundleStaysMissingAndGivesNoLogo does, leaves nothing behind for the
    // next one.
    void SetUp() override { view_util::set_resource_path(vtest::source_dir() + "/resource"); }
    // Member so the 320 by 480 screen exists for the whole test body, including the header and
    // button factories.
    zui_driver d{zui_size(320, 480)};
};

// Exact float equality: the theme hands back fixed constants. The selected button colour and the
// default tab font colour differ only in red, 0.156 against 0.157, so they are separate values.
TEST(ViewConst, ThemeValues) {
    EXPECT_EQ(view_const::width_view(), 294.0f);
    EXPECT_EQ(view_const::border_width(), 1.0f);
    EXPECT_EQ(view_const::corner_radius(), 14.0f);
    EXPECT_EQ(view_const::corner_radius_button(), 6.0f);
    EXPECT_EQ(view_const::corner_radius_view_input(), 4.0f);
    EXPECT_EQ(view_const::background_color_button_select(), zui_color(0.156f, 0.541f, 0.67f, 1));
    EXPECT_EQ(view_const::font_color_tab_default(), zui_color(0.157f, 0.541f, 0.67f, 1));
    EXPECT_EQ(view_const::border_color_view_input(), zui_color(0.8f, 0.8f, 0.8f, 1));
    EXPECT_EQ(view_const::font_input_default().size, 16);
    // Made once: the same objects on every call.
    EXPECT_EQ(&view_const::background_color(), &view_const::background_color());
    // Distinct accessors give distinct objects, so each accessor caches its own font rather than
    // sharing one.
    EXPECT_NE(&view_const::font_button_default(), &view_const::font_label_name());
}

TEST_F(ViewUtil, ImagesAreScaleTwoAndFactoriesSizeFromThem) {
    ASSERT_FALSE(view_util::myBundle().empty());
    zui_image_ref icon = view_util::imageByName("tool_bar_icon", "png");
    ASSERT_TRUE(icon);
    // The file holds 92 pixels across and reports 46 points, since images load at scale 2 and 92 /
    // 2 = 46.
    EXPECT_EQ(icon->pixel_width(), 92);
    EXPECT_EQ(icon->size(), zui_size(46, 46));
    auto view = view_util::imageViewByName("tool_bar_icon", "png");
    ASSERT_TRUE(view);
    // The image view takes its frame from the image's point size, placed at the origin.
    EXPECT_EQ(view->frame(), zui_rect(0, 0, 46, 46));
    auto b = view_util::buttonCall();
    EXPECT_NEAR(b->frame().w, 48, 1e-9);  // 1.2 x 40
    EXPECT_TRUE(b->current_image());
    EXPECT_TRUE(b->background_color().is_clear());
    // Missing images and names that leave the bundle give nothing.
    EXPECT_EQ(view_util::imageByName("no_such", "png"), nullptr);
    // A name that climbs out of the bundle and back in is refused, even though it would reach an
    // image inside it.
    EXPECT_EQ(view_util::imageByName("../acctkit_resources.bundle/back", "png"), nullptr);
    EXPECT_EQ(view_util::imageViewByName("no_such", "png"), nullptr);
    // A missing image still yields a button, so the next lines dereference it without a null
    // check; it comes back with a zero frame and no image.
    auto empty = view_util::buttonWithImage("no_such", "png");
    EXPECT_EQ(empty->frame(), zui_rect(0, 0, 0, 0));
    EXPECT_EQ(empty->current_image(), nullptr);
}

TEST_F(ViewUtil, HeaderIsSquareAtTheTopWithTheLogoCentred) {
    zui_view_ref header = view_util::tessaryIcon(294);
    // The header keeps the width passed in and the theme's corner radius of 14.
    EXPECT_EQ(header->frame(), zui_rect(0, 0, 294, 43));
    EXPECT_EQ(header->corner_radius(), 14);
    ASSERT_EQ(header->subviews().size(), 2u);
    // The first subview is a 20-point strip across the top in the tab font colour.
    EXPECT_EQ(header->subviews()[0]->frame(), zui_rect(0, 0, 294, 20));
    EXPECT_EQ(header->subviews()[0]->background_color(), zui_color(0.157f, 0.541f, 0.67f, 1));
    // The logo is centred in the header: 294 / 2 = 147 across, 43 / 2 = 21.5 down.
    EXPECT_EQ(header->subviews()[1]->center(), zui_point(147, 21.5));
}

TEST_F(ViewUtil, AMissingBundleStaysMissingAndGivesNoLogo) {
    view_util::set_resource_path(k_fixtures);
    // Pointing the resource path at the fixtures, which hold no bundle, makes myBundle empty.
    EXPECT_TRUE(view_util::myBundle().empty());
    EXPECT_EQ(view_util::imageByName("back", "png"), nullptr);
    // Without a bundle the header is still built, with the top strip only and no logo.
    EXPECT_EQ(view_util::tessaryIcon(100)->subviews().size(), 1u);
}

// ---------------------------------------------------------------- screen sizes

struct size_case {
    zui_size screen;
    zui_orientation o;
    zui_size default_size, current_size;
};

// Gives each parameter a readable name in failure output, as the screen size and the orientation's
// number.
void PrintTo(const size_case& c, std::ostream* os) {
    *os << c.screen.w << "x" << c.screen.h << " orientation " << int(c.o);
}

class ScreenSizes : public ::testing::TestWithParam<size_case> {};

TEST_P(ScreenSizes, PerOrientation) {
    const size_case& c = GetParam();
    zui_driver d(c.screen);
    d.screen().set_orientation(c.o);
    // The default size is always portrait shaped, short side as width; the current size puts the
    // long side across in landscape. A 480 by 320 screen in landscape_left gives 320 by 480 and
    // 480 by 320; a square screen gives the same size for every orientation, unknown included.
    EXPECT_EQ(view_util::screenDefaultSize(), c.default_size);
    EXPECT_EQ(view_util::screenCurrentSize(), c.current_size);
}

INSTANTIATE_TEST_SUITE_P(
    Table, ScreenSizes,
    ::testing::Values(size_case{{320, 480}, zui_orientation::portrait, {320, 480}, {320, 480}},
                      size_case{{320, 480}, zui_orientation::portrait_upside_down, {320, 480}, {320, 480}},
                      size_case{{320, 480}, zui_orientation::landscape_right, {320, 480}, {480, 320}},
                      size_case{{480, 320}, zui_orientation::landscape_left, {320, 480}, {480, 320}},
                      size_case{{768, 1024}, zui_orientation::landscape_left, {768, 1024}, {1024, 768}},
                      size_case{{500, 500}, zui_orientation::portrait, {500, 500}, {500, 500}},
                      size_case{{500, 500}, zui_orientation::landscape_right, {500, 500}, {500, 500}},
                      size_case{{500, 500}, zui_orientation::unknown, {500, 500}, {500, 500}}));

// ---------------------------------------------------------------- edge test and vertical position

struct edge_case {
    const char* name;
    zui_rect frame;
    zui_orientation o;
    bool left;
};

void PrintTo(const edge_case& c, std::ostream* os) { *os << c.name; }

class EdgeTest : public ::testing::TestWithParam<edge_case> {};

TEST_P(EdgeTest, NearerTheUsersLeftEdge) {
    zui_driver d(zui_size(320, 480));
    // The name is streamed as well, so a failing row can be found in the table.
    EXPECT_EQ(view_util::isAlignmentLeft(GetParam().frame, GetParam().o), GetParam().left) << GetParam().name;
}

// The 46-point icon at the portrait left edge, 90 from the top, and the same
// icon at the right edge near the bottom; (137, 217) is exactly midway.
INSTANTIATE_TEST_SUITE_P(
    Table, EdgeTest,
    ::testing::Values(edge_case{"portrait left", {0, 90, 46, 46}, zui_orientation::portrait, true},
                      edge_case{"portrait right", {274, 400, 46, 46}, zui_orientation::portrait, false},
                      edge_case{"upside down left edge is right", {0, 90, 46, 46}, zui_orientation::portrait_upside_down, false},
                      edge_case{"upside down", {274, 400, 46, 46}, zui_orientation::portrait_upside_down, true},
                      edge_case{"landscape right top is left", {0, 90, 46, 46}, zui_orientation::landscape_right, true},
                      edge_case{"landscape right bottom", {274, 400, 46, 46}, zui_orientation::landscape_right, false},
                      edge_case{"landscape left top", {0, 90, 46, 46}, zui_orientation::landscape_left, false},
                      edge_case{"landscape left bottom", {274, 400, 46, 46}, zui_orientation::landscape_left, true},
                      edge_case{"unknown", {274, 400, 46, 46}, zui_orientation::unknown, true},
                      edge_case{"midway 1", {137, 217, 46, 46}, zui_orientation::portrait, false},
                      edge_case{"midway 2", {137, 217, 46, 46}, zui_orientation::portrait_upside_down, false},
                      edge_case{"midway 3", {137, 217, 46, 46}, zui_orientation::landscape_right, false},
                      edge_case{"midway 4", {137, 217, 46, 46}, zui_orientation::landscape_left, false}),
    [](const ::testing::TestParamInfo<edge_case>& i) {
        // gtest parameter names may not hold spaces, so each space becomes an underscore.
        std::string n = i.param.name;
        for (char& ch : n)
            if (ch == ' ') ch = '_';
        return n;
    });

TEST(VerticalPosition, FractionDownTheUsersScreen) {
    zui_driver d(zui_size(320, 480));
    struct row {
        zui_point p;
        zui_orientation o;
        float want;
    };
    // Portrait gives y / 480, 120 → 0.25, and unknown gives the same. Upside down gives 1 − y /
    // 480, 360 → 0.25. landscape_left gives x / 320, 80 → 0.25, and landscape_right gives 1 − x /
    // 320, 80 → 0.75.
    const row rows[] = {
        {{0, 0}, zui_orientation::portrait, 0},
        {{0, 0}, zui_orientation::portrait_upside_down, 1},
        {{0, 0}, zui_orientation::landscape_right, 1},
        {{0, 0}, zui_orientation::landscape_left, 0},
        {{0, 120}, zui_orientation::portrait, 0.25f},
        {{0, 120}, zui_orientation::unknown, 0.25f},
        {{80, 0}, zui_orientation::landscape_left, 0.25f},
        {{80, 0}, zui_orientation::landscape_right, 0.75f},
        {{0, 360}, zui_orientation::portrait_upside_down, 0.25f},
    };
    for (const row& r : rows)
        EXPECT_FLOAT_EQ(view_util::centerToTopPercent(r.p, r.o), r.want)
            << r.p.x << "," << r.p.y << " in " << int(r.o);
}

// ---------------------------------------------------------------- orientation controllers

TEST(OrientationControllers, ReadTheDeclaredOrientationsInOrder) {
    InfoOrientationViewController vc(acct_read_properties(k_fixtures + "orientations_app.properties"));
    // The list keeps the declared order and repeats, 3 twice.
    EXPECT_EQ(vc.orientations, (std::vector<int>{3, 4, 3}));
    // The mask ORs bit 1 << v for each declared value: 3 and 4 give 8 | 16, and the repeat adds
    // nothing.
    EXPECT_EQ(vc.supportedInterfaceOrientations(), 8u | 16u);
    EXPECT_TRUE(vc.shouldAutorotateToInterfaceOrientation(zui_orientation::landscape_left));
    EXPECT_TRUE(vc.shouldAutorotateToInterfaceOrientation(zui_orientation::landscape_right));
    EXPECT_FALSE(vc.shouldAutorotateToInterfaceOrientation(zui_orientation::portrait));
    EXPECT_TRUE(vc.shouldAutorotate());

    InfoOrientationViewController portrait(acct_read_properties(k_fixtures + "portrait_app.properties"));
    EXPECT_EQ(portrait.orientations, (std::vector<int>{1, 2}));
    // The same rule gives 2 | 4 for the values 1 and 2.
    EXPECT_EQ(portrait.supportedInterfaceOrientations(), 2u | 4u);

    // No list: empty, mask 0, and the window turns like the game's stage,
    // which then allows every orientation.
    InfoOrientationViewController none(acct_read_properties(k_fixtures + "none_app.properties"));
    EXPECT_TRUE(none.orientations.empty());
    EXPECT_EQ(none.supportedInterfaceOrientations(), 0u);
    // Every orientation is accepted here although the mask is 0.
    for (zui_orientation o : {zui_orientation::portrait, zui_orientation::portrait_upside_down,
                              zui_orientation::landscape_left, zui_orientation::landscape_right})
        EXPECT_TRUE(none.shouldAutorotateToInterfaceOrientation(o)) << int(o);

    PortraitViewController p;
    EXPECT_TRUE(p.shouldAutorotateToInterfaceOrientation(zui_orientation::portrait));
    EXPECT_FALSE(p.shouldAutorotateToInterfaceOrientation(zui_orientation::landscape_left));
    // Mask 2 is the same bit as the value 1 above, and shouldAutorotate is false, unlike the info
    // controller.
    EXPECT_EQ(p.supportedInterfaceOrientations(), 2u);
    EXPECT_FALSE(p.shouldAutorotate());
}

TEST(OrientationControllers, AWindowTurnsOnlyToDeclaredOrientations) {
    zui_driver d(zui_size(320, 480));
    // The window covers the screen's bounds and is kept alive by the shared pointer for the whole
    // test.
    auto w = std::make_shared<zui_window>(d.screen().bounds());
    auto vc = std::make_shared<InfoOrientationViewController>(
        acct_read_properties(k_fixtures + "orientations_app.properties"));
    w->set_root_view_controller(vc);
    w->show();
    // Raw pointer to the root view; the controller, held by the shared pointer below, keeps it
    // alive.
    const zui_view* root = vc->view().get();
    EXPECT_EQ(root->bounds().size(), zui_size(320, 480));
    d.screen().set_orientation(zui_orientation::landscape_right);
    // A declared landscape turn swaps the root view's bounds to 480 by 320 and rotates it by a
    // quarter turn.
    EXPECT_EQ(root->bounds().size(), zui_size(480, 320));
    EXPECT_EQ(root->transform(), zui_transform::rotation(M_PI / 2));
    // Portrait is not declared: the window keeps its landscape turn.
    d.screen().set_orientation(zui_orientation::portrait);
    // Bounds stay 480 by 320 after the screen turns back.
    EXPECT_EQ(root->bounds().size(), zui_size(480, 320));
}

}  // namespace
