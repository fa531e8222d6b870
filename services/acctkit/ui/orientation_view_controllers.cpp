/*
 * Turns the game's declared orientation names into two forms: a list of integers, compared against
 * the integer value of a zui_orientation, and a bit mask. The constructor reads the properties
 * once, and the rotation query checks only the list.
 */
#include "services/acctkit/ui/orientation_view_controllers.h"

#include <sstream>
#include <string>

InfoOrientationViewController::InfoOrientationViewController(const acct_properties& info) { read(info); }

void InfoOrientationViewController::read(const acct_properties& info) {
    orientations.clear();
    orientationMask = 0;
    auto it = info.find("UISupportedInterfaceOrientations");
    // A missing key leaves the list empty, which the query treats as allowing every orientation,
    // while the mask stays 0.
    if (it == info.end()) return;
    std::string list = it->second;
    // Commas become spaces so that the stream below splits on either separator: "A,B" and "A B"
    // give the same names.
    for (char& ch : list)
        if (ch == ',') ch = ' ';
    std::istringstream words(list);
    std::string name;
    // Unknown names are skipped; a repeated name is pushed again, though its mask bit is only set
    // once.
    while (words >> name) {
        if (name == "UIInterfaceOrientationPortrait") {
            orientations.push_back(1);
            // Each mask bit is 1 shifted left by the pushed value: 1 gives 2, 2 gives 4, 3 gives 8
            // and 4 gives 16.
            orientationMask |= 2;
        } else if (name == "UIInterfaceOrientationPortraitUpsideDown") {
            orientations.push_back(2);
            orientationMask |= 4;
        } else if (name == "UIInterfaceOrientationLandscapeLeft") {
            orientations.push_back(4);
            orientationMask |= 16;
        } else if (name == "UIInterfaceOrientationLandscapeRight") {
            orientations.push_back(3);
            orientationMask |= 8;
        }
    }
}

bool InfoOrientationViewController::shouldAutorotateToInterfaceOrientation(zui_orientation o) const {
    // A game that declares no orientation turns with the device, as its stage
    // does, so the windows keep the orientation the game is shown in.
    if (orientations.empty()) return true;
    for (int n : orientations)
        if (n == static_cast<int>(o)) return true;
    return false;
}
