// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/log/Log.h"
#include "platform/media/PixelBufferPool.h"
#include "platform/screen/CursorImage.h"
#include "platform/screen/DisplayGrabber.h"
#include "platform/screen/ProcessClients.h"
#include "platform/screen/RedirectedWindows.h"
#include "platform/screen/ShareableContent.h"
#include "platform/screen/StackedWindows.h"
#include "platform/screen/WindowGrabber.h"
#include "BuildPaths.h"
#include "support/Eventually.h"
#include "support/PixelBufferRows.h"
// Xlib last: its macros would clash with the headers above.
#include "support/XvfbTest.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <thread>
#include <vector>

using namespace velorin;
using velorin::testing::sameRows;
using velorin::testing::XvfbTest;
using namespace std::chrono_literals;

namespace {

uint32_t pixelAt(const screen::ImageView& image, int x, int y) {
    return reinterpret_cast<const uint32_t*>(image.data + y * image.bytesPerRow)[x] & 0xFFFFFF;
}

uint32_t pixelAt(const media::PixelBuffer& buffer, int x, int y) {
    return reinterpret_cast<const uint32_t*>(buffer.baseAddress() + y * buffer.bytesPerRow())[x];
}

class ScreenTest : public XvfbTest {
protected:
    void start(bool windowManager) {
        ASSERT_NO_FATAL_FAILURE(startX(windowManager));
        connection = screen::XConnection::open(x.name());
        ASSERT_TRUE(connection);
    }
    screen::XConnectionRef connection;
};

std::vector<std::string> names(const std::vector<screen::WindowInfo>& windows) {
    std::vector<std::string> out;
    for (const auto& w : windows) out.push_back(w.owningApplication ? w.owningApplication->applicationName : "-");
    return out;
}

}  // namespace

TEST_F(ScreenTest, DisplayGrabGivesTheScreenPixels) {
    ASSERT_NO_FATAL_FAILURE(start(false));
    x.createWindow({100, 50, 200, 100});
    const Window w = x.createWindow({400, 300, 50, 40, 0x00FF00});
    x.fill(w, 25, 0, 25, 40, 0x0000FF);  // right half blue

    EXPECT_TRUE(connection->hasShm());
    screen::DisplayGrabber grabber(connection);
    auto image = grabber.grab({0, 0, 1280, 720});
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 1280);
    EXPECT_EQ(pixelAt(*image, 100, 50), 0xFF0000u);
    EXPECT_EQ(pixelAt(*image, 299, 149), 0xFF0000u);
    EXPECT_EQ(pixelAt(*image, 300, 150), 0x000000u);
    EXPECT_EQ(pixelAt(*image, 410, 310), 0x00FF00u);
    EXPECT_EQ(pixelAt(*image, 440, 310), 0x0000FFu);

    // Into a pooled BGRA buffer: alpha becomes 255.
    auto pool = media::PixelBufferPool::create({.width = 1280, .height = 720});
    auto buffer = pool->createPixelBuffer();
    ASSERT_TRUE(screen::copyToBuffer(*image, *buffer));
    EXPECT_EQ(pixelAt(*buffer, 120, 60), 0xFFFF0000u);
    EXPECT_EQ(pixelAt(*buffer, 0, 0), 0xFF000000u);

    // A part of the screen; an area off the screen gives nothing.
    auto part = grabber.grab({400, 300, 50, 40});
    ASSERT_TRUE(part);
    EXPECT_EQ(pixelAt(*part, 0, 0), 0x00FF00u);
    EXPECT_EQ(pixelAt(*part, 49, 39), 0x0000FFu);
    EXPECT_FALSE(grabber.grab({1200, 700, 100, 100}));
    EXPECT_FALSE(screen::copyToBuffer(*part, *buffer));  // sizes differ
}

TEST_F(ScreenTest, DisplaysComeFromRandR) {
    ASSERT_NO_FATAL_FAILURE(start(false));
    const auto displays = screen::listDisplays(*connection);
    ASSERT_FALSE(displays.empty());
    EXPECT_EQ(displays[0].displayID, 0u);
    EXPECT_EQ(displays[0].frame, (screen::Rect{0, 0, 1280, 720}));
}

