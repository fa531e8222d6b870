// The rotation rules of the account client's own windows:
// InfoOrientationViewController follows the orientations the game declares
// (the key "UISupportedInterfaceOrientations" of its app.properties: the
// names separated by commas or spaces, in order), PortraitViewController
// allows portrait only.
#pragma once

#include <vector>

#include "platform/zor_service_settings.h"
#include "services/acctkit/ui/zui_screen.h"

class InfoOrientationViewController : public zui_view_controller {
public:
    // Reads the game's app.properties (none: every orientation) once.
    explicit InfoOrientationViewController(const acct_properties& info = acct_properties());

    // Yes for an orientation the list holds. A game that declares none allows
    // every orientation, as the game's own stage does.
    bool shouldAutorotateToInterfaceOrientation(zui_orientation o) const;
    zui_orientation_mask supportedInterfaceOrientations() const { return orientationMask; }
    bool shouldAutorotate() const { return true; }

    bool should_autorotate_to(zui_orientation o) const override { return shouldAutorotateToInterfaceOrientation(o); }
    zui_orientation_mask supported_orientations() const override { return supportedInterfaceOrientations(); }
    bool should_autorotate() const override { return shouldAutorotate(); }

    std::vector<int> orientations;
    zui_orientation_mask orientationMask = 0;

private:
    void read(const acct_properties& info);
};

class PortraitViewController : public zui_view_controller {
public:
    bool shouldAutorotateToInterfaceOrientation(zui_orientation o) const { return o == zui_orientation::portrait; }
    zui_orientation_mask supportedInterfaceOrientations() const { return zui_mask_of(zui_orientation::portrait); }
    bool shouldAutorotate() const { return false; }

    bool should_autorotate_to(zui_orientation o) const override { return shouldAutorotateToInterfaceOrientation(o); }
    zui_orientation_mask supported_orientations() const override { return supportedInterfaceOrientations(); }
    bool should_autorotate() const override { return shouldAutorotate(); }
};
