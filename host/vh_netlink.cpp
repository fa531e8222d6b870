/*
 * Works out the network type from a route-netlink dump. Each usable default route of the main
 * table gives its interfaces, and which of those are up decides between none, wifi and other.
 * vh_route_watch keeps a socket joined to the kernel's change groups. open, and each on_readable
 * that drained reports, query again and store the code in g_watched, which vh_network_type reads
 * from any thread instead of dumping.
 */
#include "host/vh_netlink.h"

#include <atomic>
#include <cerrno>
#include <cstring>
#include <set>
#include <vector>

#include <linux/netlink.h>
#include <linux/rtnetlink.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/time.h>
#include <unistd.h>

namespace {

// The open watch's code, or -1 when no watch is open.
std::atomic<int> g_watched{-1};

// The interfaces of a default route of one route message (its output
// interface, or each hop's of a multipath route); none when the route is not
// a usable default route of the main table.
void default_route_interfaces(const struct nlmsghdr* h, std::set<int>* out) {
    // Only default routes count: a destination prefix length of 0, a unicast type, and no dead or
    // link-down flag.
    const struct rtmsg* r = static_cast<const struct rtmsg*>(NLMSG_DATA(h));
    if (h->nlmsg_len < NLMSG_LENGTH(sizeof(*r))) return;
    if (r->rtm_dst_len != 0 || r->rtm_type != RTN_UNICAST) return;
    if (r->rtm_flags & (RTNH_F_DEAD | RTNH_F_LINKDOWN)) return;
    // rtm_table holds only 8 bits; an RTA_TABLE attribute, when present, gives the full table
    // number and overrides it.
    unsigned table = r->rtm_table;
    int oif = 0;
    std::vector<int> hops;
    int len = int(h->nlmsg_len) - int(NLMSG_LENGTH(sizeof(*r)));
    for (const struct rtattr* a = RTM_RTA(r); RTA_OK(a, len); a = RTA_NEXT(a, len)) {
        if (a->rta_type == RTA_TABLE && RTA_PAYLOAD(a) >= sizeof(uint32_t)) {
            uint32_t t = 0;
            std::memcpy(&t, RTA_DATA(a), sizeof t);
            table = t;
        } else if (a->rta_type == RTA_OIF && RTA_PAYLOAD(a) >= sizeof(int)) {
            std::memcpy(&oif, RTA_DATA(a), sizeof oif);
        } else if (a->rta_type == RTA_MULTIPATH) {
            // Next hops are walked only while a whole rtnexthop and its declared length fit in
            // what remains, so a short or damaged attribute ends the walk instead of reading past
            // it.
            int left = int(RTA_PAYLOAD(a));
            const struct rtnexthop* nh = static_cast<const struct rtnexthop*>(RTA_DATA(a));
            while (left >= int(sizeof(*nh)) && nh->rtnh_len >= sizeof(*nh) && int(nh->rtnh_len) <= left) {
                if (!(nh->rtnh_flags & (RTNH_F_DEAD | RTNH_F_LINKDOWN))) hops.push_back(nh->rtnh_ifindex);
                left -= RTNH_ALIGN(nh->rtnh_len);
                nh = RTNH_NEXT(nh);
            }
        }
    }
    // The table is known only after every attribute has been read, so interfaces are gathered
    // first and kept only for the main table.
    if (table != RT_TABLE_MAIN) return;
    if (oif > 0) out->insert(oif);
    for (int i : hops)
        if (i > 0) out->insert(i);
}

// Looks up the name from the index, then reads IFF_UP through an ordinary datagram socket. An
// interface that has vanished answers false.
bool interface_up(int ifindex, char name[IF_NAMESIZE]) {
    if (!if_indextoname(unsigned(ifindex), name)) return false;
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) return false;
    struct ifreq ifr;
    std::memset(&ifr, 0, sizeof ifr);
    std::strncpy(ifr.ifr_name, name, IF_NAMESIZE - 1);
    const bool up = ioctl(s, SIOCGIFFLAGS, &ifr) == 0 && (ifr.ifr_flags & IFF_UP);
    close(s);
    return up;
}

}  // namespace

bool vh_interface_is_wireless(const std::string& name, const std::string& sys_class_net) {
    // A name with a slash, or . or .., would lead outside sys_class_net, so it is never wireless.
    if (name.empty() || name.find('/') != std::string::npos || name == "." || name == "..") return false;
    struct stat st;
    const std::string base = sys_class_net + "/" + name;
    return stat((base + "/wireless").c_str(), &st) == 0 || stat((base + "/phy80211").c_str(), &st) == 0;
}

