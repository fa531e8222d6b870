// The game window and its events, over SDL2. Events arrive as plain records
// in window pixels; the shell turns them into the engine's touches, text and
// lifecycle calls.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "host/vh_display.h"

struct vh_event {
    enum kind {
        quit,          // the window was closed or the session ends
        focus_lost,
        focus_gained,
        minimized,
        restored,
        resized,       // w, h: the new drawable size in pixels
        exposed,       // the window's pixels were uncovered and must be shown again
        touch_down,    // key: which touch; x, y: window pixels
        touch_move,
        touch_up,
        text_input,    // committed text (UTF-8)
        text_editing,  // an input method's uncommitted text ("" when it ends)
        backspace,
        enter,
        display_changed,  // the window went to another display, or displays changed
        window_lost,      // another client destroyed the window (once)
    };
    kind type = quit;
    // The touch's key: the mouse is key 1, a finger is its SDL finger id made
    // distinct from the mouse's key.
    uint64_t key = 0;
    float x = 0.0f, y = 0.0f;
    int w = 0, h = 0;
    std::string text;
};

class vh_window {
public:
    // The key of the mouse's touch.
    static const uint64_t mouse_key = 1;

    vh_window() {}
    ~vh_window();
    vh_window(const vh_window&) = delete;
    vh_window& operator=(const vh_window&) = delete;

    // Opens a resizable window of width x height pixels, scaled down to fit
    // the screen's usable area when it is larger (its shape kept); false
    // with a reason when no display or no window can be had.
    bool open(const char* title, int width, int height, std::string& error);
    bool is_open() const { return mwindow != nullptr; }
    // The X11 display and window behind the SDL window.
    bool x11_handles(void*& display, unsigned long& window) const;
    // The drawable size in pixels.
    void size(int& width, int& height) const;
    // The refresh rate of the display the window is on, in frames a second;
    // 0 when the display reports none (or there is no window).
    double refresh_hz() const;
    // Brings the window to the front (a second start of the same game wakes it).
    void raise();

    // Headless: only SDL's event queue, no window (pushed events still arrive;
    // finger positions then scale to view_width x view_height).
    bool open_events(int view_width, int view_height, std::string& error);

    // Takes every waiting SDL event, appending the ones the shell uses.
    void poll(std::vector<vh_event>& out);

    // The window system connection's descriptor, readable when the display
    // has sent something (-1 without a window on X11).
    int connection_fd() const;
    // Reads what the display has sent into SDL's queue, where poll finds it.
    // A key press becomes text here, looked up in the keymap of this moment:
    // a program that types a letter outside the keymap (xdotool, an
    // on-screen keyboard, a remote desktop) binds it to a spare key only for
    // the few milliseconds of the press, so a press read later than that
    // finds the key unbound (or bound to the next letter) and its letter is
    // lost. Called as soon as the connection is readable, not once a frame.
    void read_display();

    // Whether a quit (the window closed) waits in SDL's queue, reading the
    // display's pending events into it first (read_display); the queue is
    // left as it was apart from those. For a main thread that is busy
    // elsewhere.
    bool quit_waiting();

    // Text input on or off (the on-screen keyboard's stand-in).
    void start_text_input();
    void stop_text_input();
    bool text_input_active() const;
    // Where the input method shows its candidates (window pixels).
    void set_text_input_rect(int x, int y, int w, int h);
    // The last rectangle set (zeros before any).
    void text_input_rect(int& x, int& y, int& w, int& h) const {
        x = mime[0], y = mime[1], w = mime[2], h = mime[3];
    }

    // Puts an event in SDL's queue as the platform would (tests drive the
    // shell through it).
    static bool push_sdl_quit();
    static bool push_sdl_window_event(int sdl_window_event);
    static bool push_sdl_finger(int sdl_type, int64_t finger, float nx, float ny);
    static bool push_sdl_mouse_button(bool down, int x, int y);
    static bool push_sdl_mouse_motion(int x, int y, bool pressed);
    static bool push_sdl_text(const char* text);
    static bool push_sdl_key(int sdl_keycode);
    // An input method's uncommitted text (SDL_TEXTEDITING).
    static bool push_sdl_editing(const char* text);

    // The SDL window (opaque, for native-handle lookups).
    void* native() const { return mwindow; }

private:
    void* mwindow = nullptr;
    bool mvideo = false;
    bool mevents = false;
    bool mtext_input = false;
    int mview_w = 0, mview_h = 0;
    int mime[4] = {0, 0, 0, 0};
    bool mlost_told = false;
    std::unique_ptr<vh_display_watch> mwatch;  // a lost display ends the program
};