// The same window list with a window manager (EWMH client list) and without
// one (the root window's children).
class WindowListTest : public ScreenTest, public ::testing::WithParamInterface<bool> {};

TEST_P(WindowListTest, ListsTopLevelWindowsFrontToBack) {
    ASSERT_NO_FATAL_FAILURE(start(GetParam()));
    const long other = getppid();
    x.createWindow({10, 20, 80, 60, 0xFF0000, "Bravo", other});
    x.createWindow({30, 40, 80, 60, 0xFF0000, "Alpha"});
    x.createWindow({50, 60, 80, 60, 0xFF0000, "Self", getpid()});
    x.createWindow({0, 680, 1280, 40, 0xFF0000, "Panel", 0, "_NET_WM_WINDOW_TYPE_DOCK"});
    const Window hidden = x.createWindow({70, 80, 20, 20, 0xFF0000, "Hidden"});
    // A window manager maps a window when it gets to its map request: the
    // window is withdrawn only once the manager has it, else a late manager
    // maps it after the unmap.
    if (GetParam()) {
        ASSERT_TRUE(x.waitClientCount(5));
    }
    XUnmapWindow(x.display(), hidden);
    XSync(x.display(), 0);
    if (GetParam()) {
        ASSERT_TRUE(x.waitClientCount(4));
    }

    auto windows = screen::listWindows(*connection, {});
    EXPECT_EQ(names(windows), (std::vector<std::string>{"Self", "Alpha", "Bravo"}));
    ASSERT_EQ(windows.size(), 3u);
    EXPECT_EQ(windows[2].frame.width, 80);
    EXPECT_EQ(windows[2].frame.height, 60);
    if (!GetParam()) {
        EXPECT_EQ(windows[2].frame, (screen::Rect{10, 20, 80, 60}));
    }
    EXPECT_TRUE(windows[2].isOnScreen);
    EXPECT_EQ(windows[2].owningApplication->processID, other);
    EXPECT_FALSE(windows[1].owningApplication->processID);
    EXPECT_EQ(windows[0].owningApplication->processID, screen::currentApplication().processID);

    auto all = screen::listWindows(*connection, {.onScreenOnly = false, .excludeDesktopElements = false});
    // A window manager forgets a withdrawn (unmapped) window; the root keeps it.
    EXPECT_EQ(all.size(), GetParam() ? 4u : 5u);
    const auto allNames = names(all);
    EXPECT_EQ(std::count(allNames.begin(), allNames.end(), "Panel"), 1);

    auto content = screen::ShareableContent::current(*connection, {});
    EXPECT_EQ(content.windows, windows);
    EXPECT_EQ(content.applications.size(), 3u);
    EXPECT_EQ(content.displays.size(), 1u);

    auto one = screen::describeWindow(*connection, windows[1].windowID);
    ASSERT_TRUE(one);
    EXPECT_EQ(one->frame, windows[1].frame);
    XDestroyWindow(x.display(), windows[1].windowID);
    XSync(x.display(), 0);
    EXPECT_FALSE(screen::describeWindow(*connection, windows[1].windowID));
    EXPECT_FALSE(screen::describeWindow(*connection, 0));
}

INSTANTIATE_TEST_SUITE_P(WindowManager, WindowListTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "Openbox" : "None"; });

// Which of the screen's windows are ours: told by the server, whichever of
// our connections made them, and from the process ids the windows state when
// the server cannot tell (here: a server without X-Resource).
class OwnWindowsTest : public ScreenTest, public ::testing::WithParamInterface<bool> {};

