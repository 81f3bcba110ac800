// SPDX-License-Identifier: GPL-3.0-or-later
#include "home/BackgroundSources.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <future>
#include <thread>

#include "core/NotificationDefines.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/log/Log.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/screen/XConnection.h"
#include "BuildPaths.h"
#include "support/Eventually.h"
#include "support/LoopbackHttpServer.h"
#include "support/MediaProbe.h"
#include "support/MovieMaker.h"
#include "support/StalledXServer.h"
#include "support/TempHome.h"
#include "support/XvfbTest.h"

namespace velorin {
namespace {

using namespace std::chrono_literals;
using velorin::testing::XvfbTest;

// Stands in for the controller: keeps what reaches the background element.
class Recorder : public BackgroundSourcesDelegate {
public:
    void updateBackgroundElement(const media::PixelBufferRef& pixelBuffer) override {
        std::lock_guard lock(mutex_);
        last_ = pixelBuffer;
        ++elements_;
    }
    void updateBackgroundPreview(const media::PixelBufferRef&) override { ++previews; }
    void layoutCameraBoxSmall() override { ++smallBoxes; }
    void windowBackgroundEnded() override { ++windowsEnded; }
    void playWebbrowserChanged(bool value) override { webFlag = value; }
    void playVideoChanged(bool value) override { videoFlag = value; }
    void videoBackgroundFailed(uint64_t video, const std::string& url, avfoundation::PlayerItem::Failure failure,
                               const std::string& why) override {
        std::lock_guard lock(mutex_);
        failures_.push_back({video, url, failure, why});
    }
    struct Failed {
        uint64_t video;
        std::string url;
        avfoundation::PlayerItem::Failure failure;
        std::string why;
    };
    std::vector<Failed> failures() {
        std::lock_guard lock(mutex_);
        return failures_;
    }

