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
#include <cmath>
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
#include "support/BeepingMicrophone.h"
#include "support/PulseServer.h"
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
// capture never sees half a change). It notes the marks it drew and when the
// server had put each on show (a round trip after the copy), so that a
// picture that shows one long after its time can be told from a window
// whose painting was held off, by this process or by the server.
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
    // Whether a mark is on show yet (its painter starts on a thread of its own).
    bool showsAMark() const {
        std::lock_guard lock(mutex_);
        return !marks_.empty();
    }
    // How long (ms of the marks' clock) the window may have shown `mark`:
    // until the next one was on show at the latest; a large number for a
    // mark it never drew.
    int64_t shownFor(int64_t mark) const {
        std::lock_guard lock(mutex_);
        const auto it = std::lower_bound(marks_.begin(), marks_.end(), Painted{mark, 0});
        if (it == marks_.end() || it->mark != mark) return 1'000'000;
        return it + 1 == marks_.end() ? 1'000'000 : (it + 1)->shown - mark;
    }
    // Whether the window's painting was held off (a mark on show for more
    // than `longest` ms) between the marks `from` and `to`.
    bool heldOffWithin(int64_t from, int64_t to, int64_t longest = 20) const {
        std::lock_guard lock(mutex_);
        auto it = std::upper_bound(marks_.begin(), marks_.end(), Painted{from, 0});
        if (it != marks_.begin()) --it;
        for (; it != marks_.end() && it->mark <= to; ++it)
            if (it + 1 == marks_.end() || (it + 1)->shown - it->mark > longest) return true;
        return false;
    }

