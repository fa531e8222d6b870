// The one start-up road of a game, shared by the application delegate (a
// window) and the runner (headless): the design size and orientation every
// game starts with, the engine's set-up and start, and its stop.
#pragma once

#include <functional>
#include <memory>

#include "engine/core/zor_math.h"
#include "engine/core/zor_platform_table.h"
#include "engine/core/zor_table.h"
#include "engine/core/zorcstring.h"

class tool_bar_controller;
struct zor_game;
class tool_bar_views;
class zor_app_interface;
class zor_engine;

// The design (logical) size of every game and the size of its window or
// headless view: 960 x 640 points, landscape.
inline constexpr int zor_design_width = 960;
inline constexpr int zor_design_height = 640;
// Starting orientation 4 (landscape, home button right); all four allowed.
inline constexpr int zor_design_orientation = 4;
inline constexpr int zor_design_orientation_mask = 15;

// The engine's orientation mask of a game: the bits of the orientations its
// app.properties key UISupportedInterfaceOrientations names (Portrait 1,
// PortraitUpsideDown 2, LandscapeLeft 4, LandscapeRight 8, each as
// "UIInterfaceOrientation" + name, separated by commas or spaces); all four
// when it names none.
int zor_orientation_mask_of(const zorcstringref& list);

// The stage a game starts on, as a device held the way the game allows
// would show it: its design size (the size of its window, or headless
// view, too) and the orientation it hears. A game that allows only
// portrait orientations starts upright, 640 x 960 in orientation 1 (2 when
// it allows only upside down); any other starts landscape, 960 x 640 in
// orientation 4 (8 when it allows landscape right and not left).
struct zor_stage {
    int width = zor_design_width;
    int height = zor_design_height;
    int orientation = zor_design_orientation;
};
zor_stage zor_stage_of(int mask);
// The stage of a game read from its folder (null: the landscape one).
zor_stage zor_stage_of(const zor_game* game);

enum {
    zor_launch_started = 1,       // the game runs
    zor_launch_not_started = 0,   // set up, but the game's start refused
    zor_launch_setup_failed = -1  // the engine refused the platform table
};

// Sets the engine (which already has the application object) up on the
// table at the design size, tells it the view's size and starts the game.
// game: the game read at launch, handed to the clients, the crash reporter
// and the account windows (null: none, an empty game); it must outlive the
// run.
int zor_launch_engine(zor_engine* engine, const zor_platform_table& table,
                      zor_table<zorcstring, zorcstring>* launch_args, const zor_game* game);

// Says on standard error why the application object's start was refused
// (the script host's reason when it is one).
void zor_report_start_failure(zor_app_interface* app);

// Closes the game (when it was started), lets go of the application object
// and shuts the engine's services down; the game is taken back from the
// clients and the account windows.
void zor_terminate_engine(zor_engine* engine, bool started);

// The account client's tool-bar windows (floating tool bar, web window,
// customer service) on the shell's zui screen, turning to the orientations
// the game declares (null: every one): the factory the launch hands to the
// account client; it makes nothing while no screen exists.
std::function<std::unique_ptr<tool_bar_views>(tool_bar_controller*)> zor_tool_bar_views_factory(const zor_game* game);
