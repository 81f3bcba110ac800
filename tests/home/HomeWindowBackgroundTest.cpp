// SPDX-License-Identifier: GPL-3.0-or-later
// Window backgrounds through the home controller on a private X server: each
// scene keeps the window chosen for it, and selecting the scene brings that
// window back into the composed picture; a Desktop background shows none of
// our own windows in the camera picture.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <array>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>
#include <thread>
#include <unistd.h>
#include <vector>

#include "core/NotificationDefines.h"
#include "core/SettingManager.h"
#include "home/ComposedFrames.h"
#include "home/FrameHelpers.h"
#include "home/HomeFixture.h"
#include "platform/log/Log.h"
#include "platform/notify/NotificationCenter.h"
#include "platform/screen/Geometry.h"
#include "sources/capture/CaptureType.h"
#include "BuildPaths.h"
#include "camera-extension/PngFile.h"
#include "platform/dispatch/RunLoop.h"
#include "support/TimeMarkedMedia.h"
#include "support/XvfbSession.h"  // last: Xlib's macros

namespace velorin::testing {
namespace {

// Whether the centre of the last composed frame has the colour 0xRRGGBB.
bool centreIs(ComposedFrames& output, uint32_t colour) {
    return output.centreIs(colour & 0xFF, (colour >> 8) & 0xFF, (colour >> 16) & 0xFF, 8);
}

class HomeWindowBackgroundTest : public HomeFixture {
protected:
    void SetUp() override {
        if (!XvfbSession::available()) GTEST_SKIP() << "Xvfb is not installed";
        ASSERT_TRUE(x.start());
        if (const char* display = getenv("DISPLAY")) previousDisplay = display;
        setenv("DISPLAY", x.name().c_str(), 1);
        HomeFixture::SetUp();
        startModel();
        output = std::make_shared<ComposedFrames>(model->layer());
        model->frameRoad()->addOutput(FrameRoad::Place::recorder, output);
        camera = std::make_shared<ComposedFrames>(model->layer());
        model->frameRoad()->addOutput(FrameRoad::Place::extensionSink, camera);
    }
    void TearDown() override {
        if (model) model->stopAllBackgrounds();
        output.reset();
        camera.reset();
        if (model) HomeFixture::TearDown();
        if (previousDisplay) setenv("DISPLAY", previousDisplay->c_str(), 1);
        else unsetenv("DISPLAY");
    }
    // A new scene, selected, that shows `window` (the whole display: 666666) as its background.
    ScenesItemRef sceneShowing(unsigned long window) {
        auto scene = model->newScene();
        drain();
        model->selectScene(scene);
        drain();
        auto item = std::make_shared<AppScreenItem>();
        item->windowID = static_cast<uint32_t>(window);
        item->setCapture(true);
        notify::NotificationCenter::defaultCenter().post(NotificationDefines::addScreen, item);
        drain();
        return scene;
    }

