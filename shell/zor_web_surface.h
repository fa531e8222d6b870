// The page view's real back end in a window run: a web engine view
// (host/vh_web.h) whose picture the page view draws at its size
// and the screen's scale, taken again whenever the page changes (a load, a
// script's change, a scroll). Touches become clicks and scrolls in the page;
// typed text goes to its focused field. A load that does not finish in its
// time-out is stopped and reported failed; a web process that ends leaves
// an empty page.
#pragma once

#include <string>

class vh_runloop;
struct zor_game;

// Installs the factory of page views for the run: real pages when the web
// engine can open the display, else the recording surface. The engine's
// module is loaded at the first page's first load (host/vh_web.h);
// when it cannot be, the reason is logged once and pages record. The game's
// website data (cookies, storage, caches) lives in DATA/web and CACHE/web
// of its folders. The loop pumps the engine's events.
void zor_web_install(const zor_game* game, vh_runloop* loop);
// Takes the factory back (page views made later record).
void zor_web_uninstall();
