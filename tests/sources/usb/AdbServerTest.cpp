// SPDX-License-Identifier: GPL-3.0-or-later
// The adb server of a run, with a fake adb that records its commands and a
// loopback socket standing for a server that runs or not: restarted at
// start either way, ended at quit only when this run started it.
#include "sources/usb/AdbServer.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "sources/usb/KRCommandManager.h"
#include "tests/sources/usb/FakeAdb.h"
#include "tests/sources/usb/HeldPort.h"

using namespace velorin;
using namespace velorin::testing;
using Args = std::vector<std::string>;

namespace {

class AdbServerTest : public ::testing::Test {
protected:
    void TearDown() override { unsetenv("ANDROID_ADB_SERVER_PORT"); }
};

}  // namespace

TEST_F(AdbServerTest, AServerThisRunStartedEndsAtQuitAndOneThatRanBeforeStays) {
    struct Case {
        const char* what;
        bool runningBefore;
        std::vector<Args> atQuit;
    };
    for (const Case& c : {Case{"none ran before", false, {{"kill-server"}, {"start-server"}, {"kill-server"}}},
                          Case{"one ran before", true, {{"kill-server"}, {"start-server"}}}}) {
        SCOPED_TRACE(c.what);
        HeldPort server(c.runningBefore);
        ASSERT_NE(server.port(), 0);
        setenv("ANDROID_ADB_SERVER_PORT", std::to_string(server.port()).c_str(), 1);
        EXPECT_EQ(AdbServer::port(), server.port());
        EXPECT_EQ(AdbServer::answers(), c.runningBefore);
        FakeAdb adb;
        KRCommandManager commands;
        commands.setAdbPath(adb.path);
        AdbServer adbServer(commands);
        EXPECT_FALSE(adbServer.startedHere()) << "before the restart";
        adbServer.restart();
        EXPECT_EQ(adb.calls(), (std::vector<Args>{{"kill-server"}, {"start-server"}}));
        EXPECT_EQ(adbServer.startedHere(), !c.runningBefore);
        adbServer.endIfStarted();
        adbServer.endIfStarted();  // once
        EXPECT_EQ(adb.calls(), c.atQuit);
    }
}

TEST_F(AdbServerTest, ThePortIsAdbsOwnAndNoAdbStartsNothing) {
    for (const auto& [text, port] : std::vector<std::pair<const char*, uint16_t>>{
             {"6037", 6037}, {"", 5037}, {"0", 5037}, {"65536", 5037}, {"50x", 5037}}) {
        setenv("ANDROID_ADB_SERVER_PORT", text, 1);
        EXPECT_EQ(AdbServer::port(), port) << text;
    }
    unsetenv("ANDROID_ADB_SERVER_PORT");
    EXPECT_EQ(AdbServer::port(), 5037);

    HeldPort nothing(false);
    setenv("ANDROID_ADB_SERVER_PORT", std::to_string(nothing.port()).c_str(), 1);
    FakeAdb adb;
    KRCommandManager commands;
    commands.setAdbPath(adb.dir + "/missing-adb");
    AdbServer adbServer(commands);
    adbServer.restart();
    EXPECT_FALSE(adbServer.startedHere());
    adbServer.endIfStarted();
    EXPECT_TRUE(adb.calls().empty());
}