    media::PixelBufferRef last() {
        std::lock_guard lock(mutex_);
        return last_;
    }
    int elements() {
        std::lock_guard lock(mutex_);
        return elements_;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        last_.reset();
        elements_ = 0;
    }
    std::atomic<int> previews{0}, smallBoxes{0}, windowsEnded{0};
    std::atomic<bool> webFlag{false}, videoFlag{false};

private:
    std::mutex mutex_;
    media::PixelBufferRef last_;
    int elements_ = 0;
    std::vector<Failed> failures_;
};

uint32_t pixelAt(const media::PixelBufferRef& buffer, int x, int y) {
    const uint8_t* p = buffer->baseAddress() + static_cast<std::size_t>(y) * buffer->bytesPerRow() + x * 4;
    return uint32_t(p[3]) << 24 | uint32_t(p[2]) << 16 | uint32_t(p[1]) << 8 | p[0];
}

// Runs the main queue (display pictures hop there) until `done`.
bool mainUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = 5s) {
    return dispatch::RunLoop::runUntil(done, timeout);
}

class BackgroundSourcesTest : public XvfbTest {
protected:
    void SetUp() override {
        XvfbTest::SetUp();
        if (IsSkipped()) return;
        ASSERT_NO_FATAL_FAILURE(startX(false));
        sources = BackgroundSources::create(recorder, x.name());
    }
    void TearDown() override {
        if (sources) sources->stopAllBackgrounds();
        sources.reset();
        dispatch::RunLoop::runFor(10ms);  // main-queue work of the display capture
    }
    // The last element is `width` x `height` and has `colour` at (px, py).
    bool elementIs(int width, int height, int px, int py, uint32_t colour) {
        auto last = recorder->last();
        return last && last->width() == width && last->height() == height && pixelAt(last, px, py) == colour;
    }

    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<BackgroundSources> sources;
};

TEST_F(BackgroundSourcesTest, WindowPicturesArePaddedTo16By9OnATransparentCanvas) {
    struct Case {
        int width, height;
        int canvasWidth, canvasHeight;
        int pictureX, pictureY;  // a point inside the picture
        int marginX, marginY;    // a point in the margin
    };
    const Case cases[] = {
        {1000, 500, 1000, 562, 500, 31, 500, 30},   // wide: centred vertically, 31 rows above
        {400, 600, 1066, 600, 333, 300, 332, 300},  // tall: centred horizontally, 333 columns left
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(std::to_string(c.width) + "x" + std::to_string(c.height));
        const Window w = x.createWindow({0, 0, c.width, c.height, 0x3366CC});
        recorder->clear();
        sources->startScreenCapture(static_cast<uint32_t>(w));
        EXPECT_TRUE(sources->isCaptureScreen());
        ASSERT_TRUE(test::eventually([&] {
            return elementIs(c.canvasWidth, c.canvasHeight, c.pictureX, c.pictureY, 0xFF3366CC);
        }));
        const auto last = recorder->last();
        EXPECT_EQ(pixelAt(last, c.marginX, c.marginY), 0u);
        EXPECT_EQ(pixelAt(last, c.canvasWidth - 1, c.canvasHeight - 1), 0u);
        EXPECT_EQ(sources->currentWindowID(), static_cast<uint32_t>(w));
        EXPECT_GT(recorder->previews, 0);
        XDestroyWindow(x.display(), w);
        XSync(x.display(), 0);
    }
}

TEST_F(BackgroundSourcesTest, WindowThenDisplayThenStopLeavesNoCapturerRunning) {
    // Another program's: the display capture leaves out every window of ours.
    const Window w = x.createForeignWindow(VELORIN_FOREIGN_WINDOW, {100, 100, 320, 180, 0xCC0000});
    ASSERT_TRUE(w);
    sources->startScreenCapture(static_cast<uint32_t>(w));
    ASSERT_TRUE(test::eventually([&] { return elementIs(320, 180, 160, 90, 0xFFCC0000); }));

    sources->startScreenCapture(kWholeDisplayWindowID);
    EXPECT_FALSE(sources->windowCaptureRunning());
    // The display keeps its own size (Xvfb's screen is 1280 x 720).
    ASSERT_TRUE(mainUntil([&] { return elementIs(1280, 720, 200, 150, 0xFFCC0000); }));
    EXPECT_TRUE(sources->displayCaptureRunning());
    EXPECT_EQ(sources->currentWindowID(), kWholeDisplayWindowID);
    // From now on only display pictures come: none of the window's size.
    recorder->clear();
    mainUntil([&] { return recorder->elements() >= 3; });
    EXPECT_EQ(recorder->last()->width(), 1280);

    sources->stopScreenCapture();
    EXPECT_FALSE(sources->isCaptureScreen());
    EXPECT_FALSE(sources->windowCaptureRunning());
    EXPECT_FALSE(sources->displayCaptureRunning());
    // Pictures still in flight are not stored after the stop.
    recorder->clear();
    dispatch::RunLoop::runFor(200ms);
    EXPECT_EQ(recorder->elements(), 0);
}

TEST_F(BackgroundSourcesTest, ADisplayStartedAndStoppedAtOnceNeverStarts) {
    sources->startScreenCapture(kWholeDisplayWindowID);
    sources->stopScreenCapture();
    dispatch::RunLoop::runFor(300ms);
    EXPECT_FALSE(sources->displayCaptureRunning());
    EXPECT_EQ(recorder->elements(), 0);
}

TEST_F(BackgroundSourcesTest, ASceneSwitchBringsBackThatScenesWindow) {
    const Window first = x.createWindow({0, 0, 320, 180, 0x00AA00});
    const Window second = x.createWindow({400, 0, 320, 180, 0x0000AA});
    for (const auto& [window, colour] : {std::pair{first, 0xFF00AA00u}, {second, 0xFF0000AAu}, {first, 0xFF00AA00u}}) {
        // What selecting a scene does: everything stops, then its window starts.
        sources->stopAllBackgrounds();
        EXPECT_FALSE(sources->windowCaptureRunning());
        recorder->clear();
        sources->startScreenCapture(static_cast<uint32_t>(window));
        ASSERT_TRUE(test::eventually([&] { return elementIs(320, 180, 160, 90, colour); }));
        EXPECT_EQ(sources->currentWindowID(), static_cast<uint32_t>(window));
    }
}

// The window's program ends: the capture says so once, and stops when asked
// while that still holds; a newer capture is not stopped by the old word.
TEST_F(BackgroundSourcesTest, AWindowThatGoesIsToldOnceAndItsCaptureStopsWhileItIsCurrent) {
    const Window gone = x.createWindow({0, 0, 320, 180, 0x00AA00});
    const Window other = x.createWindow({400, 0, 320, 180, 0x0000AA});
    sources->startScreenCapture(static_cast<uint32_t>(gone));
    ASSERT_TRUE(test::eventually([&] { return elementIs(320, 180, 160, 90, 0xFF00AA00); }));
    EXPECT_FALSE(sources->stopEndedWindowCapture());
    XDestroyWindow(x.display(), gone);
    XSync(x.display(), 0);
    ASSERT_TRUE(test::eventually([&] { return recorder->windowsEnded == 1; }));
    dispatch::RunLoop::runFor(200ms);
    EXPECT_EQ(recorder->windowsEnded, 1);
    EXPECT_TRUE(sources->windowCaptureRunning());
    EXPECT_TRUE(sources->stopEndedWindowCapture());
    EXPECT_FALSE(sources->windowCaptureRunning());
    EXPECT_FALSE(sources->isCaptureScreen());

    // A word that comes after another window was chosen changes nothing.
    sources->startScreenCapture(static_cast<uint32_t>(other));
    ASSERT_TRUE(test::eventually([&] { return elementIs(320, 180, 160, 90, 0xFF0000AA); }));
    EXPECT_FALSE(sources->stopEndedWindowCapture());
    EXPECT_TRUE(sources->windowCaptureRunning());
}

// Stopping a window capture while another thread sets up an X connection,
// which holds the lock a connection's close takes across its round trips:
// the stop waits for neither, and no picture comes after it.
TEST_F(BackgroundSourcesTest, StoppingAWindowWaitsForNoOtherThreadsXSetUp) {
    const Window w = x.createWindow({0, 0, 320, 180, 0x3366CC});
    sources->startScreenCapture(static_cast<uint32_t>(w));
    ASSERT_TRUE(test::eventually([&] { return elementIs(320, 180, 160, 90, 0xFF3366CC); }));
    testing::StalledXServer stalled;
    ASSERT_TRUE(stalled.listening());
    std::atomic<bool> opened{false};
    std::thread opener([&] { opened = screen::XConnection::open(stalled.displayName()) != nullptr; });
    ASSERT_TRUE(test::eventually([&] { return stalled.clientWaiting(); }));

    auto stop = std::async(std::launch::async, [&] { sources->stopScreenCapture(); });
    const bool wentOn = stop.wait_for(10s) == std::future_status::ready;
    stalled.close();
    stop.wait();
    opener.join();
    EXPECT_TRUE(wentOn) << "the stop waited for another thread's X set-up";
    EXPECT_FALSE(opened);
    EXPECT_FALSE(sources->windowCaptureRunning());
    recorder->clear();
    dispatch::RunLoop::runFor(200ms);
    EXPECT_EQ(recorder->elements(), 0);
}

TEST_F(BackgroundSourcesTest, AWebPageIsAnnouncedAndItsSnapshotsBecomeTheBackground) {
    std::vector<std::string> announced;
    auto token = notify::NotificationCenter::defaultCenter().addObserver(
        NotificationDefines::changeWebUrl, nullptr, [&](const notify::Notification& n) {
            if (const auto* url = std::any_cast<std::string>(&n.object)) announced.push_back(*url);
        });
    sources->setWebBackground(std::nullopt);
    EXPECT_TRUE(announced.empty());
    EXPECT_FALSE(sources->playWebbrowser());
    EXPECT_EQ(recorder->smallBoxes, 0);

    sources->setWebBackground("https://example.org/page");
    EXPECT_EQ(announced, std::vector<std::string>{"https://example.org/page"});
    EXPECT_TRUE(sources->playWebbrowser());
    EXPECT_TRUE(recorder->webFlag);
    EXPECT_EQ(sources->webUrl(), "https://example.org/page");
    EXPECT_EQ(recorder->smallBoxes, 1);
    const auto snapshot = test::solid(640, 360, 10, 20, 30);
    sources->updateWebFrame(snapshot);
    EXPECT_EQ(recorder->last(), snapshot);

    // Another background: late snapshots of the page are not shown.
    sources->stopAllBackgrounds();
    EXPECT_FALSE(recorder->webFlag);
    recorder->clear();
    sources->updateWebFrame(snapshot);
    EXPECT_EQ(recorder->elements(), 0);
    notify::NotificationCenter::defaultCenter().removeObserver(token);
}

// The program of a page stopped: while that page is the background it is
// no longer, with a line in the log, and its late snapshots are not shown;
// the word about another page, or a second word, changes nothing.
TEST_F(BackgroundSourcesTest, AWebPageWhoseProgramStoppedIsNoLongerTheBackgroundWhileItIsCurrent) {
    log::Capture logged;
    sources->setWebBackground("https://example.org/page");
    EXPECT_FALSE(sources->stopEndedWebPage("https://example.org/other"));
    EXPECT_TRUE(sources->playWebbrowser());
    EXPECT_TRUE(sources->stopEndedWebPage("https://example.org/page"));
    EXPECT_FALSE(sources->playWebbrowser());
    EXPECT_FALSE(recorder->webFlag);
    EXPECT_EQ(logged.countContaining("The web page background ended"), 1u);
    recorder->clear();
    sources->updateWebFrame(test::solid(640, 360, 10, 20, 30));
    EXPECT_EQ(recorder->elements(), 0);
    EXPECT_FALSE(sources->stopEndedWebPage("https://example.org/page"));
    EXPECT_EQ(logged.countContaining("The web page background ended"), 1u);
}

class VideoBackgroundTest : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(test::makeMovie(redPath, {.seconds = 0.3, .colour = "0xFF0000"}));
        sources = BackgroundSources::create(recorder);
        endToken = notify::NotificationCenter::defaultCenter().addObserver(
            avfoundation::PlayerItem::didPlayToEndTimeNotification, nullptr,
            [this](const notify::Notification&) { ++ends; });
    }
    void TearDown() override {
        notify::NotificationCenter::defaultCenter().removeObserver(endToken);
        sources.reset();
    }
    // Red or blue, as the centre of the last element shows.
    bool lastIs(bool red) {
        auto last = recorder->last();
        if (!last) return false;
        const uint32_t p = pixelAt(last, last->width() / 2, last->height() / 2);
        const int r = (p >> 16) & 0xFF, b = p & 0xFF;
        return red ? (r > 240 && b < 15) : (b > 240 && r < 15);
    }

    test::TempDir dir;
    const std::string redPath = dir.path() + "/red.mp4";
    const std::string bluePath = dir.path() + "/blue.mp4";
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::shared_ptr<BackgroundSources> sources;
    notify::Token endToken;
    std::atomic<int> ends{0};
};

