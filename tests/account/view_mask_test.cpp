// The login interface's touch mask: the two counters, the loading box that
// goes with the mask, and releases that arrive after hide_all reset it.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "services/acctkit/view_mask.h"

namespace {

struct recorder : view_mask::sink {
    std::vector<std::string> seen;
    void set_mask_shown(bool s) override { seen.push_back(s ? "mask on" : "mask off"); }
    void set_loading_shown(bool s) override { seen.push_back(s ? "box on" : "box off"); }
};

typedef std::vector<std::string> lines;

TEST(ViewMask, TwoLoadingHoldsKeepTheMaskUntilTheSecondRelease) {
    recorder r;
    view_mask m(&r);
    m.push_loading_mask();
    m.push_loading_mask();
    m.pop_loading_mask();
    EXPECT_TRUE(m.mask_shown());
    EXPECT_TRUE(m.loading_shown());
    m.pop_loading_mask();
    EXPECT_EQ(r.seen, (lines{"mask on", "box on", "mask off", "box off"}));
}

TEST(ViewMask, ALoadingReleaseDuringASlideLeavesTheBoxUntilTheSlideEnds) {
    recorder r;
    view_mask m(&r);
    const view_mask::ticket slide = m.push_event_mask();
    m.push_loading_mask();
    m.pop_loading_mask();
    EXPECT_TRUE(m.mask_shown());
    EXPECT_TRUE(m.loading_shown());
    m.pop_event_mask(slide);
    EXPECT_FALSE(m.mask_shown());
    EXPECT_FALSE(m.loading_shown());
    EXPECT_EQ(r.seen, (lines{"mask on", "box on", "mask off", "box off"}));
}

TEST(ViewMask, ReleasesAfterAResetNeverDriveTheCountersBelowZero) {
    recorder r;
    view_mask m(&r);
    const view_mask::ticket fade = m.push_event_mask();
    m.push_loading_mask();
    m.reset();  // hide_all while the fade and the request still run
    EXPECT_FALSE(m.mask_shown());
    EXPECT_FALSE(m.loading_shown());
    // A new slide starts; the old fade's and the old request's releases arrive.
    const view_mask::ticket slide = m.push_event_mask();
    m.pop_event_mask(fade);
    m.pop_loading_mask();
    EXPECT_EQ(m.event_count(), 1);
    EXPECT_EQ(m.loading_count(), 0);
    EXPECT_TRUE(m.mask_shown());
    // The slide's own release takes the mask off: touches reach the forms again.
    m.pop_event_mask(slide);
    EXPECT_EQ(m.event_count(), 0);
    EXPECT_FALSE(m.mask_shown());
    m.pop_event_mask(slide);
    EXPECT_EQ(m.event_count(), 0);
}

TEST(ViewMask, AResetWithNothingHeldHidesNothingTwice) {
    recorder r;
    view_mask m(&r);
    m.reset();
    EXPECT_TRUE(r.seen.empty());
}

}  // namespace