TEST_P(OwnWindowsTest, OurWindowsTheirFramesAndOurPopupsAreOursAndNothingElse) {
    const bool serverTells = GetParam();
    ASSERT_TRUE(serverTells ? x.start() : x.start(1280, 720, {"-extension", "X-Resource"}));
    ASSERT_TRUE(x.startWindowManager());
    connection = screen::XConnection::open(x.name());
    ASSERT_TRUE(connection);
    const Window other = x.createForeignWindow(VELORIN_FOREIGN_WINDOW, {100, 100, 300, 200, 0x00FF00, "Other"});
    ASSERT_TRUE(other);
    // Claiming another's process id does not make a window of ours theirs when the server can tell.
    const Window mine = x.createWindow({500, 100, 300, 200, 0xFF0000, "Mine", serverTells ? getppid() : getpid()});
    ASSERT_TRUE(x.waitClientCount(2));
    // A popup on another connection of ours; without the server's word, its process id says it.
    Display* toolkit = XOpenDisplay(x.name().c_str());
    ASSERT_TRUE(toolkit);
    XSetWindowAttributes attributes{};
    attributes.override_redirect = 1;
    const Window popup = XCreateWindow(toolkit, DefaultRootWindow(toolkit), 600, 400, 100, 50, 0, CopyFromParent,
                                       InputOutput, CopyFromParent, CWOverrideRedirect, &attributes);
    if (!serverTells) {
        const long pid = getpid();
        XChangeProperty(toolkit, popup, XInternAtom(toolkit, "_NET_WM_PID", 0), XA_CARDINAL, 32, PropModeReplace,
                        reinterpret_cast<const unsigned char*>(&pid), 1);
    }
    XMapRaised(toolkit, popup);
    XSync(toolkit, 0);

    const auto ours = screen::ProcessClients::query(*connection, {getpid()});
    EXPECT_EQ(ours.empty(), !serverTells);
    EXPECT_EQ(ours.made(popup), serverTells);
    EXPECT_FALSE(ours.made(other));
    const auto stack = screen::stackedWindows(*connection, {getpid()});
    // Where a point lies in the front-most window that holds it, and whether that one is ours.
    const auto frontAt = [&](int px, int py) -> std::optional<screen::StackedWindow> {
        for (auto it = stack.rbegin(); it != stack.rend(); ++it)
            if (it->frame.contains({px, py, 1, 1})) return *it;
        return std::nullopt;
    };
    struct Case {
        const char* what;
        int px, py;
        bool own;
    };
    int mineX = 0, mineY = 0, otherX = 0, otherY = 0;
    Window child = 0;
    XTranslateCoordinates(x.display(), mine, DefaultRootWindow(x.display()), 0, 0, &mineX, &mineY, &child);
    XTranslateCoordinates(x.display(), other, DefaultRootWindow(x.display()), 0, 0, &otherX, &otherY, &child);
    for (const Case c : {Case{"our client area", mineX + 10, mineY + 10, true},
                         Case{"our title bar", mineX + 150, mineY - 5, true},
                         Case{"our popup", 650, 425, true},
                         Case{"their client area", otherX + 10, otherY + 10, false},
                         Case{"their title bar", otherX + 150, otherY - 5, false}}) {
        const auto window = frontAt(c.px, c.py);
        ASSERT_TRUE(window) << c.what;
        EXPECT_EQ(window->isOwn, c.own) << c.what;
        EXPECT_NE(window->windowID, static_cast<screen::XID>(c.own ? other : mine)) << c.what;
    }
    // The frames are the window manager's windows around ours, not ours themselves.
    const auto ourFrame = frontAt(mineX + 150, mineY - 5);
    EXPECT_NE(ourFrame->windowID, static_cast<screen::XID>(mine));
    EXPECT_TRUE(ourFrame->frame.contains({mineX, mineY, 300, 200}));
    EXPECT_FALSE(frontAt(20, 20));  // no window there
    XCloseDisplay(toolkit);
}

INSTANTIATE_TEST_SUITE_P(Server, OwnWindowsTest, ::testing::Values(true, false),
                         [](const auto& info) { return info.param ? "TellsClients" : "WithoutXRes"; });