TEST_F(VideoBackgroundTest, AMovieLoopsWhilePlayingAndStopsAfterABackgroundChange) {
    sources->playVideoBackground("file://" + redPath);
    EXPECT_TRUE(sources->playVideo());
    EXPECT_TRUE(recorder->videoFlag);
    ASSERT_TRUE(test::eventually([&] { return lastIs(true); }));
    EXPECT_EQ(recorder->last()->width(), 320);
    EXPECT_TRUE(sources->displayLinkRunning());
    // Three passes through a 0.3 s movie: it started again at every end.
    ASSERT_TRUE(test::eventually([&] { return ends >= 3; }));
    recorder->clear();
    ASSERT_TRUE(test::eventually([&] { return recorder->elements() > 0; }));

    sources->stopAllBackgrounds();
    EXPECT_FALSE(sources->playVideo());
    EXPECT_FALSE(recorder->videoFlag);
    EXPECT_FALSE(sources->displayLinkRunning());
    const int endsAtStop = ends;
    recorder->clear();
    std::this_thread::sleep_for(400ms);
    EXPECT_EQ(recorder->elements(), 0);
    EXPECT_EQ(ends, endsAtStop);
}

TEST_F(VideoBackgroundTest, ASecondMovieReplacesTheFirstWithOneDisplayLink) {
    ASSERT_TRUE(test::makeMovie(bluePath, {.seconds = 0.3, .colour = "0x0000FF"}));
    sources->playVideoBackground(redPath);
    ASSERT_TRUE(test::eventually([&] { return lastIs(true); }));
    sources->playVideoBackground(bluePath);
    ASSERT_TRUE(test::eventually([&] { return lastIs(false); }));
    EXPECT_TRUE(sources->displayLinkRunning());
    // Only the second movie is pulled and loops from now on.
    for (int i = 0; i < 20; ++i) {
        std::this_thread::sleep_for(20ms);
        EXPECT_FALSE(lastIs(true));
    }
}

