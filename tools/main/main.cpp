// Program entry: `vantrel [options] DIR` runs the game in the folder DIR
// (its start script DIR/init/init.ios) in a window, or without one with
// --headless; `vantrel --help` lists the options.
#include <malloc.h>

#include <cctype>
#include <cerrno>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>

#include "engine/core/zor_atomic_file.h"
#include "host/vh_openal.h"
#include "shell/zor_app_main.h"
#include "platform/zor_game_folder.h"
#include "shell/zor_open_url.h"
#include "shell/zor_runner.h"

namespace {

const char k_usage[] =
    "usage: vantrel [options] DIR\n"
    "Runs the game in the folder DIR (its start script is DIR/init/init.ios,\n"
    "its name and id come from DIR/app.properties) in a window.\n"
    "\n"
    "options:\n"
    "  --resource DIR      the game folder (the same as giving DIR alone)\n"
    "  --data DIR          keep this run's saves, caches, preferences, key store\n"
    "                      and crash dumps under DIR (DIR/data, DIR/cache) and\n"
    "                      nowhere else, instead of the game's own folders\n"
    "  --headless          run without a window, at a fixed frame time, as fast\n"
    "                      as the machine allows (tests, screenshots, servers)\n"
    "  --frames N          stop after N frames; 0 (the window's default) runs\n"
    "                      until the window is closed, so a headless run needs\n"
    "                      N >= 1 (its default is 1)\n"
    "  --frame-ms MS       headless frame time in milliseconds (default 16)\n"
    "  --refresh HZ        window: tick HZ frames a second (1 to 1000) instead of\n"
    "                      at the display's refresh rate; 0 runs unpaced (vsync\n"
    "                      off: each frame as soon as the one before was handed\n"
    "                      to the render thread)\n"
    "  --screenshot F.png  write the last frame to F.png (the name must end in .png)\n"
    "  --report-frames     at the end, write on standard error how many frames the\n"
    "                      render thread presented (headless: of how many ticks),\n"
    "                      and how many of them again unchanged, without drawing\n"
    "  --touch FRAME:PHASE:ID:X:Y\n"
    "                      headless: feed a touch before frame FRAME (PHASE is\n"
    "                      start, moved, ended or cancelled; X, Y design points);\n"
    "                      repeat the option for more\n"
    "  --type FRAME:TEXT   headless: type TEXT (UTF-8) before frame FRAME\n"
    "  --key FRAME:KEY     headless: press KEY (backspace or enter) before frame FRAME\n"
    "  --open-url URL      give URL to the game (also --open-url=URL; empty: none):\n"
    "                      to its running window when one runs, else to a new\n"
    "                      window run once it has started; only the schemes the\n"
    "                      game declares (fb + FacebookAppID, CFBundleURLSchemes)\n"
    "  --install-desktop   write the game's desktop entry (its URL schemes, an\n"
    "                      --open-url command) into the user's applications\n"
    "                      folder (~/.local/share/applications)\n"
    "  --version           print the engine's version\n"
    "  --help              print this help\n"
    "\n"
    "The program ends with the game's engine.exitapp code, 0 when the window is\n"
    "closed, 1 when the game cannot start or (headless) a script error happened,\n"
    "2 for a bad command line or a URL the game does not take, 3 without a\n"
    "display (or when it goes away), 128+N after signal N.\n";

// A bad command line: what and why, then the usage, on standard error.
int refuse(const std::string& why) {
    std::fprintf(stderr, "vantrel: %s\n%s", why.c_str(), k_usage);
    return 2;
}

bool parse_int(const char* text, int* out) {
    errno = 0;
    char* end = nullptr;
    long v = std::strtol(text, &end, 10);
    if (errno != 0 || end == text || *end != 0 || v < 0 || v > 100000000) return false;
    *out = int(v);
    return true;
}

bool parse_ms(const char* text, double* out) {
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(text, &end);
    if (errno != 0 || end == text || *end != 0 || !std::isfinite(v) || v < 0 || v > 3600000) return false;
    *out = v;
    return true;
}

bool parse_hz(const char* text, double* out) {
    errno = 0;
    char* end = nullptr;
    double v = std::strtod(text, &end);
    if (errno != 0 || end == text || *end != 0 || !std::isfinite(v) || v < 0 || v > 1000 || (v > 0 && v < 1))
        return false;
    *out = v;
    return true;
}

// A run kept under --data DIR keeps the GL driver's compiled shaders there
// too (DIR/cache/mesa_shader_cache): Mesa puts its disk cache in
// $XDG_CACHE_HOME unless MESA_SHADER_CACHE_DIR names a folder, and reads it
// when the driver loads. A folder the user names (also the older
// MESA_GLSL_CACHE_DIR) is kept. The folder is made by the caller first.
void keep_driver_cache_under(const std::string& data_home) {
    for (const char* name : {"MESA_SHADER_CACHE_DIR", "MESA_GLSL_CACHE_DIR"}) {
        const char* set = std::getenv(name);
        if (set && *set) return;
    }
    setenv("MESA_SHADER_CACHE_DIR", (data_home + "/cache").c_str(), 1);
}

bool ends_in_png(const std::string& name) {
    if (name.size() < 5) return false;
    std::string tail = name.substr(name.size() - 4);
    for (char& c : tail) c = char(std::tolower(static_cast<unsigned char>(c)));
    return tail == ".png" && name[name.size() - 5] != '/';
}

// The libraries' settings that only the environment carries: the GL
// driver's cache folder and the sound library's, both read at their first
// call. The one place the program changes its environment, before any
// thread starts: a setenv moves it from under another thread's getenv (the
// GL driver's at start among them).
//
// Both libraries make only the last folder of the names they are given,
// and load before anything else makes DIR/cache: it is made here first
// (private, as the run's other folders), else a first window run into a new
// DIR runs with the driver's cache off. What cannot be made is left to the
// libraries, which say so and keep nothing, rather than keep it elsewhere.
void set_library_environment(const std::string& data_home, bool silent) {
    if (!data_home.empty()) {
        zor_make_folders(data_home + "/cache");
        keep_driver_cache_under(data_home);
    }
    for (const vh_env_entry& e : vh_al_process_environment(silent, data_home))
        setenv(e.name, e.value.c_str(), e.replace ? 1 : 0);
}

}  // namespace

