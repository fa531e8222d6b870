// What the web module hands the program: the web engine behind vh_web.h,
// built as a shared module of its own (host/webkit, the one unit
// that calls WebKitGTK and GTK) so that a run maps WebKit and GTK only when
// it shows a page. The program loads it with dlopen (vh_web.cpp) and takes
// its one entry point, vh_web_module_open, which answers the engine object
// (one per process, never freed) or null when the version differs. Both
// sides are built together from one tree: C++ types cross the boundary.
#pragma once

#include <string>

#include "host/vh_web.h"

// Raised whenever the classes below change.
constexpr int vh_web_module_version = 1;

// One page view of the engine (vh_web_view forwards to it).
class vh_web_module_page {
public:
    virtual ~vh_web_module_page() {}
    virtual void set_size(int width, int height, double zoom) = 0;
    virtual void load_uri(const std::string& url) = 0;
    virtual void load_html(const std::string& html) = 0;
    virtual void stop() = 0;
    virtual void run_script(const std::string& script) = 0;
    virtual void take_picture(vh_web_view::picture_fn done) = 0;
};

class vh_web_module {
public:
    // As vh_web_available, vh_web_set_data_folders and vh_web_pump.
    virtual bool available(std::string* why) = 0;
    virtual void set_data_folders(const std::string& data, const std::string& cache) = 0;
    virtual void pump(int max_rounds) = 0;
    // Null with *why when no view can be made.
    virtual vh_web_module_page* create_page(vh_web_events events, std::string* why) = 0;

protected:
    ~vh_web_module() {}
};

#define VH_WEB_MODULE_ENTRY "vh_web_module_open"
extern "C" typedef vh_web_module* (*vh_web_module_entry)(int version);
