/*
 * Wraps one SDL window on X11 and turns SDL's event queue into the program's vh_event list. A
 * counter shared by every instance brings SDL's video subsystem up on first use and shuts it down
 * when the last user lets go; open takes one such use, while open_events starts only SDL's event
 * subsystem, for a run without a window. poll maps fingers and the left mouse button alike to
 * touch events with distinct keys, scaling positions to the window's pixels or, without a window,
 * to the view size given to open_events. The push_sdl_ methods put hand-made events into SDL's
 * queue, which poll then reads as if they came from the display.
 */
#include "host/vh_window.h"

#include <SDL2/SDL.h>
#include <SDL2/SDL_syswm.h>

#include <algorithm>
#include <cstdlib>
#include <cstring>

#include "host/vh_display.h"

namespace {

// Users of SDL's video subsystem across all windows; vh_display_size and vh_screensaver_set do
// nothing while it is zero.
int g_video_users = 0;

bool video_up() {
    // A later user only counts up; the hints and the init run for the first alone.
    if (g_video_users > 0) {
        ++g_video_users;
        return true;
    }
    // Touches come as finger events; SDL must not echo them as mouse events
    // (nor the mouse as touches).
    SDL_SetHint(SDL_HINT_TOUCH_MOUSE_EVENTS, "0");
    SDL_SetHint(SDL_HINT_MOUSE_TOUCH_EVENTS, "0");
    SDL_SetHint(SDL_HINT_VIDEO_X11_NET_WM_BYPASS_COMPOSITOR, "0");
    // EGL is set up by the program itself on the X11 window.
    SDL_SetHint(SDL_HINT_VIDEODRIVER, "x11");
    // SIGINT and SIGTERM are the program's own (vh_signals): SDL would turn
    // them into a quit event only while its video is up.
    SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
    // The count is left unchanged on failure, so the next call tries the init again.
    if (SDL_InitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS) != 0) return false;
    ++g_video_users;
    return true;
}

void video_down() {
    // Guarded by the count, so an extra call never drives it below zero.
    if (g_video_users > 0 && --g_video_users == 0) SDL_QuitSubSystem(SDL_INIT_VIDEO | SDL_INIT_EVENTS);
}

// Finger keys live above the mouse's key.
uint64_t finger_key(SDL_FingerID id) { return (static_cast<uint64_t>(id) << 1) | 0x8000000000000000ull; }

}  // namespace

bool vh_display_available() {
    const char* x = getenv("DISPLAY");
    const char* w = getenv("WAYLAND_DISPLAY");
    // Set and non-empty; either variable is enough.
    return (x && x[0]) || (w && w[0]);
}

bool vh_display_size(int& width, int& height) {
    // Display 0 only, and only while video is up.
    if (g_video_users <= 0) return false;
    SDL_DisplayMode mode;
    if (SDL_GetDesktopDisplayMode(0, &mode) != 0) return false;
    width = mode.w;
    height = mode.h;
    return true;
}

void vh_screensaver_set(bool enabled) {
    if (g_video_users <= 0) return;
    if (enabled) SDL_EnableScreenSaver();
    else SDL_DisableScreenSaver();
}

vh_window::~vh_window() {
    // The watch outlives the window: destroying a window another client
    // destroyed already answers an error that only the watch takes.
    if (mwindow) SDL_DestroyWindow(static_cast<SDL_Window*>(mwindow));
    mwatch.reset();
    // Gives back this window's video use; open_events's separate init of the events subsystem is
    // undone on the next line.
    if (mvideo) video_down();
    if (mevents) SDL_QuitSubSystem(SDL_INIT_EVENTS);
}

