// Runs a game from its resource folder for a fixed number of frames with a
// fixed frame time: the program's headless mode, and the way script tests run
// a game in-process.
#pragma once

#include <memory>
#include <string>
#include <vector>

#include "engine/core/zor_platform_table.h"
#include "host/vh_window.h"
#include "platform/zor_main_queue.h"

struct zor_game;
struct zor_settings;

// A touch a headless run feeds to the engine, as the window's view would.
struct zor_run_touch {
    int frame = 0;      // posted before this frame step (0 is the first)
    std::string type;   // "zor.event.type.touch.start", ".moved", ".ended" or ".cancelled"
    int id = 1;         // touch id (from 1)
    float x = 0, y = 0; // design coordinates
};

// Keyboard input a headless run feeds to the view, as the window's text
// input would: committed text, a backspace or a return key.
struct zor_run_key {
    enum kind { text, backspace, enter };
    int frame = 0;     // given before this frame step
    kind type = text;
    std::string input; // the UTF-8 text of a `text` entry
};

struct zor_run_options {
    std::string resource;    // folder served as "/resource/"
    int frames = 1;          // frame steps after a successful start
    double frame_ms = 16.0;  // fixed frame time
    std::string screenshot;  // PNG of the last frame, when not empty
    std::vector<zor_run_touch> touches;  // headless runs only
    std::vector<zor_run_key> keys;       // headless runs only
    // Sound through the system's sound device (a game in a window); headless
    // runs play into openal-soft's silent null backend.
    bool system_sound = false;
    // --data DIR: the run's writable roots, preferences, key store and
    // crash dumps all live under DIR (DIR/data, DIR/cache) and nowhere else;
    // empty: the game's own folders in the user's data and cache homes, the
    // same as a window run's (zor_game_folders).
    std::string data_home;
    // A window run: the URL the game is opened with (--open-url), given to
    // it after the launch with an empty source application, or handed to
    // the game's running instance.
    std::string open_url;
    // --report-frames: at the end of a run, lines on standard error with the
    // frames the render thread presented, how many of them it presented
    // again without drawing (nothing in them changed), and headless the
    // ticks run (one frame a tick: each commit waits for the take of the
    // frame before).
    bool report_frames = false;
    // --refresh: a window's frames a second (0: unpaced, every frame as
    // soon as the one before was handed over); < 0: the refresh rate of
    // the window's display.
    double refresh_hz = -1.0;
};

// Reads "FRAME:PHASE:ID:X:Y" (PHASE one of start, moved, ended, cancelled).
bool zor_parse_run_touch(const char* text, zor_run_touch* out);
// Reads "FRAME:TEXT" (typed text) for --type, "FRAME:backspace" or
// "FRAME:enter" for --key.
bool zor_parse_run_text(const char* text, zor_run_key* out);
bool zor_parse_run_key(const char* text, zor_run_key* out);

// The platform a run stands on. zor_make_run_platform is the one place that
// chooses it, so a build with a real window and GL swaps only that function.
class zor_run_platform {
public:
    virtual ~zor_run_platform() {}
    virtual const zor_platform_table& table() = 0;
    // Whether a GL context is current on this thread (the GL services and
    // the GL probe run only then).
    virtual bool has_gl() const = 0;
    // True once a script asked the program to end; the code in *code.
    virtual bool exit_requested(int* code) const = 0;
    // Runs the platform's ready work (resolver answers and time-outs) before
    // a frame step.
    virtual void pump() {}
    // Hands keyboard input to the platform's view (text input, backspace,
    // return) as its window would.
    virtual void key_input(const zor_run_key& key) { (void)key; }
    // The account windows' turn at a touch (view pixels): true when they
    // take it (cancelled: when they held it and it ended).
    virtual bool zui_takes(const vh_event& e, bool cancelled) {
        (void)e;
        (void)cancelled;
        return false;
    }
    // Waits until the frames handed to a render thread are drawn (before the
    // engine shuts its GL programs down).
    virtual void finish_frames() {}
    // Frames the render thread has presented so far; -1 without one.
    virtual int64_t frames_presented() const { return -1; }
    // Of those, the frames presented again without drawing (nothing in them
    // changed); -1 without a render thread.
    virtual int64_t frames_repeated() const { return -1; }
    // Stops and joins the render thread and lets go of its GL objects;
    // called before the engine shuts down.
    virtual void stop_render() {}
    // One turn of the run loop's own work after a frame (scheduled local
    // notifications whose time has come).
    virtual void run_loop_turn() {}
    // Writes the last frame as a PNG file; 0 on success, else -1 with *error set.
    virtual int screenshot(const std::string& path, std::string* error) = 0;
};

// Null (and *error set) when the platform cannot be made for the options.
// game: the game read at launch, whose folders the platform uses; settings:
// the launch's table; zui_clock: the time of the account windows' queue,
// which pump() runs.
std::unique_ptr<zor_run_platform> zor_make_run_platform(const zor_run_options& options, const zor_game& game,
                                                        const zor_settings& settings,
                                                        acct_main_queue::clock_fn zui_clock, std::string* error);

// Sets the engine up on the platform with the game object, starts it, runs the
// frames and shuts everything down. Answers the run's status: the code a
// script passed to engine.exitapp, else 1 when set-up or start failed or any
// script error happened, else 0.
int zor_run_game(const zor_run_options& options);