    XvfbSession x;
    std::optional<std::string> previousDisplay;
    std::shared_ptr<ComposedFrames> output;
    std::shared_ptr<ComposedFrames> camera;  // what the virtual camera gets
};

// Whether `frames` show 0xRRGGBB all over `r` (screen and layout coordinates
// are one: the display is 1280 x 720).
bool showsOnlyIn(ComposedFrames& frames, const screen::Rect& r, uint32_t colour) {
    return frames.showsOnly(r.x, r.y, r.width, r.height, colour);
}

TEST_F(HomeWindowBackgroundTest, SelectingASceneBringsBackItsOwnWindow) {
    constexpr uint32_t kGreen = 0x00AA00, kBlue = 0x0000AA;
    const Window green = x.createWindow({0, 0, 320, 180, kGreen});
    const Window blue = x.createWindow({400, 0, 320, 180, kBlue});

    auto first = sceneShowing(green);
    ASSERT_TRUE(runUntil([&] { return centreIs(*output, kGreen); }, 5s));
    auto second = sceneShowing(blue);
    ASSERT_TRUE(runUntil([&] { return centreIs(*output, kBlue); }, 5s));
    ASSERT_TRUE(first->backgroundSource && second->backgroundSource);
    EXPECT_EQ(first->backgroundSource->windowID, static_cast<uint32_t>(green));
    EXPECT_EQ(second->backgroundSource->windowID, static_cast<uint32_t>(blue));

    for (const auto& [scene, colour] : {std::pair{first, kGreen}, {second, kBlue}, {first, kGreen}}) {
        model->selectScene(scene);
        drain();
        EXPECT_TRUE(runUntil([&, colour = colour] { return centreIs(*output, colour); }, 5s)) << std::hex << colour;
    }
}

// The window shown as background closes: the camera picture and the preview
// lose it at once, the preview says so, the scene forgets it, and the next
// choice of background takes the word away.
TEST_F(HomeWindowBackgroundTest, AWindowThatClosesLeavesTheCameraAndThePreviewAndSaysSo) {
    constexpr uint32_t kGreen = 0x00AA00;
    const Window green = x.createWindow({0, 0, 320, 180, kGreen});
    auto scene = sceneShowing(green);
    ASSERT_TRUE(runUntil([&] { return centreIs(*camera, kGreen) && model->backgroundFrame(); }, 5s));
    log::Capture lines;
    XDestroyWindow(x.display(), green);
    XSync(x.display(), 0);
    const BackgroundsModel& backgrounds = model->backgroundsModel();
    ASSERT_TRUE(runUntil([&] { return backgrounds.backgroundEnded(); }, 5s));
    EXPECT_EQ(lines.countContaining("The window background ended"), 1u);
    EXPECT_EQ(model->backgroundFrame(), nullptr);
    EXPECT_EQ(scene->backgroundSource, nullptr);
    EXPECT_FALSE(model->backgroundSources()->windowCaptureRunning());
    // The camera's next frames hold nothing of it (black: nothing else is composed).
    ASSERT_TRUE(runUntil([&] { return centreIs(*camera, 0x000000); }, 5s));
    for (const auto& element : model->layer()->snapshotElements())
        EXPECT_NE(element.type(), ElementType::background);

    model->backgroundsModel().restoreBackground(nullptr);
    EXPECT_FALSE(backgrounds.backgroundEnded());
}

// Our window, framed by the window manager, and our popup (made on another
// connection of ours, as the toolkit's are) over another program's window:
// the Desktop background in the camera picture and the recording shows that
// window's pixels there, and nothing of ours.
TEST_F(HomeWindowBackgroundTest, ADesktopBackgroundShowsTheOtherWindowWhereOursAre) {
    ASSERT_TRUE(x.startWindowManager());
    constexpr uint32_t kTest = 0xC83CB4, kOurs = 0x2040E0, kMenu = 0xE02020;
    ASSERT_TRUE(x.createForeignWindow(VELORIN_FOREIGN_WINDOW, {40, 40, 1200, 640, kTest, "Other"}));
    const Window main = x.createWindow({300, 200, 320, 200, kOurs, "Velorin", getpid()});
    ASSERT_TRUE(x.waitClientCount(2));
    const auto box = x.outerFrame(main);
    const screen::Rect frame{box.x, box.y, box.width, box.height};
    Display* toolkit = XOpenDisplay(x.name().c_str());
    ASSERT_TRUE(toolkit);
    const screen::Rect menu{700, 150, 200, 120};
    XSetWindowAttributes attributes{};
    attributes.background_pixel = kMenu;
    attributes.override_redirect = 1;
    XMapRaised(toolkit, XCreateWindow(toolkit, DefaultRootWindow(toolkit), menu.x, menu.y, menu.width, menu.height, 0,
                                      CopyFromParent, InputOutput, CopyFromParent, CWBackPixel | CWOverrideRedirect,
                                      &attributes));
    XSync(toolkit, 0);

    sceneShowing(kWholeDisplayWindowID);
    const screen::Rect beside{900, 400, 200, 150};  // the other window, where nothing of ours is
    ASSERT_TRUE(runUntil([&] { return showsOnlyIn(*camera, beside, kTest); }, 5s)) << "no Desktop background";
    for (auto* frames : {camera.get(), output.get()}) {
        EXPECT_TRUE(showsOnlyIn(*frames, frame, kTest)) << "our window or its title bar shows";
        EXPECT_TRUE(showsOnlyIn(*frames, menu, kTest)) << "our popup shows";
    }
    std::lock_guard lock(camera->mutex);
    ASSERT_TRUE(camera->last);
    std::filesystem::create_directories(VELORIN_TEST_OUTPUT_DIR);
    EXPECT_TRUE(test::savePng(*camera->last, std::string(VELORIN_TEST_OUTPUT_DIR) + "/desktop-camera-picture.png"));
    XCloseDisplay(toolkit);
}

// Notes the spans in which this process or the X server was held off (a
// thread that makes a round trip to the server every 2 ms taking 20 ms or
// more for one), on the same clock as MarkedWindow's marks. On a machine busy
// with other work a capture held off for longer than a picture's time cannot
// take that picture, whatever the timing of the road is.
class StallWatch {
public:
    StallWatch(const std::string& display, std::chrono::steady_clock::time_point started) : started_(started) {
        watcher_ = std::thread([this, display] {
            Display* d = XOpenDisplay(display.c_str());
            auto last = std::chrono::steady_clock::now();
            while (!done_) {
                std::this_thread::sleep_for(2ms);
                if (d) XSync(d, 0);
                const auto now = std::chrono::steady_clock::now();
                if (now - last >= 20ms) {
                    std::lock_guard lock(mutex_);
                    stalls_.push_back({sinceStart(last), sinceStart(now)});
                }
                last = now;
            }
            if (d) XCloseDisplay(d);
        });
    }
    ~StallWatch() {
        done_ = true;
        watcher_.join();
    }
    // Whether a stall overlapped the milliseconds [from, to].
    bool stalledWithin(int64_t from, int64_t to) const {
        std::lock_guard lock(mutex_);
        return std::any_of(stalls_.begin(), stalls_.end(), [&](const auto& s) { return s.first <= to && s.second >= from; });
    }

private:
    int64_t sinceStart(std::chrono::steady_clock::time_point t) const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(t - started_).count();
    }