// A window manager that keeps no client list: the top-level window of
// another program that holds one of ours (as a frame does) is ours too.
TEST_F(ScreenTest, AFrameOfAnotherProgramAroundOurWindowIsOursWithoutAClientList) {
    ASSERT_NO_FATAL_FAILURE(start(false));
    const Window frame = x.createForeignWindow(VELORIN_FOREIGN_WINDOW, {100, 100, 300, 220, 0x808080, "Frame"});
    const Window other = x.createForeignWindow(VELORIN_FOREIGN_WINDOW, {500, 100, 300, 220, 0x00FF00, "Other"});
    ASSERT_TRUE(frame && other);
    const Window mine = XCreateSimpleWindow(x.display(), DefaultRootWindow(x.display()), 0, 0, 300, 200, 0, 0, 0);
    XReparentWindow(x.display(), mine, frame, 0, 20);
    XMapWindow(x.display(), mine);
    XSync(x.display(), 0);
    const auto stack = screen::stackedWindows(*connection, {getpid()});
    const auto find = [&](Window w) {
        const auto it = std::find_if(stack.begin(), stack.end(), [&](const auto& s) { return s.windowID == w; });
        return it == stack.end() ? std::optional<screen::StackedWindow>() : *it;
    };
    ASSERT_TRUE(find(frame) && find(other));
    EXPECT_TRUE(find(frame)->isOwn);
    EXPECT_FALSE(find(other)->isOwn);
}

TEST_F(ScreenTest, WindowGrabReadsCoveredWindows) {
    ASSERT_NO_FATAL_FAILURE(start(true));
    const Window w = x.createWindow({100, 100, 120, 90, 0xFF0000, "Red"});
    x.fill(w, 60, 0, 60, 90, 0x0000FF);
    screen::WindowGrabber grabber(connection, static_cast<uint32_t>(w));
    auto image = grabber.grab();
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width, 120);
    EXPECT_EQ(image->height, 90);
    EXPECT_EQ(pixelAt(*image, 0, 0), 0xFF0000u);
    EXPECT_EQ(pixelAt(*image, 119, 89), 0x0000FFu);

    // Another window covers it wholly; the window then paints a new picture.
    x.createWindow({50, 50, 400, 300, 0x00FF00, "Cover"});
    x.fill(w, 0, 0, 60, 90, 0xFFFF00);
    image = grabber.grab();
    ASSERT_TRUE(image);
    EXPECT_EQ(pixelAt(*image, 10, 10), 0xFFFF00u);
    EXPECT_EQ(pixelAt(*image, 100, 80), 0x0000FFu);

    // Unmapped or destroyed: nothing, and no X error ends the process.
    XUnmapWindow(x.display(), w);
    XSync(x.display(), 0);
    EXPECT_FALSE(grabber.grab());
    XDestroyWindow(x.display(), w);
    XSync(x.display(), 0);
    EXPECT_FALSE(grabber.grab());
    screen::WindowGrabber missing(connection, 0x1234567);
    EXPECT_FALSE(missing.grab());
}

// A window's off-screen picture is whole at once when nothing hid it, or when
// the server paints its background into the hidden parts; one drawn by its
// own program is whole only once the program has drawn those parts. A grab
// of the same connection reads a held window, and the hold outlives it.
TEST_F(ScreenTest, AHeldWindowIsWholeOnceEveryPartHiddenWhenHeldIsDrawn) {
    ASSERT_NO_FATAL_FAILURE(start(true));
    const Window apart = x.createWindow({700, 60, 200, 120, 0xFF0000, "Apart"});
    const Window painted = x.createWindow({40, 300, 240, 160, 0x00FF00, "Painted"});
    // Its program has drawn it once, and draws what it is shown again only
    // when the test lets it.
    const Window drawing =
        x.createForeignWindow(VELORIN_FOREIGN_WINDOW, {40, 40, 240, 160, 0x0000FF, "Drawing"}, true);
    ASSERT_NE(drawing, 0u);
    // A cover over the lower half of each of the two at the left.
    x.createWindow({20, 120, 300, 60, 0x808080, "Cover"});
    x.createWindow({20, 380, 300, 60, 0x808080, "Cover"});

    screen::RedirectedWindows held(connection);
    for (const Window w : {apart, painted, drawing}) ASSERT_TRUE(held.hold(w));
    EXPECT_TRUE(held.whole(apart));
    EXPECT_TRUE(held.whole(painted));
    EXPECT_FALSE(held.whole(drawing)) << "its program has not drawn the hidden half yet";

    // Once its program draws: reported, then whole, and read whole.
    x.releaseDrawing(drawing);
    bool reported = false;
    EXPECT_TRUE(test::eventually(
        [&] {
            reported |= held.drawingReported();
            return held.whole(drawing);
        },
        10s));
    reported |= held.drawingReported();
    EXPECT_TRUE(reported);
    screen::WindowGrabber grabber(connection, static_cast<uint32_t>(drawing));
    auto image = grabber.grab();
    ASSERT_TRUE(image);
    EXPECT_EQ(pixelAt(*image, 120, 10), 0x0000FFu);
    EXPECT_EQ(pixelAt(*image, 120, 150), 0x0000FFu);
    grabber.setWindow(static_cast<uint32_t>(painted));  // the grabber lets its own redirection go
    EXPECT_TRUE(held.whole(drawing));

    // A window that is not there is not held.
    EXPECT_FALSE(held.hold(0x1234567));
    EXPECT_FALSE(held.whole(0x1234567));
}

