// The script module `tellum_sdk`: starts the analytics client with the
// game's analytics application id and secret and lets the scripts report
// custom events. The game object publishes it first among its adapter
// modules and passes the application's pause and resume on through it.
//
// The id and secret are settings of the build's configuration, never
// written into the code or a log: $VANTREL_ANALYTICS_APP_ID and
// $VANTREL_ANALYTICS_SECRET, else "AnalyticsAppId" and "AnalyticsAppSecret"
// of the game's app.properties. Without both, the client stays unstarted.
#pragma once

#include <string>

#include "lua.h"

struct zor_game;

struct qbind_tellum_sdk_config {
    std::string app_id;
    std::string secret;
    // The game's settings (the variable's value, else app.properties').
    static qbind_tellum_sdk_config load(const zor_game& game);
};

// The debug log of the analytics client is on only in debug builds.
#ifdef NDEBUG
inline constexpr bool qbind_tellum_sdk_debug_log = false;
#else
inline constexpr bool qbind_tellum_sdk_debug_log = true;
#endif

// Publishes the global table "tellum_sdk" (on_event) and starts the client
// with the settings of the game object's game (none: an empty game).
void qbind_open_tellum_sdk(lua_State* L);
// The game object's pause and resume hooks.
void qbind_tellum_sdk_pause();
void qbind_tellum_sdk_resume();
