// The account login interface drawn through the engine's recorder and render
// thread on Mesa, read back and compared with a stored picture: the dimmed
// window turned to landscape, the login index card in its middle, the
// loading box over it while a request runs, and the welcome banner resting
// on the top edge. The screen is a 320 x 480 phone at scale 2 held in
// landscape, so the user view is the harness's 960 x 640 pixels. Fonts are
// pinned to the tests' set.
//
// VANTREL_UPDATE_SHOTS=1 writes the picture instead of comparing it.
#include <gtest/gtest.h>

#include <memory>
#include <vector>

#include "services/acctkit/ui/view_controller.h"
#include "testkit.h"
#include "zui_shot_test.h"

namespace {

class InterfaceDraw : public vtest::zui_shot_test {
protected:
    void SetUp() override {
        zui_shot_test::SetUp();
        vc.reset(new view_controller());
    }
    void TearDown() override { vc.reset(); }

    std::unique_ptr<view_controller> vc;
};

TEST_F(InterfaceDraw, IndexUnderTheLoadingBoxWithTheBannerResting) {
    vc->show_login_index_view(0);
    vc->push_loading_mask();
    vc->show_welcome("欢迎回来 alice");
    d.advance(500);
    const std::vector<uint8_t> busy = shoot();
    compare("account_interface", busy);

    // The comparison sees the loading box go (a small dark box on the card).
    vc->pop_loading_mask();
    EXPECT_GT(vtest::differing_pixels(busy, shoot(), k_tolerance), 20 * k_max_differing);
}

}  // namespace