// One grabber walks several windows, as the window picker's pass does: each
// grab reads the window it is set to, whatever size the last one had.
TEST_F(ScreenTest, AGrabberSetToAnotherWindowReadsThatOne) {
    ASSERT_NO_FATAL_FAILURE(start(true));
    struct Case {
        Window window;
        int width, height;
        uint32_t colour;
    };
    const Case cases[] = {{x.createWindow({40, 40, 200, 120, 0xFF0000, "Red"}), 200, 120, 0xFF0000u},
                          {x.createWindow({300, 40, 200, 120, 0x00FF00, "Green"}), 200, 120, 0x00FF00u},
                          {x.createWindow({60, 60, 90, 70, 0x0000FF, "Blue"}), 90, 70, 0x0000FFu}};
    screen::WindowGrabber grabber(connection, static_cast<uint32_t>(cases[0].window));
    for (int round = 0; round < 2; ++round)
        for (const Case& c : cases) {
            SCOPED_TRACE(c.colour);
            grabber.setWindow(static_cast<uint32_t>(c.window));
            EXPECT_EQ(grabber.windowID(), static_cast<uint32_t>(c.window));
            const auto image = grabber.grab();
            ASSERT_TRUE(image);
            EXPECT_EQ(image->width, c.width);
            EXPECT_EQ(image->height, c.height);
            EXPECT_EQ(pixelAt(*image, c.width / 2, c.height / 2), c.colour);
        }
}

TEST_F(ScreenTest, CursorHotspotLandsOnThePointer) {
    ASSERT_NO_FATAL_FAILURE(start(false));
    // A 16x16 cursor: white square with a hotspot at (5, 9).
    x.setSquareCursor(0, 16, 5, 9);
    x.movePointer(300, 200);

    screen::CursorImage image;
    ASSERT_TRUE(image.update(*connection));
    EXPECT_EQ(image.pointerX(), 300);
    EXPECT_EQ(image.pointerY(), 200);
    EXPECT_EQ(image.rect(), (screen::Rect{295, 191, 16, 16}));

    auto frame = media::PixelBuffer::create(100, 100, media::PixelFormat::BGRA);
    // The frame shows the screen from (250, 150): the hotspot is at (50, 50).
    image.drawInto(*frame, 250, 150);
    EXPECT_EQ(pixelAt(*frame, 50, 50), 0xFFFFFFFFu);
    EXPECT_EQ(pixelAt(*frame, 45, 41), 0xFFFFFFFFu);   // the image's top-left
    EXPECT_EQ(pixelAt(*frame, 60, 56), 0xFFFFFFFFu);   // its bottom-right
    EXPECT_EQ(pixelAt(*frame, 44, 41), 0u);
    EXPECT_EQ(pixelAt(*frame, 61, 57), 0u);

    x.movePointer(10, 20);
    ASSERT_TRUE(image.update(*connection));
    EXPECT_EQ(image.rect(), (screen::Rect{5, 11, 16, 16}));
}