TEST_F(VideoBackgroundTest, AMovieServedOverLoopbackHttpPlays) {
    test::LoopbackHttpServer server(200, test::readFile(redPath));
    sources->playVideoBackground(server.baseUrl() + "/red.mp4");
    ASSERT_TRUE(test::eventually([&] { return lastIs(true); }));
    ASSERT_TRUE(test::eventually([&] { return ends >= 2; }));
}

TEST_F(VideoBackgroundTest, ALocalFileNamedInARemotePlaylistIsRefused) {
    const std::string segment = dir.path() + "/segment.ts";
    ASSERT_TRUE(test::makeMovie(segment, {.seconds = 0.3, .colour = "0xFF0000"}));
    const std::string playlist = "#EXTM3U\n#EXT-X-VERSION:3\n#EXT-X-TARGETDURATION:1\n#EXT-X-MEDIA-SEQUENCE:0\n"
                                 "#EXTINF:0.3,\nfile://" + segment + "\n#EXT-X-ENDLIST\n";
    test::LoopbackHttpServer server(200, playlist);
    log::Capture capture;
    sources->playVideoBackground(server.baseUrl() + "/list.m3u8");
    EXPECT_TRUE(server.waitForRequests(1));
    EXPECT_TRUE(test::eventually([&] { return capture.countContaining("not on whitelist") >= 1; }));
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(recorder->elements(), 0);
}

