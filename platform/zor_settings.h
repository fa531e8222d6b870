// The run's settings table: every environment variable the program itself
// heeds, read once by the launch into one plain value and handed down, part
// by part, to what uses it (the game's folders and service overrides, the
// script host's heap bound, the render thread, the name resolver, the key
// store, the store's clock, the locale). This file's reader is the only one
// of those variables; docs/running.md lists them. The host layer still reads
// the variables of the outside libraries' own conventions (DISPLAY,
// WAYLAND_DISPLAY, ALSOFT_LOGLEVEL, DBUS_SESSION_BUS_ADDRESS for
// notifications) beside the library it wraps.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <map>
#include <optional>
#include <string>

struct zor_settings {
    // $HOME, $XDG_DATA_HOME, $XDG_CACHE_HOME, $XDG_RUNTIME_DIR as set ("" when
    // unset); the game's folders decide what a relative value means.
    std::string home;
    std::string data_home;
    std::string cache_home;
    std::string runtime_dir;
    // The variables of zor_game_setting_names that are set (non-empty), by
    // variable name: they override the game's app.properties.
    std::map<std::string, std::string> service_overrides;
    // VANTREL_LUA_HEAP_LIMIT: the script host's heap bound in bytes (a number
    // with an optional K, M or G suffix); 0, the default, also for a value
    // that is not such a number, zero or too large: the script host's own.
    size_t lua_heap_limit = 0;
    // VANTREL_PRESENT=surface: a window's frames always swap the EGL window
    // surface, never go through X shared memory.
    bool shared_memory_present = true;
    // VANTREL_SKIP_UNCHANGED=0: the render thread draws every frame, also
    // one that would draw again exactly the picture it holds.
    bool skip_unchanged = true;
    // VANTREL_MEMORY_PRESSURE_SOURCE: a FIFO a window run hears memory
    // pressure from instead of the kernel ("" for the kernel's).
    std::string memory_pressure_source;
    // VANTREL_DNS_SERVERS: "host:port,..." the name service asks instead of
    // the system's resolv.conf ("" for those).
    std::string dns_servers;
    // VANTREL_FLUSH_QUADS: a glFlush every this many merged quads (0: never;
    // a negative number counts as 0); -1 when unset: the renderer chooses.
    int flush_quads = -1;
    // VANTREL_DEPTH_ORDER_SHARE: the share of a frame's fragments the
    // depth-order pass must be estimated to cull (a negative number counts
    // as 0); -1 when unset: the default.
    float depth_order_share = -1;
    // LP_NUM_THREADS (Mesa's software rasteriser's own thread count): the
    // threads the render thread shades with, at most the processors the
    // program may run on; 0 when unset, negative or not a number: those
    // processors. The rasteriser takes 0 for shading on the thread that
    // flushes, which is 1 here.
    int raster_threads = 0;
    // VANTREL_RASTER_APART: "0" leaves a software rasteriser's threads where
    // the kernel puts them; otherwise they are kept apart on the processors
    // (vh_threads::spread).
    bool raster_apart = true;
    // VANTREL_BILL_CLOCK: fixed Unix seconds for the account bills' time
    // stamps (tests); unset or not a whole number: the real time.
    std::optional<int64_t> bill_clock;
    // The first of LC_ALL, LC_MESSAGES and LANG that is set, else "C": the
    // language and country the system interface answers.
    std::string locale = "C";
    // DBUS_SESSION_BUS_ADDRESS is set: the key store may ask the desktop's
    // Secret Service (never without a session bus, which would wait for
    // bus activation).
    bool session_bus = false;

    // Reads the table through env (a variable's value, "" when unset); tests
    // pass a table of their own.
    typedef std::function<std::string(const char* name)> lookup;
    static zor_settings read(const lookup& env);
    // Reads the process's environment: the launch calls this once.
    static zor_settings from_environment();
};
