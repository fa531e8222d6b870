// What the desktop tells a running game besides its window's events: the
// network type (route netlink) and memory pressure (the kernel's pressure
// notification), each a descriptor on the run loop, heard when it changes.
#pragma once

#include <cstdint>
#include <memory>
#include <string>

class vh_memory_pressure;
class vh_route_watch;
class vh_runloop;
class zor_app_delegate;

// At most one memory warning within this time.
inline constexpr int64_t zor_memory_warning_gap_ms = 10000;

class zor_desktop_sources {
public:
    zor_desktop_sources();
    ~zor_desktop_sources();
    zor_desktop_sources(const zor_desktop_sources&) = delete;
    zor_desktop_sources& operator=(const zor_desktop_sources&) = delete;

    // Starts following the network and memory pressure for the delegate's
    // engine. memory_source: a FIFO to hear instead of the kernel ("" for
    // the kernel). A source that cannot be had is reported on standard
    // error and left out.
    void start(vh_runloop* loop, zor_app_delegate* delegate, const std::string& memory_source);
    void stop();

private:
    void on_network();
    void on_memory();
    vh_runloop* mloop = nullptr;
    zor_app_delegate* mdelegate = nullptr;
    std::unique_ptr<vh_route_watch> mroutes;
    std::unique_ptr<vh_memory_pressure> mpressure;
    int mroutes_watch = -1;
    int mpressure_watch = -1;
    int mnetwork = 0;
    bool mwarned = false;
    int64_t mlast_warning_ms = 0;
};