bool vh_window::open(const char* title, int width, int height, std::string& error) {
    if (!vh_display_available()) {
        error = "no display ($DISPLAY and $WAYLAND_DISPLAY are unset)";
        return false;
    }
    // A second open on the same object reuses its video use rather than counting another.
    if (!mvideo) {
        if (!video_up()) {
            error = std::string("SDL video: ") + SDL_GetError();
            return false;
        }
        mvideo = true;
    }
    // A window larger than the screen's usable area (the desktop less its
    // panels) is scaled down to fit it, keeping its shape.
    SDL_Rect usable;
    if (width > 0 && height > 0 && SDL_GetDisplayUsableBounds(0, &usable) == 0 && usable.w > 0 && usable.h > 0 &&
        (width > usable.w || height > usable.h)) {
        // Example: a 2400x1600 request with a usable area of 1920x1000 gives scales 0.8 and 0.625;
        // the smaller, 0.625, makes the window 1500x1000.
        const double scale = std::min(double(usable.w) / width, double(usable.h) / height);
        // max keeps a very long, thin window at least one pixel across.
        width = std::max(1, int(width * scale));
        height = std::max(1, int(height * scale));
    }
    SDL_Window* w = SDL_CreateWindow(title, SDL_WINDOWPOS_CENTERED, SDL_WINDOWPOS_CENTERED, width, height,
                                     SDL_WINDOW_RESIZABLE | SDL_WINDOW_SHOWN);
    if (!w) {
        error = std::string("SDL window: ") + SDL_GetError();
        return false;
    }
    mwindow = w;
    // Text input stays off until start_text_input.
    SDL_StopTextInput();
    void* display = nullptr;
    unsigned long xwindow = 0;
    // The display watch exists only when SDL reports an X11 window; without it poll never reports
    // window_lost.
    if (x11_handles(display, xwindow)) mwatch.reset(new vh_display_watch(display, xwindow));
    return true;
}

bool vh_window::x11_handles(void*& display, unsigned long& window) const {
    if (!mwindow) return false;
    SDL_SysWMinfo info;
    SDL_VERSION(&info.version);
    if (!SDL_GetWindowWMInfo(static_cast<SDL_Window*>(mwindow), &info)) return false;
    // Only the X11 subsystem yields handles; any other answers false.
    if (info.subsystem != SDL_SYSWM_X11) return false;
    display = info.info.x11.display;
    window = info.info.x11.window;
    return true;
}

void vh_window::size(int& width, int& height) const {
    width = height = 0;
    // Pixels, not window points; the two differ on high-density screens, and poll uses both.
    if (mwindow) SDL_GetWindowSizeInPixels(static_cast<SDL_Window*>(mwindow), &width, &height);
}

double vh_window::refresh_hz() const {
    if (!mwindow) return 0;
    const int index = SDL_GetWindowDisplayIndex(static_cast<SDL_Window*>(mwindow));
    SDL_DisplayMode mode;
    if (index < 0 || SDL_GetCurrentDisplayMode(index, &mode) != 0) return 0;
    // Zero for no window, a display SDL cannot find, or a rate it does not report.
    return mode.refresh_rate > 0 ? mode.refresh_rate : 0;
}

void vh_window::raise() {
    if (mwindow) SDL_RaiseWindow(static_cast<SDL_Window*>(mwindow));
}

bool vh_window::open_events(int view_width, int view_height, std::string& error) {
    if (!mevents) {
        // Set here too because this path can start events without video_up having run.
        SDL_SetHint(SDL_HINT_NO_SIGNAL_HANDLERS, "1");
        if (SDL_InitSubSystem(SDL_INIT_EVENTS) != 0) {
            error = std::string("SDL events: ") + SDL_GetError();
            return false;
        }
        mevents = true;
    }
    // poll scales touches by this size when there is no window.
    mview_w = view_width;
    mview_h = view_height;
    return true;
}

void vh_window::start_text_input() {
    mtext_input = true;
    // Remembered even without video, so text_input_active and poll's key handling follow it.
    if (mvideo) SDL_StartTextInput();
}
void vh_window::stop_text_input() {
    mtext_input = false;
    if (mvideo) SDL_StopTextInput();
}
bool vh_window::text_input_active() const { return mtext_input; }

void vh_window::set_text_input_rect(int x, int y, int w, int h) {
    // A zero or negative width or height becomes 1; the rect is kept even without video.
    mime[0] = x, mime[1] = y, mime[2] = w > 0 ? w : 1, mime[3] = h > 0 ? h : 1;
    if (!mvideo) return;
    SDL_Rect r{mime[0], mime[1], mime[2], mime[3]};
    SDL_SetTextInputRect(&r);
}

int vh_window::connection_fd() const {
    void* display = nullptr;
    unsigned long window = 0;
    if (!x11_handles(display, window)) return -1;
    // -1 without an X11 window; otherwise the descriptor of the X connection, which can be waited
    // on before reading the display.
    return ConnectionNumber(static_cast<Display*>(display));
}