// Grabs read band by band (with the server's shared memory, and without it
// through plain XGetImage) give the bytes of the whole grab: bands follow each
// other from the top, none larger than a band may be, and a band's end never
// shifts a row.
class BandedGrabTest : public XvfbTest, public ::testing::WithParamInterface<bool> {
protected:
    void SetUp() override {
        XvfbTest::SetUp();
        if (IsSkipped()) return;
        const bool shm = GetParam();
        ASSERT_TRUE(x.start(1280, 720, shm ? std::vector<std::string>{} : std::vector<std::string>{"-extension", "MIT-SHM"}));
        connection = screen::XConnection::open(x.name());
        ASSERT_TRUE(connection);
        ASSERT_EQ(connection->hasShm(), shm);
    }
    static media::PixelBufferRef copyOf(const std::optional<screen::ImageView>& image) {
        if (!image) return nullptr;
        auto buffer = media::PixelBuffer::create(image->width, image->height, media::PixelFormat::BGRA);
        return buffer && screen::copyToBuffer(*image, *buffer) ? buffer : nullptr;
    }
    screen::XConnectionRef connection;
};

TEST_P(BandedGrabTest, BandsGiveTheWholeGrabsBytes) {
    // 1280 x 720 takes four bands of 204 rows; windows across their ends.
    x.createWindow({0, 0, 1280, 720, 0x203040});
    for (int i = 0; i < 6; ++i) x.createWindow({100 + 190 * i, 195 + 70 * i, 170, 230, 0x3060A0u + 0x1F0B05u * uint32_t(i)});
    const Window covered = x.createWindow({500, 40, 400, 670, 0xC03010});
    x.fill(covered, 0, 650, 400, 20, 0x10E040);  // its last rows, in its second band
    x.createWindow({450, 300, 300, 100, 0xFFFFFF});  // over it

    screen::DisplayGrabber display(connection);
    const screen::Rect whole{0, 0, 1280, 720};
    const auto expected = copyOf(display.grab(whole));
    ASSERT_TRUE(expected);
    std::vector<std::pair<int, int>> bands;  // first row, rows
    ASSERT_TRUE(display.grabBands(whole, [&](const screen::ImageView& band, int firstRow) {
        EXPECT_EQ(band.width, 1280);
        EXPECT_LE(band.bytesPerRow * std::size_t(band.height), std::size_t(1) << 20);
        bands.emplace_back(firstRow, band.height);
        return true;
    }));
    ASSERT_GE(bands.size(), 4u);
    for (std::size_t i = 0; i < bands.size(); ++i)
        EXPECT_EQ(bands[i].first, i == 0 ? 0 : bands[i - 1].first + bands[i - 1].second);
    EXPECT_EQ(bands.back().first + bands.back().second, 720);
    auto buffer = media::PixelBuffer::create(1280, 720, media::PixelFormat::BGRA);
    ASSERT_TRUE(display.grabInto(whole, *buffer));
    EXPECT_TRUE(sameRows(*buffer, *expected));
    EXPECT_EQ(pixelAt(*buffer, 0, 0), 0xFF203040u);
    // A part of the screen; a buffer of another size or an area off the screen
    // is refused, and so is the rest of a grab whose sink says stop.
    auto part = media::PixelBuffer::create(300, 500, media::PixelFormat::BGRA);
    ASSERT_TRUE(display.grabInto({100, 150, 300, 500}, *part));
    EXPECT_TRUE(sameRows(*part, *copyOf(display.grab({100, 150, 300, 500}))));
    EXPECT_FALSE(display.grabInto({100, 150, 300, 499}, *part));
    EXPECT_FALSE(display.grabInto({1000, 300, 300, 500}, *part));
    int seen = 0;
    EXPECT_FALSE(display.grabBands(whole, [&](const screen::ImageView&, int) { return ++seen < 2; }));
    EXPECT_EQ(seen, 2);

    // A covered window through its own pixmap, 670 rows in two bands.
    screen::WindowGrabber window(connection, static_cast<uint32_t>(covered));
    const auto windowExpected = copyOf(window.grab());
    ASSERT_TRUE(windowExpected);
    media::PixelBufferRef windowBuffer;
    const auto* read = window.grabInto([&](int width, int height) {
        windowBuffer = media::PixelBuffer::create(width, height, media::PixelFormat::BGRA);
        return windowBuffer.get();
    });
    ASSERT_TRUE(read);
    EXPECT_EQ(read, windowBuffer.get());
    EXPECT_TRUE(sameRows(*windowBuffer, *windowExpected));
    EXPECT_EQ(pixelAt(*windowBuffer, 10, 300), 0xFFC03010u);  // under the white window
    EXPECT_EQ(pixelAt(*windowBuffer, 10, 660), 0xFF10E040u);
    // No buffer of the window's size, or a gone window: nothing.
    EXPECT_FALSE(window.grabInto([&](int, int) { return part.get(); }));
    XDestroyWindow(x.display(), covered);
    XSync(x.display(), 0);
    bool asked = false;
    EXPECT_FALSE(window.grabInto([&](int, int) {
        asked = true;
        return windowBuffer.get();
    }));
    EXPECT_FALSE(asked);
}

