// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/imaging/Geometry.h"
#include "platform/log/Log.h"
#include "platform/screen/DisplayGrabber.h"
#include "platform/screen/WindowGrabber.h"
#include "sources/screen/JqvVideoCapturer.h"
#include "sources/screen/JqvWindowCapture.h"
#include "sources/screen/ScreenCapture.h"
#include "sources/screen/ExcludedWindows.h"
#include "sources/screen/ScreenManager.h"
#include "BuildPaths.h"
#include "camera-extension/PngFile.h"
#include "support/Eventually.h"
#include "support/PixelBufferRows.h"
// Xlib last: its macros would clash with the headers above.
#include "support/XvfbTest.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <condition_variable>
#include <filesystem>
#include <mutex>

using namespace velorin;
using velorin::testing::sameRows;
using velorin::testing::XvfbTest;
using Clock = std::chrono::steady_clock;

namespace {

uint32_t pixelAt(const media::PixelBufferRef& buffer, int x, int y) {
    return reinterpret_cast<const uint32_t*>(buffer->baseAddress() + y * buffer->bytesPerRow())[x];
}

// Collects frames from any of the capturers.
class Frames : public ScreenCaptureDelegate, public JqvWindowCaptureDelegate, public JqvVideoCapturerDelegate {
public:
    struct Frame {
        media::PixelBufferRef image;
        uint32_t windowID;
        Clock::time_point at;
    };
    void videoOutput(const media::SampleBufferRef& sample, uint32_t windowID) override {
        add(sample->imageBuffer(), windowID);
    }
    void outputImage(const media::PixelBufferRef& image, uint32_t windowID) override { add(image, windowID); }
    void windowEnded(uint32_t windowID) override {
        std::lock_guard lock(mutex_);
        ended.push_back(windowID);
    }
    std::vector<uint32_t> endedWindows() {
        std::lock_guard lock(mutex_);
        return ended;
    }
    void videoCapturerDidStart(JqvVideoCapturer&, int status) override {
        std::lock_guard lock(mutex_);
        startStatus = status;
        changed_.notify_all();
    }
    void videoCapturerDidReceiveSampleBuffer(JqvVideoCapturer&, const media::SampleBufferRef& sample) override {
        add(sample->imageBuffer(), 0);
    }
    // Waits for `count` frames in all.
    std::vector<Frame> wait(std::size_t count, Clock::duration timeout = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, timeout, [&] { return frames_.size() >= count; });
        return frames_;
    }
    int waitStart() {
        std::unique_lock lock(mutex_);
        changed_.wait_for(lock, std::chrono::seconds(5), [&] { return startStatus >= 0; });
        return startStatus;
    }
    void clear() {
        std::lock_guard lock(mutex_);
        frames_.clear();
    }
    std::size_t count() {
        std::lock_guard lock(mutex_);
        return frames_.size();
    }

private:
    void add(const media::PixelBufferRef& image, uint32_t windowID) {
        std::lock_guard lock(mutex_);
        // Keep only a few pictures: the pool may refuse while frames are held.
        if (frames_.size() >= 3 && frames_[frames_.size() - 3].image) frames_[frames_.size() - 3].image.reset();
        frames_.push_back({image, windowID, Clock::now()});
        changed_.notify_all();
    }
    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<Frame> frames_;
    std::vector<uint32_t> ended;
    int startStatus = -1;
};

class CaptureTest : public XvfbTest {
protected:
    void start(bool windowManager) {
        ASSERT_NO_FATAL_FAILURE(startX(windowManager));
        frames = std::make_shared<Frames>();
    }
    std::shared_ptr<Frames> frames;
};

// Frames come at the rate: on average never faster, and not much slower
// (the bound above is loose: the test machine may be busy).
void expectRate(const std::vector<Frames::Frame>& f, double intervalMs) {
    // The first frame comes late (the stream sets itself up), so start at the second.
    ASSERT_GE(f.size(), 4u);
    const double average =
        std::chrono::duration<double, std::milli>(f.back().at - f[1].at).count() / double(f.size() - 2);
    EXPECT_GE(average, intervalMs * 0.8);
    EXPECT_LE(average, intervalMs * 2.5);
}

