// The web engine: WebKitGTK's view in an offscreen GTK window. The engine is
// a shared module of its own (host/webkit, the one unit that talks
// to WebKitGTK and GTK) found beside the program, or one folder up, and
// loaded at the first call that needs a display (vh_web_available or a
// view's creation): a run that never shows a page maps none of WebKit and
// GTK. A module that cannot be loaded makes the engine unavailable, with
// dlopen's reason as the why. Pages run in WebKit's own web process
// (a page that crashes or hangs never takes the game down); the view hands
// out pictures of the page as RGBA pixels, and takes clicks, scrolls and
// typed text as scripts run in the page.
//
// Main thread only. GTK's main context is pumped without blocking from the
// game's run loop (vh_web_pump); nothing here waits for the web process.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

// What one web engine process (a page's web process, the network process)
// may hold of its own memory (resident, neither file-backed nor shared), in
// MB: while a page view exists, a process past it is killed within 20 ms
// (its pages show empty, as after a crash). WebKit is given the same as its
// memory limit, so that it frees its caches before it gets there.
constexpr unsigned vh_web_process_memory_mb = 256;

// Holds the memory watch running as a page view does, without one and with
// another bound: a test stands small child processes of its own, named as
// the web engine's ("WebKit..."), for the engine's. While a view exists the
// watch keeps the bound it was started with.
class vh_web_memory_watch {
public:
    explicit vh_web_memory_watch(unsigned bound_mb);
    ~vh_web_memory_watch();
    vh_web_memory_watch(const vh_web_memory_watch&) = delete;
    vh_web_memory_watch& operator=(const vh_web_memory_watch&) = delete;
};

// Whether a page view can be made: the module is loaded and GTK opens the
// display named by DISPLAY (once; later calls answer the first result).
// False with *why otherwise: without a display (nothing is loaded then), a
// module that could not be loaded, a display GTK could not open.
bool vh_web_available(std::string* why);

// The folders of the run's website data (cookies, local storage, caches).
// Set before the first view is made; the first view's folders hold for the
// whole run (WebKit keeps one network process per data manager).
void vh_web_set_data_folders(const std::string& data, const std::string& cache);

// Runs what is ready in GTK's main context, at most `max_rounds` rounds,
// never blocking; nothing before the module is loaded.
void vh_web_pump(int max_rounds = 64);

// Ends the web engine's processes (the program's children: the pages' web
// processes and the network process) and waits for them (killed, they end;
// the wait gives up after a minute): none outlives the program, however
// busy. The program's last call to the engine; nothing when it was never
// loaded.
void vh_web_end();

struct vh_web_events {
    std::function<void()> started;
    std::function<void()> finished;
    std::function<void(const std::string& reason)> failed;
    // The page changed (the document, a script's change, a scroll): a new
    // picture is worth taking.
    std::function<void()> changed;
    // The web process ended (crashed or killed); the view is empty.
    std::function<void()> process_gone;
    // Whether a navigation to the URL may go on (main frame and new windows).
    std::function<bool(const std::string& url)> allow;
};

class vh_web_view {
public:
    // Null with *why when the engine is not available.
    static std::unique_ptr<vh_web_view> create(vh_web_events events, std::string* why);
    ~vh_web_view();
    vh_web_view(const vh_web_view&) = delete;
    vh_web_view& operator=(const vh_web_view&) = delete;

    // The view's size in pixels and the page's zoom (one CSS pixel is
    // `zoom` pixels).
    void set_size(int width, int height, double zoom);
    void load_uri(const std::string& url);
    void load_html(const std::string& html);
    // Stops loading; the page stays as it is.
    void stop();
    // Runs a script in the page's main frame; the result is dropped.
    void run_script(const std::string& script);

    // Asks for a picture of what shows; `done` is called later on the main
    // thread with the pixels (straight-alpha RGBA, top row first), or with
    // width 0 when none could be taken. Dropped when the view goes first.
    typedef std::function<void(int width, int height, std::vector<uint8_t> rgba)> picture_fn;
    void take_picture(picture_fn done);

    struct impl;

private:
    explicit vh_web_view(impl* p);
    impl* mimpl;
};