INSTANTIATE_TEST_SUITE_P(SharedMemory, BandedGrabTest, ::testing::Bool(),
                         [](const auto& info) { return info.param ? "WithShm" : "WithoutShm"; });

// Captures open and close their connections on threads of their own, often
// at the same moment (a picker's going while the display capture starts).
// Setting a connection up and closing another must not meet inside the X
// libraries' bookkeeping, which is shared by every display of the process:
// there they wrote into freed memory, and malloc ended the process a little
// later.
TEST_F(ScreenTest, ConnectionsOpenAndCloseOnSeveralThreadsAtOnce) {
    ASSERT_NO_FATAL_FAILURE(startX(false));
    constexpr int kThreads = 3, kRounds = 300;
    std::atomic<int> opened{0}, listed{0};
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t)
        threads.emplace_back([&] {
            for (int i = 0; i < kRounds; ++i) {
                const auto c = screen::XConnection::open(x.name());
                if (!c) continue;
                ++opened;
                // The extensions a display capture reaches once it runs.
                if (!screen::listDisplays(*c).empty()) ++listed;
                screen::ProcessClients::query(*c, {getpid()});
            }
        });
    for (auto& t : threads) t.join();
    EXPECT_EQ(opened.load(), kThreads * kRounds);
    EXPECT_EQ(listed.load(), kThreads * kRounds);
}

// Xlib ends the process after an I/O error unless told otherwise: losing the
// server must make the calls fail, not take the application down with it.
TEST_F(ScreenTest, ALostServerFailsTheCallsAndTheProcessGoesOn) {
    ASSERT_NO_FATAL_FAILURE(start(false));
    log::Capture logged;
    auto grabber = std::make_unique<screen::DisplayGrabber>(connection);
    ASSERT_TRUE(grabber->grab({0, 0, 64, 64}));
    auto banded = media::PixelBuffer::create(64, 64, media::PixelFormat::BGRA);
    ASSERT_TRUE(grabber->grabInto({0, 0, 64, 64}, *banded));
    EXPECT_FALSE(connection->isLost());

    x.stop();
    EXPECT_FALSE(grabber->grabInto({0, 0, 64, 64}, *banded));
    EXPECT_FALSE(grabber->grab({0, 0, 64, 64}));
    EXPECT_TRUE(connection->isLost());
    EXPECT_EQ(logged.count("Lost the connection to the X server."), 1u);
    // Later calls fail at once, without telling it again.
    EXPECT_TRUE(screen::listWindows(*connection, {}).empty());
    EXPECT_FALSE(grabber->grab({0, 0, 64, 64}));
    grabber.reset();     // gives back the shared-memory segment
    connection.reset();  // closes the dead display
    EXPECT_EQ(logged.count("Lost the connection to the X server."), 1u);
}
