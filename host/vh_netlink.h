// The kind of network the machine is on, from the kernel's routing tables
// over a route-netlink socket: no default route (IPv4 or IPv6) through a
// link that is up gives 0, a default route through a wireless interface 5,
// any other default route 8 (the engine's network type codes).
//
// vh_route_watch follows the kernel's link, address and route changes on a
// descriptor the run loop watches, so a change is heard when it happens and
// nothing is read between changes.
#pragma once

#include <string>

enum { vh_network_none = 0, vh_network_wifi = 5, vh_network_other = 8 };

// Asks the kernel now (a route dump); 0 when it cannot be asked.
int vh_network_type_query();

// The code every reader of the network type uses: the watch's current code
// while one is open, else a fresh query. Any thread.
int vh_network_type();

// Whether the interface is a wireless one (sys_class_net/NAME/wireless or
// .../phy80211 exists).
bool vh_interface_is_wireless(const std::string& name, const std::string& sys_class_net = "/sys/class/net");

class vh_route_watch {
public:
    vh_route_watch() {}
    ~vh_route_watch();
    vh_route_watch(const vh_route_watch&) = delete;
    vh_route_watch& operator=(const vh_route_watch&) = delete;

    // Joins the kernel's link, address and route groups and reads the
    // current code; false with a reason when the socket cannot be had.
    bool open(std::string* error);
    // Non-blocking; readable when the kernel reported a change.
    int fd() const { return mfd; }
    // Takes every waiting report and, when there was one, reads the state
    // again; answers the current code.
    int on_readable();
    int current() const { return mcurrent; }

private:
    int mfd = -1;
    int mcurrent = vh_network_none;
};
