// SPDX-License-Identifier: GPL-3.0-or-later
// The application side against a provider in another process, which the test
// starts in a temporary runtime folder and ends by its pid.

#include <gtest/gtest.h>
#include <signal.h>

#include <atomic>
#include <chrono>
#include <filesystem>

#include "camera-extension/ExtensionProcess.h"
#include "platform/cmio/Hardware.h"
#include "support/TempRuntimeDir.h"
#include "BuildPaths.h"

namespace velorin::cmio {
namespace {

using namespace std::chrono_literals;

TEST(ProviderProcess, ACrashedProviderGoesAndItsRestartIsFoundAgain) {
    velorin::test::TempRuntimeDir runtime;
    const std::string output = runtime.path() + "/provider.log";
    std::atomic<int> appeared{0}, gone{0};
    auto hw = Hardware::create();
    hw->addListener([&](DeviceEvent event, const DeviceInfo&) { ++(event == DeviceEvent::appeared ? appeared : gone); });

    for (int round = 0; round < 2; ++round) {
        SCOPED_TRACE(round);
        velorin::test::ChildProcess provider({VELORIN_CMIO_TEST_PROVIDER, "velorin-test"}, output);
        ASSERT_GT(provider.pid(), 0);
        auto device = hw->waitForDevice("Velorin IO", 3000ms);
        ASSERT_TRUE(device);
        PropertyValue uid;
        ASSERT_EQ(hw->getPropertyData(device->id, {selector::deviceUID}, uid), Status::ok);
        EXPECT_EQ(std::get<std::string>(uid), "legacy-uuid");
        ASSERT_EQ(device->streams.size(), 2u);
        ASSERT_EQ(hw->deviceStartStream(device->id, device->streams[0]), Status::ok);
        ASSERT_TRUE(velorin::test::eventually([&] { return provider.count("start source") == std::size_t(round + 1); }));

        // A crash leaves its socket file behind: the next start replaces it.
        provider.kill(SIGKILL);
        ASSERT_TRUE(velorin::test::eventually([&] { return gone == round + 1; }));
        EXPECT_TRUE(hw->devices().empty());
        EXPECT_EQ(hw->deviceStartStream(device->id, device->streams[0]), Status::badObject);
    }
    EXPECT_EQ(appeared, 2);
}

}  // namespace
}  // namespace velorin::cmio
