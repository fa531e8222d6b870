// The descriptors a window run's loop watches for the desktop's events: the
// network type every reader shares, and the memory pressure notification.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <fstream>
#include <string>

#include "platform/zor_device_table.h"
#include "platform/zor_device_probe.h"
#include "services/tellum/tl_device_info.h"
#include "testkit.h"
#include "host/vh_netlink.h"
#include "host/vh_pressure.h"

namespace {

TEST(NetworkType, EveryReaderSharesTheRouteReading) {
    const int now = vh_network_type_query();
    ASSERT_TRUE(now == vh_network_none || now == vh_network_wifi || now == vh_network_other) << now;
    // An IPv4 default route (as the kernel's text table shows it) is never
    // read as no network.
    if (!acct_probe::default_route_interface().empty()) {
        EXPECT_NE(now, vh_network_none);
    }
    EXPECT_EQ(vh_network_type(), now);
    EXPECT_EQ(acct_probe::network_state(), now == vh_network_none ? "none" : "wifi");
    EXPECT_EQ(acctkit_device_facts::probe(acct_properties()).network, now == vh_network_none ? "" : "wifi");

    // While a watch is open every reader gets its code.
    vh_route_watch watch;
    std::string error;
    ASSERT_TRUE(watch.open(&error)) << error;
    EXPECT_EQ(watch.current(), now);
    EXPECT_EQ(watch.on_readable(), now);  // nothing waiting: the code stands
    EXPECT_EQ(vh_network_type(), now);
}

TEST(NetworkType, WirelessInterfacesAreKnownByTheirSysfsEntries) {
    vtest::temp_dir sys;
    ASSERT_EQ(mkdir((sys.path() + "/wlan0").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((sys.path() + "/wlan0/wireless").c_str(), 0755), 0);
    ASSERT_EQ(mkdir((sys.path() + "/wlp2s0").c_str(), 0755), 0);
    std::ofstream(sys.path() + "/wlp2s0/phy80211") << "";
    ASSERT_EQ(mkdir((sys.path() + "/eth0").c_str(), 0755), 0);
    EXPECT_TRUE(vh_interface_is_wireless("wlan0", sys.path()));
    EXPECT_TRUE(vh_interface_is_wireless("wlp2s0", sys.path()));
    EXPECT_FALSE(vh_interface_is_wireless("eth0", sys.path()));
    EXPECT_FALSE(vh_interface_is_wireless("../wlan0", sys.path()));
    EXPECT_FALSE(vh_interface_is_wireless("", sys.path()));
}

TEST(MemoryPressure, AStandInFifoCountsEachReadThatFindsBytes) {
    vtest::temp_dir dir;
    const std::string fifo = dir.file("pressure");
    ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
    vh_memory_pressure pressure;
    std::string error;
    ASSERT_TRUE(pressure.open(fifo, &error)) << error;
    EXPECT_FALSE(pressure.urgent());
    EXPECT_FALSE(pressure.take());  // nothing written yet
    const int w = open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
    ASSERT_GE(w, 0);
    ASSERT_EQ(write(w, "ab", 2), 2);
    close(w);
    EXPECT_TRUE(pressure.take());
    EXPECT_FALSE(pressure.take());  // drained; the writer's end did not wake it

    // A regular file is no descriptor to wait on.
    std::ofstream(dir.file("plain")) << "x";
    vh_memory_pressure plain;
    EXPECT_FALSE(plain.open(dir.file("plain"), &error));
    EXPECT_NE(error.find("not a FIFO"), std::string::npos) << error;
}

TEST(MemoryPressure, TheKernelsNotificationIsArmedWhereItExists) {
    struct stat st;
    if (stat("/proc/pressure/memory", &st) != 0) GTEST_SKIP() << "no /proc/pressure/memory on this kernel";
    vh_memory_pressure pressure;
    std::string error;
    ASSERT_TRUE(pressure.open("", &error)) << error;
    EXPECT_TRUE(pressure.urgent());
    EXPECT_GE(pressure.fd(), 0);
    EXPECT_FALSE(pressure.what().empty());
}

}  // namespace