// `picture` (X pixels) scaled to width x height as the whole-picture scale
// does it, alpha 255: what a picture scaled on its way from the server must be.
media::PixelBufferRef scaledCopy(const screen::ImageView& picture, int width, int height) {
    auto opaque = media::PixelBuffer::create(picture.width, picture.height, media::PixelFormat::BGRA);
    auto scaled = media::PixelBuffer::create(width, height, media::PixelFormat::BGRA);
    if (!opaque || !scaled || !screen::copyToBuffer(picture, *opaque) ||
        imaging::scale(imaging::Buffer::of(*opaque), imaging::Buffer::of(*scaled)) != imaging::Error::none)
        return nullptr;
    return scaled;
}

// A window that the window manager leaves alone, as menus and tooltips are.
Window createPopup(Display* display, const screen::Rect& r, uint32_t colour) {
    XSetWindowAttributes attributes{};
    attributes.background_pixel = colour;
    attributes.override_redirect = 1;
    const Window w = XCreateWindow(display, DefaultRootWindow(display), r.x, r.y, static_cast<unsigned>(r.width),
                                   static_cast<unsigned>(r.height), 0, CopyFromParent, InputOutput, CopyFromParent,
                                   CWBackPixel | CWOverrideRedirect, &attributes);
    XMapRaised(display, w);
    XSync(display, 0);
    return w;
}

// How many pixels of `r` differ from 0xRRGGBB.
int pixelsOtherThan(const media::PixelBufferRef& image, const screen::Rect& r, uint32_t colour) {
    int n = 0;
    for (int y = r.y; y < r.maxY(); ++y)
        for (int x = r.x; x < r.maxX(); ++x) n += pixelAt(image, x, y) != (0xFF000000u | colour);
    return n;
}

}  // namespace

TEST(ScreenCaptureRules, WindowListIsSortedByApplicationAndFiltered) {
    auto window = [](uint32_t id, std::optional<std::string> app, std::optional<int32_t> pid = std::nullopt) {
        screen::WindowInfo w;
        w.windowID = id;
        if (app) w.owningApplication = screen::ApplicationInfo{*app, pid};
        return w;
    };
    const screen::ApplicationInfo self{"", 4242};
    const auto result = ScreenCapture::shareableWindows(
        {window(1, "B"), window(2, "A", 7), window(3, ""), window(4, "Velorin", 4242), window(5, std::nullopt),
         window(6, "B", 8), window(7, "A")},
        self);
    std::vector<uint32_t> ids;
    for (const auto& w : result) ids.push_back(w.windowID);
    EXPECT_EQ(ids, (std::vector<uint32_t>{2, 7, 1, 6}));  // A then B, each in its own order
}

TEST(ScreenCaptureRules, ConfigurationFollowsTheSelection) {
    auto capture = ScreenCapture::create(":none");
    EXPECT_EQ(capture->streamConfiguration().width, 0);
    capture->selectedDisplay = screen::DisplayInfo{0, "m", {0, 0, 1280, 720}};
    auto c = capture->streamConfiguration();
    EXPECT_EQ(c.width, 1280);
    EXPECT_EQ(c.height, 720);
    EXPECT_EQ(c.minimumFrameInterval, media::Time::make(1, 25));
    EXPECT_EQ(c.queueDepth, 5u);
    capture->captureType = CaptureType::Window;
    EXPECT_FALSE(capture->contentFilter());
    screen::WindowInfo w;
    w.frame = {0, 0, 800, 600};
    capture->selectedWindow = w;
    c = capture->streamConfiguration();
    EXPECT_EQ(c.width, 1600);
    EXPECT_EQ(c.height, 1200);
}

TEST(ScreenCaptureRules, NothingSelectedStartsNothing) {
    log::Capture logged;
    auto capture = ScreenCapture::create(":none");
    capture->startCapture();
    EXPECT_FALSE(capture->isRunning);
    EXPECT_FALSE(capture->stream);
    EXPECT_EQ(logged.count("No display selected."), 1u);
    capture->captureType = CaptureType::Window;
    capture->startCapture();
    EXPECT_EQ(logged.count("No window selected."), 1u);
    // No X server: the refresh prints why and selects nothing.
    bool called = false;
    capture->refreshAvailableContent([&](const auto&) { called = true; }, [&](const auto&) { called = true; });
    EXPECT_FALSE(called);
    EXPECT_FALSE(capture->selectedDisplay);
    EXPECT_EQ(logged.countContaining("Failed to get the shareable content: "), 1u);
}