// A movie that cannot be played is told once, with the number its start
// answered; only while it is still the background does it stop.
TEST_F(VideoBackgroundTest, AMovieThatCannotBePlayedIsToldOnceAndStopsWhileItIsCurrent) {
    const std::string missing = dir.path() + "/missing.mp4";
    const uint64_t first = sources->playVideoBackground(missing);
    ASSERT_TRUE(test::eventually([&] { return !recorder->failures().empty(); }));
    std::this_thread::sleep_for(100ms);
    auto failures = recorder->failures();
    ASSERT_EQ(failures.size(), 1u);
    EXPECT_EQ(failures[0].video, first);
    EXPECT_EQ(failures[0].url, missing);
    EXPECT_EQ(failures[0].failure, avfoundation::PlayerItem::Failure::unreachable);
    EXPECT_NE(failures[0].why.find("No such file or directory"), std::string::npos) << failures[0].why;

    // Another movie came meanwhile: the report is late and changes nothing.
    const uint64_t second = sources->playVideoBackground(redPath);
    EXPECT_NE(second, first);
    EXPECT_FALSE(sources->stopFailedVideo(first));
    EXPECT_TRUE(sources->playVideo());
    ASSERT_TRUE(test::eventually([&] { return lastIs(true); }));

    // While it is current it stops, once.
    EXPECT_TRUE(sources->stopFailedVideo(second));
    EXPECT_FALSE(sources->playVideo());
    EXPECT_FALSE(recorder->videoFlag);
    EXPECT_FALSE(sources->stopFailedVideo(second));
    EXPECT_EQ(recorder->failures().size(), 1u);
}

}  // namespace
}  // namespace velorin