    std::chrono::steady_clock::time_point started_;
    mutable std::mutex mutex_;
    std::vector<std::pair<int64_t, int64_t>> stalls_;
    std::atomic<bool> done_{false};
    std::thread watcher_;
};

// A window whose picture shows the milliseconds since it was made as a time
// mark, drawn anew every 4 ms into a pixmap and copied in one request (so a
// capture never sees half a change).
class MarkedWindow {
public:
    static constexpr int kWidth = 640, kHeight = 360;

    MarkedWindow(XvfbSession& x, int left, int top) : started_(std::chrono::steady_clock::now()) {
        id_ = x.createWindow({left, top, kWidth, kHeight, 0x808080, "MarkedWindow"});
        painter_ = std::thread([this, name = x.name()] { paint(name); });
    }
    ~MarkedWindow() {
        done_ = true;
        if (painter_.joinable()) painter_.join();
    }
    Window id() const { return id_; }
    std::chrono::steady_clock::time_point started() const { return started_; }

private:
    void paint(const std::string& name) {
        Display* d = XOpenDisplay(name.c_str());
        if (!d) return;
        const Pixmap picture = XCreatePixmap(d, id_, kWidth, kHeight, unsigned(DefaultDepth(d, DefaultScreen(d))));
        GC gc = XCreateGC(d, picture, 0, nullptr);
        while (!done_) {
            const auto ms =
                std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_).count();
            XSetForeground(d, gc, 0x808080);
            XFillRectangle(d, picture, gc, 0, 0, kWidth, kHeight);
            test::TimeMark::forEachCell(kWidth, kHeight, ms, [&](int x, int y, int w, int h, bool white) {
                XSetForeground(d, gc, white ? 0xFFFFFF : 0x000000);
                XFillRectangle(d, picture, gc, x, y, unsigned(w), unsigned(h));
            });
            XCopyArea(d, picture, id_, gc, 0, 0, kWidth, kHeight, 0, 0);
            XFlush(d);
            std::this_thread::sleep_for(4ms);
        }
        XFreeGC(d, gc);
        XFreePixmap(d, picture);
        XCloseDisplay(d);
    }

