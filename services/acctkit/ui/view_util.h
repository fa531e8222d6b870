// The account screens' resources and helpers: the resource bundle
// "acctkit_resources.bundle" in the game's resource folder, images (every PNG
// of the bundle is a scale-2 image), the image-view and button factories, the
// header with the platform logo, the screen sizes, and the edge test and
// vertical-position measure the floating tool bar keeps across rotations.
// All class operations; the bundle is looked up once.
#pragma once

#include <memory>
#include <string>

#include "services/acctkit/ui/zui_control.h"

class view_util {
public:
    // Opens the bundle once; later calls do nothing.
    static void init_var();
    // The bundle's folder, or empty when it is missing (it stays missing).
    static const std::string& myBundle();
    // Where the bundle is looked for (the game's folder by default);
    // setting it forgets the bundle found before (tests).
    static void set_resource_path(const std::string& path);
    // The folder of the game that runs: the launch hands it over at the
    // start and takes it back ("") when the game ends.
    static void set_game_folder(const std::string& folder);
    // Forgets the game's folder, a resource path and the bundle found
    // (when the game ends).
    static void reset();

    static zui_image_ref imageByName(const std::string& name, const std::string& type);
    static std::shared_ptr<zui_image_view> imageViewByName(const std::string& name, const std::string& type);
    static std::shared_ptr<zui_button> buttonWithImage(const std::string& name, const std::string& type);
    static std::shared_ptr<zui_button> backButton();
    static std::shared_ptr<zui_button> buttonExit();
    static std::shared_ptr<zui_button> buttonCall();
    static std::shared_ptr<zui_button> buttonShop();
    static std::shared_ptr<zui_button> buttonStrategy();
    static std::shared_ptr<zui_button> buttonInfo();
    static std::shared_ptr<zui_button> buttonBind();
    // The themed button of the login cards and forms: a white title in the
    // button font on the button colour, corners of `radius`, the driver name
    // `id`, and the touch rule of pressTouch running `act`.
    static std::shared_ptr<zui_button> themeButton(const zui_rect& frame, const std::string& title, double radius,
                                                   const std::string& id, std::function<void()> act);
    // A themed button's touch rule, for each of its touch events: the pressed
    // colour while the touch tracks inside, the button colour otherwise, and
    // `act` when the touch ends inside.
    static void pressTouch(zui_control* c, const std::function<void()>& act);
    // The header of width W: square at the top, rounded at the bottom, the logo centred.
    static zui_view_ref tessaryIcon(float width);

    // The screen in portrait terms (short side first), and as the user sees it now.
    static zui_size screenDefaultSize();
    static zui_size screenCurrentSize();
    // The screen's longer side: the current zui screen's, else (no screen
    // yet, or an empty one) the device probe's.
    static double screenLongSide();
    // Whether a frame in the screen's portrait coordinates lies nearer the
    // user's left edge than the right (single precision, strict).
    static bool isAlignmentLeft(const zui_rect& frame, zui_orientation orientation);
    // How far down the user's screen a point lies: 0 at the top, 1 at the bottom.
    static float centerToTopPercent(const zui_point& point, zui_orientation orientation);
};