void vh_window::read_display() {
    // Pumping lets SDL read the display into its queue; with neither subsystem up there is nothing
    // to read.
    if (mvideo || mevents) SDL_PumpEvents();
}

bool vh_window::quit_waiting() {
    if (!mvideo && !mevents) return false;
    read_display();
    // Only looks at the queue without taking the quit event, so poll still reports it.
    return SDL_HasEvent(SDL_QUIT) == SDL_TRUE;
}

void vh_window::poll(std::vector<vh_event>& out) {
    if (!mvideo && !mevents) return;
    SDL_Event e;
    // Without a window these stay at the view size from open_events.
    int ww = mview_w, wh = mview_h;
    if (mwindow) size(ww, wh);
    // Window points to pixels (they differ on high-density screens).
    int pw = 0, ph = 0;
    if (mwindow) SDL_GetWindowSize(static_cast<SDL_Window*>(mwindow), &pw, &ph);
    // Example: a window of 800x600 points drawn in 1600x1200 pixels gives sx = sy = 2, so a click
    // at point (100, 50) lands at pixel (200, 100).
    const float sx = pw > 0 ? float(ww) / pw : 1.0f, sy = ph > 0 ? float(wh) / ph : 1.0f;
    while (SDL_PollEvent(&e)) {
        vh_event v;
        switch (e.type) {
        case SDL_QUIT:
            v.type = vh_event::quit;
            out.push_back(v);
            break;
        case SDL_WINDOWEVENT:
            switch (e.window.event) {
            case SDL_WINDOWEVENT_FOCUS_LOST: v.type = vh_event::focus_lost; break;
            case SDL_WINDOWEVENT_FOCUS_GAINED: v.type = vh_event::focus_gained; break;
            case SDL_WINDOWEVENT_MINIMIZED: v.type = vh_event::minimized; break;
            case SDL_WINDOWEVENT_RESTORED: v.type = vh_event::restored; break;
            case SDL_WINDOWEVENT_SIZE_CHANGED:
                v.type = vh_event::resized;
                size(v.w, v.h);
                // A resize to an empty size is dropped; continue moves on to the next queued
                // event.
                if (v.w <= 0 || v.h <= 0) continue;
                break;
            case SDL_WINDOWEVENT_DISPLAY_CHANGED: v.type = vh_event::display_changed; break;
            case SDL_WINDOWEVENT_EXPOSED: v.type = vh_event::exposed; break;
            // Other window events are not reported.
            default: continue;
            }
            out.push_back(v);
            break;
        case SDL_FINGERDOWN:
        case SDL_FINGERMOTION:
        case SDL_FINGERUP:
            v.type = e.type == SDL_FINGERDOWN ? vh_event::touch_down
                     : e.type == SDL_FINGERUP ? vh_event::touch_up
                                              : vh_event::touch_move;
            // Example: finger id 3 gives key 0x8000000000000006, the id shifted left one place
            // with the top bit set; the id's own top bit is lost in the shift.
            v.key = finger_key(e.tfinger.fingerId);
            // Finger positions come normalised from 0 to 1, so they are scaled by the pixel size
            // itself, not by sx and sy.
            v.x = e.tfinger.x * ww;
            v.y = e.tfinger.y * wh;
            out.push_back(v);
            break;
        case SDL_MOUSEBUTTONDOWN:
        case SDL_MOUSEBUTTONUP:
            // Mouse events SDL made from touches are dropped, as the fingers arrive on their own;
            // only the left button counts.
            if (e.button.which == SDL_TOUCH_MOUSEID || e.button.button != SDL_BUTTON_LEFT) continue;
            v.type = e.type == SDL_MOUSEBUTTONDOWN ? vh_event::touch_down : vh_event::touch_up;
            v.key = mouse_key;
            v.x = e.button.x * sx;
            v.y = e.button.y * sy;
            out.push_back(v);
            break;
        case SDL_MOUSEMOTION:
            // Motion is reported only as a drag with the left button held.
            if (e.motion.which == SDL_TOUCH_MOUSEID || !(e.motion.state & SDL_BUTTON_LMASK)) continue;
            v.type = vh_event::touch_move;
            v.key = mouse_key;
            v.x = e.motion.x * sx;
            v.y = e.motion.y * sy;
            out.push_back(v);
            break;
        case SDL_DISPLAYEVENT:
            // A display came, went or turned: the window's may have changed.
            if (!mwindow) continue;
            v.type = vh_event::display_changed;
            out.push_back(v);
            break;
        case SDL_TEXTINPUT:
            v.type = vh_event::text_input;
            v.text = e.text.text;
            out.push_back(v);
            break;
        case SDL_TEXTEDITING:
            v.type = vh_event::text_editing;
            v.text = e.edit.text;
            out.push_back(v);
            break;
        case SDL_KEYDOWN:
            // Keys matter only while text input is on, and then only Backspace and the two Enter
            // keys.
            if (!text_input_active()) continue;
            if (e.key.keysym.sym == SDLK_BACKSPACE) v.type = vh_event::backspace;
            else if (e.key.keysym.sym == SDLK_RETURN || e.key.keysym.sym == SDLK_KP_ENTER) v.type = vh_event::enter;
            else continue;
            out.push_back(v);
            break;
        default:
            break;
        }
    }
    // Found by the X error handler while SDL read the display.
    if (mwatch && mwatch->window_gone() && !mlost_told) {
        mlost_told = true;
        vh_event v;
        v.type = vh_event::window_lost;
        out.push_back(v);
    }
}