    std::chrono::steady_clock::time_point started_;
    Window id_ = 0;
    std::atomic<bool> done_{false};
    std::thread painter_;
};

// A window that keeps changing, recorded twenty times, each time from a new
// start of its capture and of the recording: after the first, every picture
// of every file is the next one, 40 ms of the window's time after the one
// before (none shown twice, none left out). A step beside a span in which
// the machine held this process or the X server off is only counted.
TEST_F(HomeWindowBackgroundTest, EveryRecordingOfAChangingWindowStepsEvenly) {
    setenv("PULSE_SERVER", "unix:/nonexistent/velorin-no-server", 1);  // no microphone
    auto& settings = SettingManager::shareSettingManager();
    settings.setRecordDir(home->path() + "/Movies");
    settings.setRecordResolution("720");
    settings.setRecordFormat("mp4");
    MarkedWindow window(x, 0, 0);
    StallWatch stalls(x.name(), window.started());
    XSync(x.display(), 0);
    auto scene = sceneShowing(window.id());
    int uneven = 0, held = 0;
    for (int round = 0; round < 20; ++round) {
        SCOPED_TRACE("recording " + std::to_string(round + 1));
        if (round > 0) {  // the capture starts anew
            model->stopAllBackgrounds();
            drain();
            auto item = std::make_shared<AppScreenItem>();
            item->windowID = static_cast<uint32_t>(window.id());
            item->setCapture(true);
            notify::NotificationCenter::defaultCenter().post(NotificationDefines::addScreen, item);
            drain();
        }
        ASSERT_TRUE(runUntil([&] { return model->backgroundFrame() != nullptr; }, 5s));
        ASSERT_TRUE(model->toggleRecording());
        dispatch::RunLoop::runFor(1200ms);
        const std::string path = model->snapshotRecord()->recordService().recorder().path();
        ASSERT_TRUE(model->toggleRecording());
        ASSERT_TRUE(runUntil([&] { return !model->snapshotRecordModel().recordFinishing(); }, 10s));
        const auto pictures = test::markedPictures(path);
        ASSERT_GE(pictures.size(), 20u) << path;
        std::vector<int64_t> steps;
        int odd = 0, excused = 0;
        // From the second picture on (the first may wait for the encoder's
        // start). The window's own painting runs a few milliseconds late at
        // times; a picture shown twice steps 0, one left out 80.
        for (std::size_t i = 2; i < pictures.size(); ++i) {
            ASSERT_GE(pictures[i].mark, 0) << "picture " << i << " shows no mark";
            const int64_t step = pictures[i].mark - pictures[i - 1].mark;
            steps.push_back(step);
            if (step >= 10 && step <= 70) continue;
            if (stalls.stalledWithin(pictures[i - 1].mark - 80, pictures[i].mark + 80))
                ++excused;
            else
                ++odd;
        }
        if (odd + excused) {
            std::string list;
            for (const auto step : steps) list += " " + std::to_string(step);
            if (odd) {
                ++uneven;
                ADD_FAILURE() << odd << " of " << steps.size() << " steps repeat or skip a picture (ms):" << list;
            } else {
                ++held;
                std::printf("recording %d: %d uneven steps, each beside a stall of the process or the X server (ms):%s\n", round + 1,
                            excused, list.c_str());
            }
        }
    }
    std::printf("[ measure ] %d of 20 recordings of a changing window step unevenly; %d more only beside a stall of the process or the X server\n",
                uneven, held);
    unsetenv("PULSE_SERVER");
}

}  // namespace
}  // namespace velorin::testing