// Our own windows are left out of display frames: what lies beneath them
// shows instead, black where no window is.
TEST_F(CaptureTest, DisplayFramesAreWholeDisplayOpaqueAndAt25PerSecond) {
    ASSERT_NO_FATAL_FAILURE(start(true));
    ASSERT_TRUE(x.createForeignWindow(VELORIN_FOREIGN_WINDOW, {100, 100, 200, 150, 0x00FF00, "Green"}));
    ASSERT_TRUE(x.createForeignWindow(VELORIN_FOREIGN_WINDOW, {600, 100, 100, 100, 0x0000FF, "Blue"}));
    ASSERT_TRUE(x.createForeignWindow(VELORIN_FOREIGN_WINDOW, {640, 370, 100, 100, 0xFFFF00, "Under"}));
    x.createWindow({700, 400, 100, 100, 0xFF0000, "Mine", getpid()});
    ASSERT_TRUE(x.waitClientCount(4));
    x.movePointer(1000, 600);

    auto capture = ScreenCapture::create(x.name());
    ScreenManager::shared().setScreenCapture(capture);
    capture->setDelegate(frames);
    std::vector<std::string> listed;
    capture->refreshAvailableContent([&](const auto& windows) {
        for (const auto& w : windows) listed.push_back(w.owningApplication->applicationName);
    });
    EXPECT_EQ(listed, (std::vector<std::string>{"Blue", "Green", "Under"}));  // our own window is left out
    ASSERT_TRUE(capture->selectedDisplay);
    EXPECT_EQ(capture->selectedWindow->owningApplication->applicationName, "Blue");
    capture->startCapture();
    EXPECT_TRUE(capture->isRunning);

    const auto got = frames->wait(12);
    ASSERT_GE(got.size(), 12u);
    for (const auto& f : got) EXPECT_EQ(f.windowID, kWholeDisplayWindowID);
    const auto& image = got.back().image;
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 1280);
    EXPECT_EQ(image->height(), 720);
    EXPECT_EQ(image->format(), media::PixelFormat::BGRA);
    EXPECT_EQ(pixelAt(image, 5, 5), 0xFF000000u);
    EXPECT_EQ(pixelAt(image, 650, 150), 0xFF0000FFu);
    EXPECT_EQ(pixelAt(image, 660, 455), 0xFFFFFF00u);  // the window beneath, where it shows
    EXPECT_EQ(pixelAt(image, 720, 440), 0xFFFFFF00u);  // ... and beneath ours
    EXPECT_EQ(pixelAt(image, 780, 480), 0xFF000000u);  // ours over nothing
    expectRate(got, 40.0);

    ScreenManager::shared().screenCapture()->setDelegate({});
    capture->stream->stopCapture();
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto before = frames->count();
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    EXPECT_EQ(frames->count(), before);
    ScreenManager::shared().setScreenCapture(nullptr);
}