// ---- events put in SDL's queue -------------------------------------------------

bool vh_window::push_sdl_quit() {
    SDL_Event e;
    // Zeroed so every field the caller does not set reads as zero.
    std::memset(&e, 0, sizeof e);
    e.type = SDL_QUIT;
    // SDL_PushEvent answers 1 when queued, 0 when a filter dropped it and negative on error; only
    // 1 gives true.
    return SDL_PushEvent(&e) == 1;
}

bool vh_window::push_sdl_window_event(int sdl_window_event) {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_WINDOWEVENT;
    e.window.event = static_cast<Uint8>(sdl_window_event);
    return SDL_PushEvent(&e) == 1;
}

bool vh_window::push_sdl_finger(int sdl_type, int64_t finger, float nx, float ny) {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = static_cast<Uint32>(sdl_type);
    // touchId is fixed; poll reads only the finger id and position.
    e.tfinger.touchId = 1;
    e.tfinger.fingerId = finger;
    e.tfinger.x = nx;
    e.tfinger.y = ny;
    return SDL_PushEvent(&e) == 1;
}

bool vh_window::push_sdl_mouse_button(bool down, int x, int y) {
    SDL_Event e;
    // Zeroing leaves which at 0, not SDL_TOUCH_MOUSEID, so poll takes the click as the mouse's
    // own.
    std::memset(&e, 0, sizeof e);
    e.type = down ? SDL_MOUSEBUTTONDOWN : SDL_MOUSEBUTTONUP;
    e.button.button = SDL_BUTTON_LEFT;
    e.button.state = down ? SDL_PRESSED : SDL_RELEASED;
    e.button.x = x;
    e.button.y = y;
    return SDL_PushEvent(&e) == 1;
}

bool vh_window::push_sdl_mouse_motion(int x, int y, bool pressed) {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_MOUSEMOTION;
    // With pressed false poll skips this motion, since it reports drags only.
    e.motion.state = pressed ? SDL_BUTTON_LMASK : 0;
    e.motion.x = x;
    e.motion.y = y;
    return SDL_PushEvent(&e) == 1;
}

bool vh_window::push_sdl_text(const char* text) {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_TEXTINPUT;
    // Copying one byte less than the buffer keeps the zero left by memset as the terminator;
    // longer text is cut.
    std::strncpy(e.text.text, text, sizeof e.text.text - 1);
    return SDL_PushEvent(&e) == 1;
}

bool vh_window::push_sdl_editing(const char* text) {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_TEXTEDITING;
    std::strncpy(e.edit.text, text, sizeof e.edit.text - 1);
    // The length of the text as kept, after any cut.
    e.edit.length = static_cast<Sint32>(std::strlen(e.edit.text));
    return SDL_PushEvent(&e) == 1;
}

bool vh_window::push_sdl_key(int sdl_keycode) {
    SDL_Event e;
    std::memset(&e, 0, sizeof e);
    e.type = SDL_KEYDOWN;
    // Only the key symbol is set; poll reads nothing else of a key event.
    e.key.keysym.sym = sdl_keycode;
    return SDL_PushEvent(&e) == 1;
}
