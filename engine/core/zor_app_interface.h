// The engine's view of the application object. The engine calls these hooks at
// launch, at every lifecycle change, once per frame and at terminate; it holds
// the application through this interface only and never owns it.
#pragma once

#include "engine/core/zor_platform_types.h"

struct zor_platform_table;

class zor_app_interface {
public:
    virtual ~zor_app_interface() {}

    // Configuration hooks; the engine never calls them.
    virtual void set_config(const zorcstringref& key, const zorcstringref& value) { (void)key; (void)value; }
    // Default: an empty string.
    virtual zorcstring get_config(const zorcstringref& key);

    // Called when the application is handed to the engine; must answer 0.
    virtual int on_create() { return 0; }
    // Last step of engine set-up, with the platform the engine was set up on
    // (valid until shutdown); its answer becomes set-up's answer (0 = success).
    virtual int on_init(const zor_platform_table& platform) = 0;
    // First step of engine shutdown while the engine still holds the application.
    virtual void on_destroy() = 0;
    // Engine start with the launch arguments (may be empty); 0 lets the engine run.
    virtual int on_start(zor_table<zorcstring, zorcstring>* args) = 0;
    virtual void on_close() = 0;
    virtual void on_pause() = 0;
    virtual void on_resume() = 0;
    virtual void on_home_pressed() = 0;
    virtual void on_back_pressed() = 0;
    virtual void on_enter_background() = 0;
    virtual void on_enter_foreground() = 0;
    // Never called by the engine (its own memory-warning hook does nothing).
    virtual void on_memory_warning() {}
    // Once per running frame: frame time times the time scale, and the raw frame time (seconds).
    virtual void on_tick(float scaled_dt, float dt) = 0;
    // After the root scene and before the debug overlay, on rendered frames.
    virtual void on_draw() = 0;
    virtual void on_logica_size_changed(const zor_size& size) = 0;
    virtual void on_window_size_changed(const zor_size& size) = 0;
    // Orientation bit: 1 portrait, 2 upside down, 4 landscape left, 8 landscape right.
    virtual void on_orientation_changed(int orientation) = 0;
    // The network type code of zor_system_interface::get_network_type, passed on as it is.
    virtual void on_networktype_changed(int type) = 0;
    // Non-zero when the URL was handled.
    virtual int on_open_url(const zorcstringref& url, const zorcstringref& source) {
        (void)url;
        (void)source;
        return 0;
    }
};