int vh_network_type_query() {
    const int fd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_ROUTE);
    if (fd < 0) return vh_network_none;
    // The kernel answers a dump at once; the time-out only guards against a
    // socket that never answers.
    struct timeval tv = {5, 0};
    setsockopt(fd, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
    struct {
        struct nlmsghdr h;
        struct rtmsg r;
    } req;
    std::memset(&req, 0, sizeof req);
    // Dumps routes of every family (AF_UNSPEC), so IPv4 and IPv6 default routes both come back.
    req.h.nlmsg_len = NLMSG_LENGTH(sizeof(struct rtmsg));
    req.h.nlmsg_type = RTM_GETROUTE;
    req.h.nlmsg_flags = NLM_F_REQUEST | NLM_F_DUMP;
    req.h.nlmsg_seq = 1;
    req.r.rtm_family = AF_UNSPEC;
    struct sockaddr_nl kernel;
    std::memset(&kernel, 0, sizeof kernel);
    kernel.nl_family = AF_NETLINK;
    if (sendto(fd, &req, req.h.nlmsg_len, 0, reinterpret_cast<struct sockaddr*>(&kernel), sizeof kernel) < 0) {
        close(fd);
        return vh_network_none;
    }
    std::set<int> interfaces;
    std::vector<char> buf(32768);
    bool done = false;
    // One recv can carry many messages, and a dump can take several recvs. The loop ends at
    // NLMSG_DONE, an NLMSG_ERROR, end of data, a failure or the receive time-out.
    while (!done) {
        const ssize_t n = recv(fd, buf.data(), buf.size(), 0);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        int len = int(n);
        for (const struct nlmsghdr* h = reinterpret_cast<const struct nlmsghdr*>(buf.data()); NLMSG_OK(h, len);
             h = NLMSG_NEXT(h, len)) {
            if (h->nlmsg_type == NLMSG_DONE || h->nlmsg_type == NLMSG_ERROR) {
                done = true;
                break;
            }
            if (h->nlmsg_type == RTM_NEWROUTE) default_route_interfaces(h, &interfaces);
        }
    }
    close(fd);
    int type = vh_network_none;
    // Wifi is answered as soon as any up interface is wireless; otherwise any up interface gives
    // other. With eth0 and wlan0 both up and holding a default route, the answer is 5.
    for (int i : interfaces) {
        char name[IF_NAMESIZE] = {0};
        if (!interface_up(i, name)) continue;
        if (vh_interface_is_wireless(name)) return vh_network_wifi;
        type = vh_network_other;
    }
    return type;
}

int vh_network_type() {
    // A watch's stored code is read without asking the kernel; -1 means no watch is open.
    const int watched = g_watched.load();
    return watched >= 0 ? watched : vh_network_type_query();
}

vh_route_watch::~vh_route_watch() {
    // Only an open watch clears the global code, so vh_network_type falls back to querying only
    // after such a watch is destroyed.
    if (mfd >= 0) {
        close(mfd);
        g_watched.store(-1);
    }
}

bool vh_route_watch::open(std::string* error) {
    if (mfd >= 0) return true;
    mfd = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC | SOCK_NONBLOCK, NETLINK_ROUTE);
    if (mfd < 0) {
        if (error) *error = std::string("no route-netlink socket: ") + std::strerror(errno);
        return false;
    }
    struct sockaddr_nl local;
    std::memset(&local, 0, sizeof local);
    local.nl_family = AF_NETLINK;
    // Link state, IPv4 and IPv6 addresses, and IPv4 and IPv6 routes: a change in any of them can
    // change which default route is usable.
    local.nl_groups = RTMGRP_LINK | RTMGRP_IPV4_IFADDR | RTMGRP_IPV6_IFADDR | RTMGRP_IPV4_ROUTE | RTMGRP_IPV6_ROUTE;
    if (bind(mfd, reinterpret_cast<struct sockaddr*>(&local), sizeof local) != 0) {
        if (error) *error = std::string("the route-netlink groups cannot be joined: ") + std::strerror(errno);
        close(mfd);
        mfd = -1;
        return false;
    }
    // Joined first, read second: a change between the two is heard, never lost.
    mcurrent = vh_network_type_query();
    g_watched.store(mcurrent);
    return true;
}

int vh_route_watch::on_readable() {
    if (mfd < 0) return mcurrent;
    bool changed = false;
    char buf[8192];
    // Reports are not parsed; each is only a sign that the state may have changed. The socket is
    // emptied until it would block, then one query follows however many reports arrived.
    for (;;) {
        const ssize_t n = recv(mfd, buf, sizeof buf, 0);
        if (n > 0) {
            changed = true;
            continue;
        }
        if (n < 0 && errno == EINTR) continue;
        // ENOBUFS: reports were lost while the loop was busy; the state is
        // read again all the same.
        if (n < 0 && errno == ENOBUFS) {
            changed = true;
            continue;
        }
        break;
    }
    if (changed) {
        mcurrent = vh_network_type_query();
        g_watched.store(mcurrent);
    }
    return mcurrent;
}
