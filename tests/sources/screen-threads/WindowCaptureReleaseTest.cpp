// SPDX-License-Identifier: GPL-3.0-or-later
// A window capture let go while another thread sets up an X connection (the
// set-up holds the lock that closing a connection takes, across its round
// trips): the release waits neither for that nor for a tick's X requests,
// and once it returns nothing more reaches the delegate.
#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <memory>
#include <thread>

#include "platform/screen/XConnection.h"
#include "sources/screen/JqvWindowCapture.h"
#include "support/Eventually.h"
#include "support/StalledXServer.h"
// Xlib last: its macros would clash with the headers above.
#include "support/XvfbTest.h"

namespace velorin {
namespace {

using namespace std::chrono_literals;

struct Pictures : JqvWindowCaptureDelegate {
    std::atomic<int> count{0};
    void outputImage(const media::PixelBufferRef&, uint32_t) override { ++count; }
};

class WindowCaptureRelease : public testing::XvfbTest {};

TEST_F(WindowCaptureRelease, WaitsNeitherForAnotherThreadsConnectionSetUpNorForATick) {
    ASSERT_NO_FATAL_FAILURE(startX(false));
    const Window window = x.createWindow({0, 0, 320, 180, 0x3366CC});
    auto pictures = std::make_shared<Pictures>();
    auto capture = std::make_unique<JqvWindowCapture>(x.name());
    capture->setDelegate(pictures);
    capture->setCurrentWindowID(static_cast<uint32_t>(window));
    capture->startTimer();
    ASSERT_TRUE(test::eventually([&] { return pictures->count >= 2; }));

    testing::StalledXServer stalled;
    ASSERT_TRUE(stalled.listening());
    std::atomic<bool> opened{false};
    std::thread opener([&] { opened = screen::XConnection::open(stalled.displayName()) != nullptr; });
    ASSERT_TRUE(test::eventually([&] { return stalled.clientWaiting(); }));

    auto release = std::async(std::launch::async, [&] { JqvWindowCapture::release(std::move(capture)); });
    const bool wentOn = release.wait_for(10s) == std::future_status::ready;
    stalled.close();  // the other thread's open fails, and the capture can go
    release.wait();
    const int delivered = pictures->count;
    opener.join();
    EXPECT_TRUE(wentOn) << "the release waited for another thread's X set-up";
    EXPECT_FALSE(opened);
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(pictures->count, delivered) << "a picture came after the release";
    // Closed before the X server's display of the test is.
    EXPECT_TRUE(JqvWindowCapture::waitForReleases(10s));
}

}  // namespace
}  // namespace velorin
