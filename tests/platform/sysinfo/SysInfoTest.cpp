// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "platform/sysinfo/SysInfo.h"
#include "support/TempHome.h"

using namespace velorin;

// Checks the system information functions against fixed input. Small files in a temporary home
// take the place of the route table, the serial number, the machine id and the OS release, and a
// path that was never written there plays the missing file. The LAN and loopback address tests use
// the real machine instead.
TEST(SysInfo, MacTextIsUpperCaseWithLeadingZeros) {
    const unsigned char mac[] = {0x0a, 0x1b, 0x2c, 0x3d, 0x4e, 0x5f};
    EXPECT_EQ(sysinfo::macText(mac, 6), "0A:1B:2C:3D:4E:5F");
    const unsigned char low[] = {0, 1, 2, 3, 4, 5};
    EXPECT_EQ(sysinfo::macText(low, 6), "00:01:02:03:04:05");
}

TEST(SysInfo, DefaultRouteWithTheLowestMetric) {
    test::TempHome home;
    home.write("route",
               "Iface\tDestination\tGateway \tFlags\tRefCnt\tUse\tMetric\tMask\t\tMTU\tWindow\tIRTT\n"
               "wlan0\t0000A8C0\t00000000\t0001\t0\t0\t600\t00FFFFFF\t0\t0\t0\n"
               "wlan0\t00000000\t0100A8C0\t0003\t0\t0\t600\t00000000\t0\t0\t0\n"
               "eth0\t00000000\t0101A8C0\t0003\t0\t0\t100\t00000000\t0\t0\t0\n"
               "down0\t00000000\t0101A8C0\t0002\t0\t0\t1\t00000000\t0\t0\t0\n");
    // A destination of 00000000 marks a default route. down0 has the lowest metric, 1, but its
    // flags 0002 lack the up bit 0001, so it is passed over; between the other two, 100 beats 600.
    EXPECT_EQ(sysinfo::defaultRouteInterface(home.path() + "/route"), "eth0");
    EXPECT_EQ(sysinfo::defaultRouteInterface(home.path() + "/missing"), "");
}

TEST(SysInfo, LanInterfaceFromTheEnvironment) {
    // The test runner pins the LAN interface to loopback.
    EXPECT_EQ(sysinfo::lanInterfaceName(), "lo");
    EXPECT_TRUE(sysinfo::isVirtualInterfaceName("veth12ab"));
    EXPECT_TRUE(sysinfo::isVirtualInterfaceName("br-1f2e"));
    EXPECT_FALSE(sysinfo::isVirtualInterfaceName("enp3s0"));
}

TEST(SysInfo, SerialNumberNeverShowsTheMachineId) {
    test::TempHome home;
    home.write("serial", "PF2ABC12\n");
    home.write("empty", "\n");
    home.write("machine-id", "0123456789abcdef0123456789abcdef\n");
    EXPECT_EQ(sysinfo::serialNumber(home.path() + "/serial", home.path() + "/machine-id"), "PF2ABC12");
    // A blank serial counts as none, so a value is derived from the machine id. The id's opening
    // digits must not show up in it.
    std::string derived = sysinfo::serialNumber(home.path() + "/empty", home.path() + "/machine-id");
    EXPECT_EQ(derived.size(), 64u);
    EXPECT_EQ(derived.find("0123456789"), std::string::npos);
    // A missing serial file gives the same value as a blank one, so the derived value stays the
    // same for one machine id.
    EXPECT_EQ(derived, sysinfo::serialNumber(home.path() + "/none", home.path() + "/machine-id"));
    EXPECT_EQ(sysinfo::serialNumber(home.path() + "/none", home.path() + "/none"), "");
}

TEST(SysInfo, OsVersionHasThreeNumbers) {
    test::TempHome home;
    home.write("a", "NAME=\"Debian\"\nVERSION_ID=\"12\"\n");
    home.write("b", "VERSION_ID=22.04\n");
    auto a = sysinfo::osVersion(home.path() + "/a");
    EXPECT_EQ(a.major, 12);
    // Parts that the release file leaves out become 0, so "12" reads as 12.0.0.
    EXPECT_EQ(a.minor, 0);
    EXPECT_EQ(a.patch, 0);
    auto b = sysinfo::osVersion(home.path() + "/b");
    EXPECT_EQ(b.major, 22);
    // The part after the dot is read as a number, so "04" gives 4.
    EXPECT_EQ(b.minor, 4);
    EXPECT_GT(sysinfo::osVersion(home.path() + "/none").major, 0);  // the kernel release
}

TEST(SysInfo, LoopbackAddresses) {
    auto all = sysinfo::interfaceAddresses();
    ASSERT_TRUE(all);
    bool found = false;
    for (const auto& a : *all) {
        // An interface can be listed once for each address it has, so the family is compared as
        // well as the name.
        if (a.name == "lo" && a.family == sysinfo::familyIPv4) {
            found = true;
            EXPECT_EQ(a.address, "127.0.0.1");
            EXPECT_EQ(a.netmask, "255.0.0.0");
            EXPECT_EQ(a.broadcast, "");
            EXPECT_TRUE(a.loopback);
        }
    }
    // Without this the test would pass even if lo were never listed.
    EXPECT_TRUE(found);
}
