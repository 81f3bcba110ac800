// SPDX-License-Identifier: GPL-3.0-or-later
// Camera connected and disconnected notices on the default notification center.
#include "platform/avfoundation/CaptureDeviceNotices.h"

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include "platform/cmio/Hardware.h"
#include "platform/cmio/TestProvider.h"
#include "platform/notify/NotificationCenter.h"
#include "support/TempRuntimeDir.h"

namespace velorin::avfoundation {
namespace {

// A recorder subscribed to the default notification center checks that a virtual camera is
// announced when its provider starts and again when it stops. The observer turns each notification
// into a Notice and stores it under a mutex, while the test thread sleeps on the condition
// variable until enough have arrived. The recorder is built before the notices start, so the first
// announcement cannot slip past it. The notices are stopped before the records are compared.
struct Notice {
    std::string name;
    CaptureDeviceRef device;
    std::optional<std::string> custom;  // the stream property read from inside the notice
};

// Observes both notices on the posting thread, as the sink feeder does.
struct NoticeRecorder {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Notice> notices;
    std::vector<notify::Token> tokens;

    // Read on the posting thread without the mutex, so it has to be set before the notices start.
    std::function<std::optional<std::string>()> ask;

    NoticeRecorder() {
        for (const char* name : {kCaptureDeviceWasConnected, kCaptureDeviceWasDisconnected})
            tokens.push_back(notify::NotificationCenter::defaultCenter().addObserver(
                name, nullptr, [this](const notify::Notification& n) {
                    // The pointer form of any_cast gives null for another type instead of
                    // throwing; the record then holds a null device, which the test reports.
                    auto* device = std::any_cast<CaptureDeviceRef>(&n.object);
                    // Asked before the mutex is taken, so a slow answer from the provider does not
                    // block waitFor. A disconnected notice leaves the value empty.
                    auto custom = ask && n.name == kCaptureDeviceWasConnected ? ask() : std::nullopt;
                    std::lock_guard lock(mutex);
                    notices.push_back({n.name, device ? *device : nullptr, custom});
                    changed.notify_all();
                }));
    }
    ~NoticeRecorder() {
        // The observers capture this recorder, so they are removed before its members go away.
        for (auto& token : tokens) notify::NotificationCenter::defaultCenter().removeObserver(token);
    }
    bool waitFor(std::size_t count) {
        std::unique_lock lock(mutex);
        // The count is a running total, so the test waits for 1 and then 2. A total already
        // reached returns at once; after three seconds the result is false.
        return changed.wait_for(lock, std::chrono::seconds(3), [&] { return notices.size() >= count; });
    }
};

TEST(CaptureDeviceNotices, APublishedVirtualCameraIsAnnouncedWhenItComesAndGoes) {
    test::TempRuntimeDir runtime;
    auto hardware = cmio::Hardware::create();
    NoticeRecorder recorder;
    // Posted on the notices' own queue, not the layer's thread: an observer
    // can ask the provider from inside the notice.
    recorder.ask = [&]() -> std::optional<std::string> {
        auto devices = hardware->devices();
        if (devices.empty() || devices[0].streams.empty()) return std::nullopt;
        auto properties = hardware->copyProperties(devices[0].streams[0], {"4cc_just_glob_0000"});
        return properties ? properties->text("4cc_just_glob_0000") : std::nullopt;
    };
    CaptureDeviceNotices notices(*hardware);
    notices.start();
    notices.start();  // a second start adds no second watch

    auto provider = cmio::test::TestProvider::make("notices-test");
    ASSERT_TRUE(cmio::Provider::startService(provider->provider));
    ASSERT_TRUE(recorder.waitFor(1));
    provider->provider->stopService();
    ASSERT_TRUE(recorder.waitFor(2));
    notices.stop();

    std::lock_guard lock(recorder.mutex);
    // waitFor also accepts more notices than asked for, so this exact count is what would show a
    // duplicate caused by the second start.
    ASSERT_EQ(recorder.notices.size(), 2u);
    EXPECT_EQ(recorder.notices[0].name, kCaptureDeviceWasConnected);
    EXPECT_EQ(recorder.notices[1].name, kCaptureDeviceWasDisconnected);
    for (const auto& notice : recorder.notices) {
        ASSERT_TRUE(notice.device);
        EXPECT_EQ(notice.device->uniqueID, "legacy-uuid");
        EXPECT_EQ(notice.device->localizedName, kOwnVirtualCameraName);
        EXPECT_EQ(notice.device->backend, DeviceBackend::virtualCamera);
    }
    EXPECT_EQ(recorder.notices[0].custom, std::optional<std::string>("toto"));
}

}  // namespace
}  // namespace velorin::avfoundation
