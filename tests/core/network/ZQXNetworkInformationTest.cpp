// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>
#include <sched.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <map>

#include "core/ZQXNetworkInformation.h"
#include "platform/process/Process.h"
#include "platform/sysinfo/SysInfo.h"
#include "support/TempHome.h"

using namespace velorin;

namespace {

// Compares what the network class reports with values obtained independently: fixed loopback
// addresses, hardware addresses read from sysfs, and a private namespace whose interfaces are set
// up with known addresses. The interface choice depends on the process environment, so tests that
// need the free choice unset VELORIN_LAN_INTERFACE first. The namespace test works in a forked
// child, which sends key=value lines through a pipe to the parent, and the parent does the
// asserting. Where the machine has no LAN interface or forbids namespaces, those tests skip.
std::string sysAddress(const std::string& name) {
    std::string text = test::readFile("/sys/class/net/" + name + "/address");
    // Sysfs gives lower-case hex and a final newline, while the class reports upper case, so
    // "0a:1b\n" has to become "0A:1B" before the two can be compared.
    text.erase(std::remove(text.begin(), text.end(), '\n'), text.end());
    std::transform(text.begin(), text.end(), text.begin(), [](unsigned char c) { return std::toupper(c); });
    return text;
}

}  // namespace

TEST(ZQXNetworkInformation, LoopbackUnderTheTestEnvironment) {
    auto info = ZQXNetworkInformation::shareInstance();
    EXPECT_EQ(info, ZQXNetworkInformation::shareInstance());
    EXPECT_EQ(info->primaryIPv4Address(), "127.0.0.1");
    EXPECT_EQ(info->primaryMACAddress(), sysAddress("lo"));
    auto names = info->allInterfaceNames();
    EXPECT_NE(std::find(names.begin(), names.end(), "lo"), names.end());
    auto local = info->getLocalInfoForCurrentWiFi();
    EXPECT_EQ(local["localIp"], "127.0.0.1");
    EXPECT_EQ(local["broadcast"], "127.0.0.255");
    EXPECT_EQ(local["netmask"], "255.0.0.0");
    EXPECT_EQ(local["interface"], "lo");
    EXPECT_EQ(info->primaryBroadCastAddress(), "127.0.0.255");
    ZQXNetworkInformation::unshare();
    // The old instance is still held by info, so its address cannot be reused and the comparison
    // really tells two objects apart.
    EXPECT_NE(info, ZQXNetworkInformation::shareInstance());
    // A new instance has no interface list until something asks for one.
    EXPECT_FALSE(ZQXNetworkInformation::shareInstance()->allInterfaces());
}

TEST(ZQXNetworkInformation, ChosenInterfaceOfThisMachine) {
    const char* saved = getenv("VELORIN_LAN_INTERFACE");
    std::string keep = saved ? saved : "";
    unsetenv("VELORIN_LAN_INTERFACE");
    std::string lan = sysinfo::lanInterfaceName();
    ZQXNetworkInformation info;
    // The query has to run while the variable is unset; restoring it comes before the skip and the
    // assertions, so an early return cannot leave later tests without it.
    auto mac = info.primaryMACAddress();
    if (!keep.empty()) setenv("VELORIN_LAN_INTERFACE", keep.c_str(), 1);
    if (lan.empty()) GTEST_SKIP() << "no LAN interface on this machine";
    ASSERT_TRUE(mac);
    EXPECT_EQ(*mac, sysAddress(lan));
}

TEST(ZQXNetworkInformation, SameLanComparison) {
    struct Case {
        const char *a, *b, *mask;
        bool same;
    } cases[] = {
        {"192.168.1.10", "192.168.1.20", "255.255.255.0", true},
        {"192.168.1.10", "192.168.2.20", "255.255.255.0", false},
        {"192.168.1.10", "192.168.2.20", "255.255.0.0", true},
        {"192.168.1", "192.168.1.20", "255.255.255.0", false},
        {"192.168.1.10", "192.168.1.20", "255.255.255", false},
        {"", "", "", false},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(ZQXNetworkInformation::isSameLANCompareTheIP(c.a, c.b, c.mask), c.same) << c.a << " " << c.b;
    }
}