private:
    struct Painted {
        int64_t mark, shown;  // ms: drawn, and on show by then
        bool operator<(const Painted& o) const { return mark < o.mark; }
    };
    int64_t now() const {
        return std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started_).count();
    }
    void paint(const std::string& name) {
        Display* d = XOpenDisplay(name.c_str());
        if (!d) return;
        const Pixmap picture = XCreatePixmap(d, id_, kWidth, kHeight, unsigned(DefaultDepth(d, DefaultScreen(d))));
        GC gc = XCreateGC(d, picture, 0, nullptr);
        while (!done_) {
            const int64_t ms = now();
            XSetForeground(d, gc, 0x808080);
            XFillRectangle(d, picture, gc, 0, 0, kWidth, kHeight);
            test::TimeMark::forEachCell(kWidth, kHeight, ms, [&](int x, int y, int w, int h, bool white) {
                XSetForeground(d, gc, white ? 0xFFFFFF : 0x000000);
                XFillRectangle(d, picture, gc, x, y, unsigned(w), unsigned(h));
            });
            XCopyArea(d, picture, id_, gc, 0, 0, kWidth, kHeight, 0, 0);
            XSync(d, 0);
            const int64_t shown = now();
            {
                std::lock_guard lock(mutex_);
                if (marks_.empty() || marks_.back().mark != ms) marks_.push_back({ms, shown});
            }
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
    mutable std::mutex mutex_;
    std::vector<Painted> marks_;  // in order
};

// A window that keeps changing, recorded forty times (in four runs of ten,
// each a test of its own) with a microphone that beeps every half second of
// the window's clock, each time from a new start of its capture and of the
// recording. After the first, every picture of
// every file is the next one, 40 ms of the window's time after the one before
// (none shown twice, none left out but with its slot); each picture shows the
// window as it was at its own time in the file (none a slot late or early,
// none pushing those after it); and each beep is heard with the picture of
// its moment. A step beside a span in which the
// machine held this process, the X server or the window's painting off is
// only counted, and so is a picture or a beep whose window or microphone was
// held off itself.
class WindowRecordings : public HomeWindowBackgroundTest, public ::testing::WithParamInterface<int> {};

TEST_P(WindowRecordings, OfAChangingWindowKeepTheirPicturesInTheirSlotsAndTheirSound) {
    test::PulseServer pulse;
    ASSERT_TRUE(pulse.ready()) << "pulseaudio did not start";
    auto& settings = SettingManager::shareSettingManager();
    settings.setRecordDir(home->path() + "/Movies");
    settings.setRecordResolution("720");
    settings.setRecordFormat("mp4");
    MarkedWindow window(x, 0, 0);
    constexpr int kBeepEvery = 500;
    test::BeepingMicrophone microphone(window.started(), kBeepEvery);
    ASSERT_TRUE(microphone.ready()) << "no pipe microphone";
    StallWatch stalls(x.name(), window.started());
    XSync(x.display(), 0);
    ASSERT_TRUE(runUntil([&] { return window.showsAMark(); }, 10s)) << "the window never showed its mark";
    auto scene = sceneShowing(window.id());
    constexpr int kRounds = 10;
    // Further from its slot than this (three quarters of a slot), a picture
    // shows another slot's window.
    constexpr double kOutOfSlot = 30, kSoundOff = 20;
    int starved = 0, shownTwice = 0, held = 0, leftOutPictures = 0, leftOutBesideStall = 0, outOfSlot = 0, excusedPictures = 0, soundOff = 0, excusedBeeps = 0, beeps = 0;
    double worstPicture = 0, worstSound = 0;
    for (int round = 0; round < kRounds; ++round) {
        SCOPED_TRACE("run " + std::to_string(GetParam()) + ", recording " + std::to_string(round + 1));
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
        ASSERT_TRUE(runUntil([&] { return model->snapshotRecordModel().recording(); }, 10s));
        dispatch::RunLoop::runFor(1500ms);
        const std::string path = model->snapshotRecord()->recordService().recorder().path();
        ASSERT_TRUE(model->toggleRecording());
        ASSERT_TRUE(runUntil([&] { return !model->snapshotRecordModel().recordFinishing(); }, 10s));
        const auto pictures = test::markedPictures(path);
        ASSERT_FALSE(pictures.empty()) << path;
        if (pictures.size() < 10) {
            // A machine this busy records too little to tell anything by.
            ++starved;
            std::printf("recording %d: only %zu pictures\n", round + 1, pictures.size());
            continue;
        }
        std::vector<int64_t> steps;
        int odd = 0, excused = 0, leftOut = 0;
        // From the second picture on (the first may wait for the encoder's
        // start). A picture shown twice, in two slots, steps 0. A picture
        // left out with its slot (the file's time steps as far as the
        // window's: a capture or a composition held off past its slot)
        // leaves the one before on show for two slots, and is only counted;
        // a picture in another slot than its own shows in the offsets below.
        for (std::size_t i = 2; i < pictures.size(); ++i) {
            ASSERT_GE(pictures[i].mark, 0) << "picture " << i << " at " << pictures[i].time << " s shows no mark; "
                                           << "the first marks:" << [&] {
                                                  std::string list;
                                                  for (std::size_t k = 0; k < std::min<std::size_t>(8, pictures.size()); ++k)
                                                      list += " " + std::to_string(pictures[k].mark);
                                                  return list;
                                              }();
            const int64_t step = pictures[i].mark - pictures[i - 1].mark;
            const double fileStep = 1000 * (pictures[i].time - pictures[i - 1].time);
            steps.push_back(step);
            if (fileStep >= 70 && std::fabs(double(step) - fileStep) <= kOutOfSlot) {
                ++leftOut;
                if (stalls.stalledWithin(pictures[i - 1].mark - 80, pictures[i].mark + 80)) ++leftOutBesideStall;
                continue;
            }
            if (step >= 10) continue;
            if (stalls.stalledWithin(pictures[i - 1].mark - 80, pictures[i].mark + 80) ||
                window.heldOffWithin(pictures[i - 1].mark - 40, pictures[i].mark + 40))
                ++excused;
            else
                ++odd;
        }
        leftOutPictures += leftOut;
        if (odd + excused) {
            std::string list;
            for (const auto step : steps) list += " " + std::to_string(step);
            if (odd) {
                ++shownTwice;
                ADD_FAILURE() << odd << " of " << steps.size() << " steps show a picture a second time (ms):" << list;
            } else {
                ++held;
                std::printf("recording %d: %d pictures shown twice, each beside a stall of the process, the X server or the window (ms):%s\n", round + 1,
                            excused, list.c_str());
            }
        }

        // Each picture's window time against its time in the file, beside
        // the file's own usual difference of the two.
        std::vector<double> offsets;
        for (std::size_t i = 1; i < pictures.size(); ++i) offsets.push_back(double(pictures[i].mark) - 1000 * pictures[i].time);
        std::vector<double> sorted = offsets;
        std::nth_element(sorted.begin(), sorted.begin() + std::ptrdiff_t(sorted.size() / 2), sorted.end());
        const double usual = sorted[sorted.size() / 2];
        const auto offsetList = [&] {
            std::string list;
            for (std::size_t i = 1; i < pictures.size(); ++i)
                list += " " + std::to_string(std::lround(offsets[i - 1] - usual));
            list += "; the first (file ms, mark):";
            for (std::size_t i = 0; i < std::min<std::size_t>(6, pictures.size()); ++i)
                list += " " + std::to_string(std::lround(pictures[i].time * 1000)) + ":" + std::to_string(pictures[i].mark);
            return list;
        };
        for (std::size_t i = 1; i < pictures.size(); ++i) {
            const double off = offsets[i - 1] - usual;
            if (std::fabs(off) <= kOutOfSlot) {
                worstPicture = std::max(worstPicture, std::fabs(off));
                continue;
            }
            // A window whose painting was held off shows an old mark late.
            if (window.shownFor(pictures[i].mark) > 20) {
                ++excusedPictures;
                continue;
            }
            ++outOfSlot;
            ADD_FAILURE() << "picture " << i << " at " << pictures[i].time << " s shows the window " << off
                          << " ms from its slot; each picture's (ms):" << offsetList();
        }

        // Each beep against the window's time the pictures give its moment
        // in the file.
        const auto sound = test::decodedSound(path);
        for (const double onset : test::beepOnsets(sound)) {
            const double shown = usual + 1000 * onset;
            const int64_t beep = std::llround(shown / kBeepEvery) * kBeepEvery;
            const double ahead = double(beep) - shown;
            ++beeps;
            if (std::fabs(ahead) <= kSoundOff) {
                worstSound = std::max(worstSound, std::fabs(ahead));
                continue;
            }
            // A microphone held off: its writer late, or the server reading it
            // late (the capture fills a hole so made with silence, and its
            // stamps catch up over up to a second).
            if (microphone.lateness(beep) > 10 || test::silentWithin(sound, onset - 1.0, onset) ||
                window.heldOffWithin(beep - 60, beep + 60)) {
                ++excusedBeeps;
                continue;
            }
            ++soundOff;
            ADD_FAILURE() << "the beep of " << beep << " ms is heard " << ahead << " ms ahead of its picture";
        }
    }
    std::printf("[ measure ] %d recordings of a changing window (%d too short to tell): %d show a picture twice, %d more only beside a stall of the "
                "process, the X server or the window; %d pictures left out with their slots (%d of them beside a stall); "
                "%d pictures out of their slot (%d more of a window held off; the others "
                "within %.1f ms); %d of %d beeps more than %.0f ms off their picture (%d more of a microphone or "
                "window held off; the others within %.1f ms)\n",
                kRounds, starved, shownTwice, held, leftOutPictures, leftOutBesideStall, outOfSlot, excusedPictures, worstPicture, soundOff, beeps, kSoundOff,
                excusedBeeps, worstSound);
    EXPECT_LE(starved, kRounds / 4) << "the machine was too busy to record";
    EXPECT_GE(beeps, (kRounds - starved) * 2) << "the recordings hold too few beeps";
}

INSTANTIATE_TEST_SUITE_P(Runs, WindowRecordings, ::testing::Range(1, 5));

}  // namespace
}  // namespace velorin::testing