// The windows left out of display frames are looked for again only when the
// window system reports a change: frames of a screen that stays as it is read
// no window list, and a window that moves is left out where it went.
TEST_F(CaptureTest, ExcludedWindowsAreListedAgainOnlyWhenTheWindowsChange) {
    ASSERT_NO_FATAL_FAILURE(start(true));
    ASSERT_TRUE(x.createForeignWindow(VELORIN_FOREIGN_WINDOW, {100, 100, 200, 150, 0x00FF00, "Other"}));
    const auto mine = x.createWindow({400, 300, 100, 100, 0xFF0000, "Mine", getpid()});
    ASSERT_TRUE(x.waitClientCount(2));
    auto connection = screen::XConnection::open(x.name());
    ASSERT_TRUE(connection);
    ExcludedWindows excluded(connection, {screen::currentApplication()});
    const screen::Rect area{0, 0, 1280, 720};
    std::vector<uint32_t> pixels(static_cast<std::size_t>(area.width) * area.height);
    // Whether our window is painted over at (x, y) (black: nothing beneath).
    const auto leftOutAt = [&](int px, int py) {
        std::fill(pixels.begin(), pixels.end(), 0x11223344u);
        excluded.paint(reinterpret_cast<uint8_t*>(pixels.data()), 4 * static_cast<std::size_t>(area.width), area);
        return pixels[static_cast<std::size_t>(py) * area.width + px] == 0xFF000000u;
    };
    ASSERT_TRUE(excluded.findIn(area));
    EXPECT_TRUE(leftOutAt(450, 350));
    // The window manager may still be settling the windows: wait for a quiet spell.
    std::size_t settled = 0;
    for (int i = 0; i < 100 && settled != excluded.listings(); ++i) {
        settled = excluded.listings();
        std::this_thread::sleep_for(std::chrono::milliseconds(30));
        excluded.findIn(area);
    }
    for (int frame = 0; frame < 25; ++frame) EXPECT_TRUE(excluded.findIn(area));
    EXPECT_EQ(excluded.listings(), settled);

    XMoveWindow(x.display(), mine, 700, 400);
    XSync(x.display(), 0);
    bool moved = false;
    for (int i = 0; i < 300 && !moved; ++i) {
        excluded.findIn(area);
        moved = leftOutAt(750, 450) && !leftOutAt(450, 350);
        if (!moved) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    EXPECT_TRUE(moved);
    EXPECT_GT(excluded.listings(), settled);
}

// Nothing of ours shows in display frames: not our framed window with the
// window manager's title bar and border around it, not our popups, which
// bypass the window manager and come from another connection of ours (as a
// toolkit's do). The other program's window shows there instead. The capture
// starts before any window of ours is there: the ones that open later are
// left out from the frame after they opened.
TEST_F(CaptureTest, DisplayFramesLeaveOutOurPopupsAndTheFrameAroundOurWindow) {
    ASSERT_NO_FATAL_FAILURE(start(true));
    constexpr uint32_t kTest = 0xC83CB4;
    ASSERT_TRUE(x.createForeignWindow(VELORIN_FOREIGN_WINDOW, {100, 60, 1000, 600, kTest, "Other"}));
    auto capture = ScreenCapture::create(x.name());
    capture->setDelegate(frames);
    capture->refreshAvailableContent();
    capture->startCapture();
    ASSERT_GE(frames->wait(2).size(), 2u);

    const Window main = x.createWindow({300, 200, 320, 200, 0x2040E0, "Velorin", getpid()});
    ASSERT_TRUE(x.waitClientCount(2));
    const auto box = x.outerFrame(main);
    const screen::Rect frame{box.x, box.y, box.width, box.height};
    int clientY = 0, clientX = 0;
    Window child = 0;
    XTranslateCoordinates(x.display(), main, DefaultRootWindow(x.display()), 0, 0, &clientX, &clientY, &child);
    ASSERT_GT(clientY - frame.y, 8) << "openbox gave our window no title bar";
    Display* toolkit = XOpenDisplay(x.name().c_str());
    ASSERT_TRUE(toolkit);
    const screen::Rect menu{700, 150, 200, 120}, tooltip{360, 180, 160, 30};  // the tooltip on our title bar
    createPopup(toolkit, menu, 0xE02020);
    createPopup(toolkit, tooltip, 0xF0F0A0);
    // On the screen itself all three are there.
    XImage* screenImage = XGetImage(x.display(), DefaultRootWindow(x.display()), 0, 0, 1280, 720, AllPlanes, ZPixmap);
    ASSERT_TRUE(screenImage);
    EXPECT_EQ(XGetPixel(screenImage, menu.x + 5, menu.y + 5) & 0xFFFFFF, 0xE02020u);
    EXPECT_EQ(XGetPixel(screenImage, tooltip.x + 5, tooltip.y + 5) & 0xFFFFFF, 0xF0F0A0u);
    EXPECT_NE(XGetPixel(screenImage, clientX + 200, frame.y + 4) & 0xFFFFFF, kTest);  // the title bar
    XDestroyImage(screenImage);

    frames->clear();
    const auto got = frames->wait(3);
    ASSERT_GE(got.size(), 3u);
    const auto& image = got.back().image;
    ASSERT_TRUE(image);
    EXPECT_EQ(pixelsOtherThan(image, frame, kTest), 0) << "of our window with its frame";
    EXPECT_EQ(pixelsOtherThan(image, menu, kTest), 0) << "of the menu";
    EXPECT_EQ(pixelsOtherThan(image, tooltip, kTest), 0) << "of the tooltip";
    EXPECT_EQ(pixelAt(image, 50, 50), 0xFF000000u);  // beside the other window: nothing
    std::filesystem::create_directories(VELORIN_TEST_OUTPUT_DIR);
    EXPECT_TRUE(test::savePng(*image, std::string(VELORIN_TEST_OUTPUT_DIR) + "/display-without-ours.png"));
    capture->stream->stopCapture();
    XCloseDisplay(toolkit);
}

TEST_F(CaptureTest, DisplayFramesShowTheCursorWithItsHotspotOnThePointer) {
    ASSERT_NO_FATAL_FAILURE(start(false));
    // A white 8x8 cursor whose hotspot is its centre.
    x.setSquareCursor(0, 8, 4, 4);
    x.movePointer(500, 300);

    auto capture = ScreenCapture::create(x.name());
    capture->setDelegate(frames);
    capture->refreshAvailableContent();
    capture->startCapture();
    const auto got = frames->wait(2);
    ASSERT_GE(got.size(), 2u);
    const auto& image = got.back().image;
    EXPECT_EQ(pixelAt(image, 496, 296), 0xFFFFFFFFu);  // top-left of the cursor
    EXPECT_EQ(pixelAt(image, 503, 303), 0xFFFFFFFFu);  // bottom-right
    EXPECT_EQ(pixelAt(image, 495, 296), 0xFF000000u);
    EXPECT_EQ(pixelAt(image, 504, 303), 0xFF000000u);
    EXPECT_EQ(pixelAt(image, 500, 292), 0xFF000000u);  // not a cursor height above the pointer
    capture->stream->stopCapture();
}

TEST_F(CaptureTest, WindowFramesEvery40MsAlsoWhileCovered) {
    ASSERT_NO_FATAL_FAILURE(start(true));
    const Window w = x.createWindow({200, 200, 160, 120, 0xFF0000, "Target", getppid()});
    x.fill(w, 80, 0, 80, 120, 0x0000FF);
    x.movePointer(10, 10);

    JqvWindowCapture capture(x.name());
    auto ids = capture.getWindowIDs();
    ASSERT_TRUE(ids);
    ASSERT_EQ(ids->size(), 1u);
    EXPECT_EQ(capture.getAppName(w), "Target");
    EXPECT_FALSE(capture.getAppName(12345));

    capture.setDelegate(frames);
    capture.setCurrentWindowID(static_cast<uint32_t>(w));
    capture.startTimer();
    auto got = frames->wait(3);
    ASSERT_GE(got.size(), 3u);
    // Now cover it and paint it anew while covered.
    x.createWindow({150, 150, 400, 300, 0x00FF00, "Cover"});
    x.fill(w, 0, 0, 80, 120, 0xFFFF00);
    frames->clear();
    got = frames->wait(10);
    ASSERT_GE(got.size(), 10u);
    const auto& image = got.back().image;
    EXPECT_EQ(got.back().windowID, static_cast<uint32_t>(w));
    EXPECT_EQ(image->width(), 160);
    EXPECT_EQ(image->height(), 120);
    EXPECT_EQ(pixelAt(image, 10, 10), 0xFFFFFF00u);
    EXPECT_EQ(pixelAt(image, 150, 110), 0xFF0000FFu);
    expectRate(got, 40.0);

    // The window closes: the delegate is told once, the ticks deliver
    // nothing and the timer keeps running.
    EXPECT_FALSE(capture.windowGone());
    XDestroyWindow(x.display(), w);
    XSync(x.display(), 0);
    ASSERT_TRUE(test::eventually([&] { return !frames->endedWindows().empty(); }));
    EXPECT_TRUE(capture.windowGone());
    const auto before = frames->count();
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(frames->count(), before);
    EXPECT_EQ(frames->endedWindows(), std::vector<uint32_t>{static_cast<uint32_t>(w)});
    capture.stopTimer();
}

TEST_F(CaptureTest, WindowCursorOnlyWhenWhollyInside) {
    ASSERT_NO_FATAL_FAILURE(start(false));
    const Window w = x.createWindow({100, 100, 100, 100, 0x000080, "Target"});
    x.setSquareCursor(0, 8, 0, 0);
    x.setSquareCursor(w, 8, 0, 0);

    JqvWindowCapture capture(x.name());
    capture.setDelegate(frames);
    struct Case {
        int px, py;
        bool drawn;
    };
    for (const Case c : {Case{150, 150, true}, Case{195, 150, false}, Case{192, 192, true}, Case{50, 50, false}}) {
        x.movePointer(c.px, c.py);
        frames->clear();
        capture.captureWindowImageFrame(static_cast<uint32_t>(w));
        auto got = frames->wait(1);
        ASSERT_EQ(got.size(), 1u);
        const int lx = std::clamp(c.px - 100, 0, 99), ly = std::clamp(c.py - 100, 0, 99);
        EXPECT_EQ(pixelAt(got[0].image, lx, ly) == 0xFFFFFFFFu, c.drawn) << c.px << "," << c.py;
    }
    capture.captureWindowImageFrame(0x7654321);  // no such window: nothing
    EXPECT_EQ(frames->count(), 1u);
}

// A thumbnail is the window (covered parts too) scaled as a whole picture
// would be, made on the way without the window's own size in memory, and
// into the buffer the caller gives for the window's size.
TEST_F(CaptureTest, WindowThumbnailsAreTheWholeWindowScaled) {
    ASSERT_NO_FATAL_FAILURE(start(false));
    x.movePointer(700, 400);  // inside: a thumbnail leaves the cursor out all the same
    const Window w = x.createWindow({0, 0, 1200, 700, 0xC02040, "Wide"});
    auto connection = screen::XConnection::open(x.name());
    screen::WindowGrabber grabber(connection, static_cast<uint32_t>(w));
    ASSERT_TRUE(grabber.grab());  // redirected from here on: covered parts are kept
    x.createWindow({200, 200, 500, 300, 0x00FF00, "Cover"});
    x.fill(w, 0, 350, 1200, 350, 0x20A0F0);
    x.fill(w, 300, 100, 200, 500, 0xF0F020);

    JqvWindowCapture capture(x.name());
    struct Case {
        int width, height;
    } const sizes[] = {{188, 110}, {120, 70}, {1200, 700}, {17, 300}};  // bilinear, box, as it is, stretched
    for (const Case& c : sizes) {
        SCOPED_TRACE(::testing::Message() << c.width << "x" << c.height);
        int askedWidth = 0, askedHeight = 0;
        const auto thumbnail = capture.captureWindowThumbnail(static_cast<uint32_t>(w), [&](int width, int height) {
            askedWidth = width;
            askedHeight = height;
            return media::PixelBuffer::create(c.width, c.height, media::PixelFormat::BGRA);
        });
        ASSERT_TRUE(thumbnail);
        EXPECT_EQ(askedWidth, 1200);
        EXPECT_EQ(askedHeight, 700);
        const auto expected = scaledCopy(*grabber.grab(), c.width, c.height);
        ASSERT_TRUE(expected);
        EXPECT_TRUE(sameRows(*thumbnail, *expected));
    }
    // Under the cover, scaled: the yellow bar.
    const auto small = capture.captureWindowThumbnail(static_cast<uint32_t>(w), [](int, int) {
        return media::PixelBuffer::create(120, 70, media::PixelFormat::BGRA);
    });
    EXPECT_EQ(pixelAt(small, 40, 30), 0xFFF0F020u);

    // No buffer, or no window: nothing (and a gone window is not asked for one).
    EXPECT_FALSE(capture.captureWindowThumbnail(static_cast<uint32_t>(w), [](int, int) { return nullptr; }));
    bool asked = false;
    EXPECT_FALSE(capture.captureWindowThumbnail(0x7654321, [&](int, int) {
        asked = true;
        return media::PixelBuffer::create(10, 10, media::PixelFormat::BGRA);
    }));
    EXPECT_FALSE(asked);
}

// The display capturer asked for smaller frames gives the whole display
// scaled (without the cursor), and serves both its queues on one of ours.
TEST_F(CaptureTest, VideoCapturerFramesAtASmallerSizeOnTheOwnersQueue) {
    ASSERT_NO_FATAL_FAILURE(start(false));
    x.createWindow({0, 0, 1280, 360, 0x3050F0});
    x.createWindow({600, 300, 400, 300, 0xF08020});
    x.movePointer(100, 100);
    auto queue = dispatch::Queue::createSerial("owner");

    class OnQueue : public Frames {
    public:
        explicit OnQueue(dispatch::QueueRef queue) : queue_(std::move(queue)) {}
        void videoCapturerDidReceiveSampleBuffer(JqvVideoCapturer& capturer, const media::SampleBufferRef& sample) override {
            if (!queue_->isCurrent()) ++elsewhere;
            Frames::videoCapturerDidReceiveSampleBuffer(capturer, sample);
        }
        std::atomic<int> elsewhere{0};

    private:
        dispatch::QueueRef queue_;
    };
    auto frames = std::make_shared<OnQueue>(queue);
    JqvVideoCapturer::Options options;
    options.queue = queue;
    options.frameSize = [](int& width, int& height) {
        EXPECT_EQ(width, 1280);
        EXPECT_EQ(height, 720);
        width = 188, height = 106;
    };
    auto capturer = JqvVideoCapturer::create(frames, x.name(), options);
    EXPECT_EQ(capturer->sessionQueue, queue);
    EXPECT_EQ(capturer->sampleBufferQueue, queue);
    capturer->start();
    ASSERT_EQ(frames->waitStart(), 0);
    const auto got = frames->wait(2);
    ASSERT_GE(got.size(), 2u);
    capturer->stop();
    queue->sync([] {});
    EXPECT_EQ(frames->elsewhere.load(), 0);

    const auto& frame = got.back().image;
    ASSERT_TRUE(frame);
    screen::DisplayGrabber display(screen::XConnection::open(x.name()));
    const auto expected = scaledCopy(*display.grab({0, 0, 1280, 720}), 188, 106);
    ASSERT_TRUE(expected);
    EXPECT_TRUE(sameRows(*frame, *expected));
    EXPECT_EQ(pixelAt(frame, 10, 10), 0xFF3050F0u);
}

// The X session ends under a running display capture: the stream stops and
// says why, and the application keeps running.
TEST_F(CaptureTest, DisplayCaptureStopsWhenTheServerGoes) {
    ASSERT_NO_FATAL_FAILURE(start(false));
    log::Capture logged;
    auto capture = ScreenCapture::create(x.name());
    capture->setDelegate(frames);
    capture->refreshAvailableContent();
    capture->startCapture();
    ASSERT_GE(frames->wait(2).size(), 2u);

    x.stop();
    const auto stopped = [&] {
        return logged.count("Screen stream stopped with error: The display is no longer available.") == 1;
    };
    for (int i = 0; i < 250 && !stopped(); ++i) std::this_thread::sleep_for(std::chrono::milliseconds(10));
    EXPECT_TRUE(stopped());
    EXPECT_EQ(logged.count("Lost the connection to the X server."), 1u);
    const auto count = frames->count();
    std::this_thread::sleep_for(std::chrono::milliseconds(120));
    EXPECT_EQ(frames->count(), count);
    capture->stream->stopCapture();
}

TEST_F(CaptureTest, VideoCapturerStreamsTheDesktop) {
    ASSERT_NO_FATAL_FAILURE(start(false));
    x.createWindow({0, 0, 64, 64, 0x00FF00});
    auto capturer = JqvVideoCapturer::create(frames, x.name());
    capturer->start();
    ASSERT_EQ(frames->waitStart(), 0);
    const auto got = frames->wait(8);
    ASSERT_GE(got.size(), 8u);
    EXPECT_EQ(pixelAt(got.back().image, 10, 10), 0xFF00FF00u);
    expectRate(got, 1000.0 / 15);
    capturer->stop();
    capturer->sessionQueue->sync([] {});  // stopped before the server goes

    auto broken = std::make_shared<Frames>();
    auto nowhere = JqvVideoCapturer::create(broken, ":none");
    nowhere->start();
    EXPECT_EQ(broken->waitStart(), 2);
}