// A network namespace of the test's own, with two veth pairs: en1 (fixed MAC,
// 10.0.0.5) and en2 (192.168.0.7). Nothing in it reaches any other network.
TEST(ZQXNetworkInformation, InterfaceRuleInAPrivateNetworkNamespace) {
    int out[2];
    ASSERT_EQ(pipe(out), 0);
    pid_t child = fork();
    ASSERT_GE(child, 0);
    if (child == 0) {
        close(out[0]);
        auto say = [&](const std::string& line) { (void)!write(out[1], (line + "\n").data(), line.size() + 1); };
        // Only the child changes namespace, so the test process keeps its own network. The call
        // needs privileges, and a refusal is reported as a skip.
        if (unshare(CLONE_NEWNET) != 0) {
            say("skip=unshare");
            // _exit ends the child without running the test framework's exit handlers, which
            // belong to the parent.
            _exit(0);
        }
        unsetenv("VELORIN_LAN_INTERFACE");
        const std::vector<std::vector<std::string>> setup = {
            {"ip", "link", "add", "en1", "address", "0a:1b:2c:3d:4e:5f", "type", "veth", "peer", "name", "veth1"},
            {"ip", "link", "add", "en2", "address", "02:00:00:00:00:07", "type", "veth", "peer", "name", "veth2"},
            {"ip", "addr", "add", "10.0.0.5/24", "broadcast", "+", "dev", "en1"},
            {"ip", "addr", "add", "192.168.0.7/24", "broadcast", "+", "dev", "en2"},
            {"ip", "link", "set", "lo", "up"},
            {"ip", "link", "set", "veth1", "up"},
            {"ip", "link", "set", "veth2", "up"},
            {"ip", "link", "set", "en1", "up"},
            {"ip", "link", "set", "en2", "up"},
        };
        for (const auto& argv : setup) {
            if (!process::run(argv).succeeded()) {
                say("skip=ip");
                _exit(0);
            }
        }
        ZQXNetworkInformation info;
        say("lan=" + sysinfo::lanInterfaceName());
        say("mac=" + info.primaryMACAddress().value_or("none"));
        say("ip=" + info.primaryIPv4Address().value_or("none"));
        say("en2mac=" + info.MACAddressForInterfaceName("en2").value_or("none"));
        auto local = info.getLocalInfoForCurrentWiFi();
        say("local=" + local["interface"] + " " + local["localIp"] + " " + local["broadcast"] + " " + local["netmask"]);
        // Without a default route the choice was en1; adding one through en2 must move it there,
        // so this step comes after the other answers are reported.
        process::run({"ip", "route", "add", "default", "dev", "en2"});
        say("routed=" + sysinfo::lanInterfaceName());
        _exit(0);
    }
    // The read loop ends only when every write end is closed, so the parent has to drop its own
    // copy first.
    close(out[1]);
    std::string text;
    char buffer[512];
    for (ssize_t n; (n = read(out[0], buffer, sizeof buffer)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
    close(out[0]);
    int status = 0;
    waitpid(child, &status, 0);
    std::map<std::string, std::string> got;
    // Only lines ended by a newline are taken, each split at its first '='. If the child dies
    // early, its keys are missing and got[] yields empty strings, which fail the comparisons
    // below.
    for (std::size_t start = 0, end; (end = text.find('\n', start)) != std::string::npos; start = end + 1) {
        std::string line = text.substr(start, end - start);
        got[line.substr(0, line.find('='))] = line.substr(line.find('=') + 1);
    }
    if (got.count("skip")) GTEST_SKIP() << "cannot make a network namespace here (" << got["skip"] << ")";
    EXPECT_EQ(got["lan"], "en1");
    EXPECT_EQ(got["mac"], "0A:1B:2C:3D:4E:5F");
    EXPECT_EQ(got["ip"], "10.0.0.5");
    EXPECT_EQ(got["en2mac"], "02:00:00:00:00:07");
    EXPECT_EQ(got["local"], "en2 192.168.0.7 192.168.0.255 255.255.255.0");
    EXPECT_EQ(got["routed"], "en2");
}
