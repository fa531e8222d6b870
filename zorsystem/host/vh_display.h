// Display facts and switches of the window system (SDL underneath). Every
// call is safe without a display: it then answers false or does nothing.
#pragma once

// The desktop's size in pixels; false when no display is open.
bool vh_display_size(int& width, int& height);
// Lets the screen saver (and so the automatic lock) run, or keeps it off.
void vh_screensaver_set(bool enabled);
// Whether a display server is reachable ($DISPLAY or $WAYLAND_DISPLAY set).
bool vh_display_available();

// The status the program ends with when its display connection breaks.
inline constexpr int vh_display_lost_status = 3;
// From now on a broken display connection ends the process with a message
// on standard error and vh_display_lost_status, without running exit
// handlers (X11; nothing to do elsewhere).
void vh_display_watch_loss();