int main(int argc, char** argv) {
    // The GL driver takes and frees blocks of a few hundred KiB for many of
    // its draws; by default glibc hands each back to the kernel (munmap,
    // madvise) and the next draw faults fresh pages in again, which costs a
    // frame of many draws more than the drawing. Blocks up to 4 MiB come from
    // the heap, and up to 4 MiB of freed memory stays in each of the
    // allocator's arenas for the next block instead (a bound, so a game's
    // memory does not grow by it: the render thread and the driver's threads
    // have arenas of their own, and each keeps that much).
    mallopt(M_MMAP_THRESHOLD, 4 * 1024 * 1024);
    mallopt(M_TRIM_THRESHOLD, 4 * 1024 * 1024);
    bool headless = false;
    bool frames_given = false;
    bool open_url_given = false;
    bool install_desktop = false;
    zor_run_options options;
    for (int i = 1; i < argc; ++i) {
        const std::string a = argv[i];
        // An option's value: the next argument.
        auto value = [&](const char** out) {
            if (i + 1 >= argc) return false;
            *out = argv[++i];
            return true;
        };
        const char* v = nullptr;
        if (a == "--help" || a == "-h") {
            std::fputs(k_usage, stdout);
            return 0;
        } else if (a == "--version") {
            std::printf("vantrel %s\n", VANTREL_VERSION);
            return 0;
        } else if (a == "--headless") {
            headless = true;
        } else if (a == "--report-frames") {
            options.report_frames = true;
        } else if (a == "--install-desktop") {
            install_desktop = true;
        } else if (a == "--open-url" || a.compare(0, 11, "--open-url=") == 0) {
            if (open_url_given) return refuse("--open-url given more than once");
            open_url_given = true;
            if (a == "--open-url") {
                if (!value(&v)) return refuse(a + " needs a value");
                options.open_url = v;
            } else {
                options.open_url = a.substr(11);  // empty: started without a URL
            }
        } else if (a == "--resource" || a == "--data" || a == "--frames" || a == "--frame-ms" || a == "--refresh" ||
                   a == "--touch" || a == "--type" || a == "--key" || a == "--screenshot") {
            if (!value(&v)) return refuse(a + " needs a value");
            if (a == "--resource") {
                if (!options.resource.empty()) return refuse("more than one game folder (" + options.resource + ", " + v + ")");
                options.resource = v;
            } else if (a == "--data") {
                if (!*v) return refuse(a + " needs a folder");
                options.data_home = v;
            } else if (a == "--frames") {
                if (!parse_int(v, &options.frames))
                    return refuse(a + ": '" + v + "' is not a whole number from 0 to 100000000");
                frames_given = true;
            } else if (a == "--frame-ms") {
                if (!parse_ms(v, &options.frame_ms))
                    return refuse(a + ": '" + v + "' is not a number of milliseconds from 0 to 3600000");
            } else if (a == "--refresh") {
                if (!parse_hz(v, &options.refresh_hz))
                    return refuse(a + ": '" + v + "' is not 0 (unpaced) or a number of frames a second from 1 to 1000");
            } else if (a == "--touch") {
                zor_run_touch touch;
                if (!zor_parse_run_touch(v, &touch))
                    return refuse(a + ": '" + v + "' is not FRAME:start|moved|ended|cancelled:ID:X:Y");
                options.touches.push_back(touch);
            } else if (a == "--type" || a == "--key") {
                zor_run_key key;
                const bool typed = a == "--type";
                if (!(typed ? zor_parse_run_text(v, &key) : zor_parse_run_key(v, &key)))
                    return refuse(a + ": '" + v + "' is not " + (typed ? "FRAME:TEXT" : "FRAME:backspace|enter"));
                options.keys.push_back(key);
            } else {
                if (!ends_in_png(v)) return refuse(a + ": '" + v + "' does not end in .png");
                options.screenshot = v;
            }
        } else if (a.size() > 1 && a[0] == '-') {
            return refuse("unknown option '" + a + "'");
        } else {
            if (!options.resource.empty()) return refuse("more than one game folder (" + options.resource + ", " + a + ")");
            options.resource = a;
        }
    }
    if (options.resource.empty()) return refuse("no game folder given");
    if (install_desktop) {
        if (headless || open_url_given) return refuse("--install-desktop takes only the game folder");
        std::string error;
        const zor_settings settings = zor_settings::from_environment();
        zor_game game;
        if (!zor_game::load(options.resource, options.data_home, &game, &error, settings)) {
            std::fprintf(stderr, "vantrel: %s\n", error.c_str());
            return 1;
        }
        return zor_install_desktop_entry(game, "/proc/self/exe", settings);
    }
    if (headless) {
        if (open_url_given) return refuse("--open-url needs a window run (the game's running instance is a window)");
        if (options.refresh_hz >= 0) return refuse("--refresh needs a window run (a headless run's frame time is --frame-ms)");
        if (frames_given && options.frames == 0)
            return refuse("--frames 0 runs until the window is closed; a headless run needs 1 or more");
        set_library_environment(options.data_home, true);
        return zor_run_game(options);
    }
    if (!frames_given) options.frames = 0;  // a window runs until it is closed
    set_library_environment(options.data_home, false);
    return zor_run_window(options);
}
