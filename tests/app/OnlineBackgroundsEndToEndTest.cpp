// SPDX-License-Identifier: GPL-3.0-or-later
// Online backgrounds in the running application, under Xvfb with openbox:
// the background panel's Add menu opens the photo window, which searches a
// loopback photo service named by the user defaults; a click on a photo
// downloads it into the background folder, the panel lists it and the
// preview shows it. The online-video dialog takes the address of a loopback
// movie, which the preview then plays (an address that gives no video is
// said over the preview); the video-page dialog's address goes through the
// link resolver to the player; a web page's address replaces it.
// The first web page of a run keeps the main window where it was and shows
// no white box before the page has drawn. A web page whose program is killed
// leaves the preview and the camera, and the preview says so; so does one
// whose address never loads or whose program cannot start. The addresses a
// person types (a token in them) are on no command line and in no
// environment of what the application starts, and the page's picture memory
// is with its program alone.
#include <gtest/gtest.h>

#include <QBuffer>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <csignal>
#include <filesystem>
#include <fstream>

#include <nlohmann/json.hpp>

#include "tests/app/PluginFrameWatcher.h"
#include "tests/support/ChildProcesses.h"
#include "tests/support/LoopbackRouteServer.h"
#include "tests/support/MovieMaker.h"
// Last: it removes Xlib's macros.
#include "tests/app/AppEndToEnd.h"

namespace velorin::testing {
namespace {

const std::string kAccessKey = "EndToEndPhotoServiceKey_0123456789";
// The previews the service answers, and the photo behind them: colours that
// no built-in background holds.
const QRgb kPreviewColour = qRgb(0xF0, 0x50, 0x10);
const QRgb kPhotoColour = qRgb(0x90, 0x10, 0xF0);

std::string jpeg(QRgb colour, int width, int height) {
    QImage image(width, height, QImage::Format_RGB32);
    image.fill(colour);
    QByteArray bytes;
    QBuffer buffer(&bytes);
    buffer.open(QIODevice::WriteOnly);
    image.save(&buffer, "JPEG", 95);
    return bytes.toStdString();
}

class OnlineBackgroundsEndToEnd : public AppEndToEnd {
protected:
    void SetUp() override {
        AppEndToEnd::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const std::string defaults = session.home() + "/.config/Velorin";
        std::filesystem::create_directories(defaults);
        std::ofstream(defaults + "/UserDefaults.json")
            << nlohmann::json{{"PhotoServiceURL", service.baseUrl()}, {"PhotoServiceAccessKey", kAccessKey}}.dump(2);
    }

    // Opens the Add menu's dialog `entry`, whose window title is the key
    // `titleKey`, types `address` into its field and adds it: the dialog closes.
    // `beforeAdd` runs just before the click on the add button, `afterAdd`
    // just after it, while the dialog may still be open.
    void addAddress(AddEntry entry, const char* titleKey, const std::string& address, const std::string& screenshot,
                    const std::function<void()>& beforeAdd = {}, const std::function<void()>& afterAdd = {}) {
        ASSERT_NO_FATAL_FAILURE(chooseFromAddMenu(main, entry));
        const auto windows = AppSession::waitForWindows(exactly(title(titleKey)), 1);
        ASSERT_EQ(windows.size(), 1u) << app->log();
        const unsigned long dialog = windows.front();
        ASSERT_TRUE(AppSession::activate(dialog));
        // The address field across the dialog's middle, then its add button.
        clickAt(dialog, 214, 193);
        ASSERT_TRUE(AppSession::run({"xdotool", "type", "--delay", "20", address}).succeeded());
        const QImage typed = waitForPicture(dialog, [](const QImage& p) { return centreOf(p, kBrand, 6).x() >= 0; });
        EXPECT_FALSE(session.screenshot(dialog, screenshot).empty());
        const QPoint add = centreOf(typed, kBrand, 6, QRect(0, typed.height() - 80, typed.width() / 2, 80));
        ASSERT_GE(add.x(), 0) << "no add button in the dialog";
        if (beforeAdd) beforeAdd();
        clickAt(dialog, add.x(), add.y());
        if (afterAdd) afterAdd();
        EXPECT_TRUE(AppSession::waitForWindows(exactly(title(titleKey)), 0).empty()) << "the dialog stays open";
    }

    // Whether the word over the preview shows: its qd_black_2 box above the
    // scenes strip.
    static bool noticeShown(const QImage& p) {
        const QRect preview(kToolColumnRight, 0, p.width() - kToolColumnRight, scenesStrip(p).top());
        return pixelsNear(p, kMenuBackground, 2, preview) > 8000;
    }

    // The preview's part of the main window: right of the panel, between the
    // toolbar and the scenes bar.
    static QRect previewRegion(const QImage& p) {
        return QRect(kToolColumnRight + 10, 110, p.width() - kToolColumnRight - 20, p.height() - 230);
    }

    test::LoopbackRouteServer service;
    std::unique_ptr<AppProcess> app;
    unsigned long main = 0;
    TopBar bar;
};

TEST_F(OnlineBackgroundsEndToEnd, APhotoOfTheLoopbackServiceBecomesTheListedAndShownBackground) {
    nlohmann::json results = nlohmann::json::array();
    for (int i = 0; i < 3; ++i) {
        const std::string n = std::to_string(i);
        results.push_back(
            {{"id", n},
             {"urls", {{"thumb", service.url("/thumb/" + n)}, {"raw", service.url("/raw/" + n)}}},
             {"user", {{"username", "photographer" + n}, {"links", {{"html", service.url("/people/" + n)}}}}}});
    }
    service.answer("/search/photos", {200, nlohmann::json{{"total", 3}, {"results", results}}.dump()});
    const std::string preview = jpeg(kPreviewColour, 400, 236), photo = jpeg(kPhotoColour, 1280, 720);
    for (int i = 0; i < 3; ++i) {
        service.answer("/thumb/" + std::to_string(i), {200, preview, "image/jpeg"});
        service.answer("/raw/" + std::to_string(i), {200, photo, "image/jpeg"});
    }
    ASSERT_NO_FATAL_FAILURE(startInTheCorner(app, main, bar));

    ASSERT_NO_FATAL_FAILURE(chooseFromAddMenu(main, onlineBackground));
    const auto windows = AppSession::waitForWindows(exactly(title("WebBg")), 1);
    ASSERT_EQ(windows.size(), 1u) << app->log();
    const unsigned long photos = windows.front();
    AppSession::activate(photos);

    // Its first search: the selected category's key, page 1, the key in the
    // authorization header.
    ASSERT_TRUE(service.waitForRequests(1, 15s)) << app->log();
    const auto search = service.requests().front();
    EXPECT_EQ(search.target, "/search/photos?query=office%20background&page=1&per_page=30");
    EXPECT_NE(search.headers.find("Authorization: Client-ID " + kAccessKey), std::string::npos) << search.headers;

    const QImage listed =
        waitForPicture(photos, [](const QImage& p) { return centreOf(p, kPreviewColour, 24, {}, 3000).x() >= 0; });
    EXPECT_FALSE(session.screenshot(photos, "app_online_photos").empty());
    // The first photo: the top left preview.
    const QPoint first = firstPixelNear(listed, kPreviewColour, 24);
    ASSERT_GE(first.x(), 0) << "no photo preview in the window";
    clickAt(photos, first.x() + 40, first.y() + 30);

    // Downloaded once into the background folder under a name of its own.
    const std::string folder = session.dataFolder() + "/Velorin/Background";
    std::vector<std::string> files;
    const auto deadline = std::chrono::steady_clock::now() + 15s;
    while (files.empty() && std::chrono::steady_clock::now() < deadline) {
        std::this_thread::sleep_for(50ms);
        std::error_code error;
        for (const auto& entry : std::filesystem::directory_iterator(folder, error))
            if (entry.is_regular_file() && entry.path().extension() == ".jpeg") files.push_back(entry.path().string());
    }
    ASSERT_EQ(files.size(), 1u) << app->log();
    EXPECT_EQ(test::readFile(files.front()), photo);
    EXPECT_EQ(service.count("/raw/0"), 1u);

    // The photo window closes as its title bar's button asks.
    session.requestClose(photos);
    EXPECT_TRUE(AppSession::waitForWindows(exactly(title("WebBg")), 0).empty());

    // The preview shows it.
    const QImage shown =
        waitForPicture(main, [](const QImage& p) { return pixelsNear(p, kPhotoColour, 40, previewRegion(p)) > 20000; });
    EXPECT_GT(pixelsNear(shown, kPhotoColour, 40, previewRegion(shown)), 20000) << app->log();
    // The panel lists it after the built-in backgrounds: scrolled to the end.
    const auto g = AppSession::geometry(main);
    AppSession::run({"xdotool", "mousemove", "--sync", std::to_string(g.x + 170), std::to_string(g.y + 400)});
    for (int i = 0; i < 10; ++i) AppSession::run({"xdotool", "click", "5"});
    const QImage panel = waitForPicture(main, [](const QImage& p) {
        return pixelsNear(p, kPhotoColour, 40, QRect(60, 200, kToolColumnRight - 60, p.height() - 300)) > 1000;
    });
    EXPECT_GT(pixelsNear(panel, kPhotoColour, 40, QRect(60, 200, kToolColumnRight - 60, panel.height() - 300)), 1000);
    EXPECT_FALSE(session.screenshot(main, "app_online_photo_chosen").empty());
    EXPECT_EQ(app->log().find(kAccessKey), std::string::npos) << "the access key is in the log";
    EXPECT_TRUE(app->running());
}

TEST_F(OnlineBackgroundsEndToEnd, TheOnlineVideoDialogsLoopbackMovieIsPlayedByThePreview) {
    const std::string movie = session.home() + "/moving.mp4";
    ASSERT_TRUE(test::makeMovie(movie, {.width = 640, .height = 360, .seconds = 20, .rate = 25, .moving = true}));
    service.answer("/movie.mp4", {200, test::readFile(movie), "video/mp4"});
    ASSERT_NO_FATAL_FAILURE(startInTheCorner(app, main, bar));
    const QImage before = session.picture(main);

    ASSERT_NO_FATAL_FAILURE(
        addAddress(onlineVideo, "OnlineVideoView", service.url("/movie.mp4"), "app_online_video_dialog"));

    // Fetched from the loopback service and played: the preview changes
    // from picture to picture.
    ASSERT_TRUE(service.waitForRequests(1, 15s)) << app->log();
    EXPECT_EQ(service.requests().front().path, "/movie.mp4");
    QImage first = waitForPicture(main, [&](const QImage& p) {
        return p.size() == before.size() && p.copy(previewRegion(p)) != before.copy(previewRegion(before));
    });
    ASSERT_NE(first.copy(previewRegion(first)), before.copy(previewRegion(before))) << app->log();
    std::this_thread::sleep_for(100ms);
    first = session.picture(main);
    const QImage later = waitForPicture(main, [&](const QImage& p) {
        return p.size() == first.size() && p.copy(previewRegion(p)) != first.copy(previewRegion(first));
    });
    EXPECT_NE(later.copy(previewRegion(later)), first.copy(previewRegion(first))) << "the preview stands still";
    EXPECT_FALSE(session.screenshot(main, "app_online_video_playing").empty());
    EXPECT_TRUE(app->running());
}

// Online video that gives no picture: an address that answers with a web
// page, one where nothing listens, and (through the video-page dialog and
// its resolver) a movie whose index lies behind its pictures on a server
// that sends the whole file whatever range is asked. Each dialog closes as it
// does for any address; the preview then says the video cannot be played,
// the log says why, and the application goes on.
TEST_F(OnlineBackgroundsEndToEnd, AnOnlineVideoAddressThatIsNotAVideoIsSaid) {
    service.answer("/watch", {200, "<!DOCTYPE html><html><body>No video here</body></html>", "text/html"});
    int closedPort = 0;
    ::close(test::listenOnLoopback(closedPort));
    const std::string late = session.home() + "/late-index.mov";
    ASSERT_TRUE(test::makeMovie(late, {.width = 640, .height = 360, .seconds = 4, .moving = true}));
    // Named as an MP4 movie, as the resolver asks for one.
    service.answer("/late-index.mp4", {200, test::readFile(late), "video/mp4"});
    ASSERT_NO_FATAL_FAILURE(startInTheCorner(app, main, bar));
    struct Case {
        AddEntry entry;
        const char* titleKey;
        std::string address;
        const char* reason;
        const char* screenshot;
    };
    std::vector<Case> cases{
        {onlineVideo, "OnlineVideoView", service.url("/watch"), "Invalid data found when processing input",
         "app_online_video_not_a_video"},
        {onlineVideo, "OnlineVideoView", "http://127.0.0.1:" + std::to_string(closedPort) + "/clip.mp4",
         "Connection refused", "app_online_video_refused"},
    };
    if (programExists("yt-dlp"))
        cases.push_back({youtube, "YoutubeView", service.url("/late-index.mp4"), "no picture could be read from it",
                         "app_video_page_no_picture"});
    for (const Case& c : cases) {
        SCOPED_TRACE(c.address);
        const std::size_t logged = app->log().size();
        ASSERT_NO_FATAL_FAILURE(addAddress(c.entry, c.titleKey, c.address, std::string(c.screenshot) + "_dialog"));
        pointerAway();
        EXPECT_TRUE(noticeShown(waitForPicture(main, noticeShown, 30s))) << "the preview does not say so\n"
                                                                         << app->log();
        EXPECT_FALSE(session.screenshot(main, c.screenshot).empty());
        const std::string log = app->log().substr(logged);
        EXPECT_NE(log.find("The movie background cannot be played: " + c.address), std::string::npos) << log;
        EXPECT_NE(log.find(c.reason), std::string::npos) << log;
    }
    EXPECT_TRUE(app->running());
}

// The video-page dialog's address goes through the installed link resolver
// (yt-dlp, which answers a loopback movie with its own address) to the
// player; the web-page dialog's page then takes the movie's place.
TEST_F(OnlineBackgroundsEndToEnd, TheVideoPageDialogsMovieIsPlayedAndTheWebPageDialogsPageReplacesIt) {
    if (!programExists("yt-dlp")) GTEST_SKIP() << "yt-dlp is missing";
    setenv("QTWEBENGINE_DISABLE_SANDBOX", "1", 1);
    setenv("QTWEBENGINE_CHROMIUM_FLAGS", "--disable-gpu", 1);
    const QRgb movieColour = qRgb(0xE0, 0xE0, 0x20);
    const std::string movie = session.home() + "/clip.mp4";
    ASSERT_TRUE(test::makeMovie(movie, {.width = 640, .height = 360, .seconds = 20, .colour = "0xE0E020"}));
    service.answer("/clip.mp4", {200, test::readFile(movie), "video/mp4"});
    service.answer(
        "/page.html",
        {200, "<!DOCTYPE html><html><body style=\"margin:0;background:#20D0A0\"></body></html>", "text/html"});
    ASSERT_NO_FATAL_FAILURE(startInTheCorner(app, main, bar));
    const auto movieShown = [&](const QImage& p) {
        const QRect region = previewRegion(p);
        return pixelsNear(p, movieColour, 40, region) > region.width() * region.height() / 3;
    };

    ASSERT_NO_FATAL_FAILURE(addAddress(youtube, "YoutubeView", service.url("/clip.mp4"), "app_video_page_dialog"));
    const QImage playing = waitForPicture(main, movieShown, 30s);
    EXPECT_TRUE(movieShown(playing)) << app->log();
    EXPECT_GE(service.count("/clip.mp4"), 1u);
    EXPECT_FALSE(session.screenshot(main, "app_video_page").empty());

    ASSERT_NO_FATAL_FAILURE(
        addAddress(webPage, "WebBrowserBackgroundView", service.url("/page.html"), "app_web_page_dialog"));
    // The page from the loopback service is drawn in the movie's place.
    const auto pageShown = [](const QImage& p) {
        const QRect region = previewRegion(p);
        return pixelsNear(p, qRgb(0x20, 0xD0, 0xA0), 40, region) > region.width() * region.height() / 3;
    };
    QImage replaced;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    do {
        main = currentMainWindow();
        replaced = main ? session.picture(main) : QImage();
        if (!replaced.isNull() && pageShown(replaced)) break;
        std::this_thread::sleep_for(100ms);
    } while (std::chrono::steady_clock::now() < deadline);
    EXPECT_TRUE(!replaced.isNull() && pageShown(replaced)) << app->log();
    EXPECT_FALSE(movieShown(replaced)) << "the movie still plays behind the web page";
    EXPECT_GE(service.count("/page.html"), 1u);
    EXPECT_FALSE(session.screenshot(main, "app_web_page").empty());
    EXPECT_TRUE(app->running());
}

// The first web page of a run keeps the main window: the same X window in
// the same place. Until the page has drawn, the preview shows its dark
// ground, never a white box. (How long the GUI thread stops on the way is
// ui_web_page_bench's figure.)
TEST_F(OnlineBackgroundsEndToEnd, TheFirstWebPageKeepsTheMainWindowAndItsPlace) {
    const QRgb pageColour = qRgb(0x20, 0xD0, 0xA0);
    // The page comes a little late, as one from far away would.
    service.answer(
        "/page.html",
        {200, "<!DOCTYPE html><html><body style=\"margin:0;background:#20D0A0\"></body></html>", "text/html", 1500ms});
    // Where the window manager places it.
    main = startApp(app);
    ASSERT_NE(main, 0u);
    ASSERT_GE(topBar(main).iconX, 0) << "no top bar with the menu icon found";
    const WindowGeometry placed = AppSession::geometry(main);

    ASSERT_NO_FATAL_FAILURE(
        addAddress(webPage, "WebBrowserBackgroundView", service.url("/page.html"), "app_first_web_page_dialog"));
    const auto pageShown = [&](const QImage& p) {
        const QRect region = previewRegion(p);
        return pixelsNear(p, pageColour, 40, region) > region.width() * region.height() / 3;
    };
    const auto whiteShown = [&](const QImage& p) {
        const QRect region = previewRegion(p);
        return pixelsNear(p, qRgb(0xFF, 0xFF, 0xFF), 8, region) > region.width() * region.height() / 4;
    };
    // Pictures of whichever window is the main window now.
    unsigned long current = main;
    QImage shown;
    bool white = false, waiting = false;
    const auto deadline = std::chrono::steady_clock::now() + 30s;
    do {
        if (const unsigned long id = currentMainWindow(); id && id != current) current = id;
        shown = session.picture(current);
        if (!shown.isNull() && pageShown(shown)) break;
        if (!shown.isNull() && !white && whiteShown(shown)) {
            white = true;
            shown.save(QString::fromStdString(std::string(VELORIN_BINARY_DIR) + "/screenshots/app_first_web_page_white.png"));
        }
        if (!waiting && !shown.isNull()) {
            waiting = true;
            EXPECT_FALSE(session.screenshot(current, "app_first_web_page_waiting").empty());
        }
        std::this_thread::sleep_for(50ms);
    } while (std::chrono::steady_clock::now() < deadline);
    EXPECT_TRUE(pageShown(shown)) << app->log();
    EXPECT_FALSE(white) << "the preview was white before the page had drawn";
    EXPECT_FALSE(session.screenshot(current, "app_first_web_page").empty());

    EXPECT_EQ(current, main) << "the main window was made anew";
    const WindowGeometry now = AppSession::geometry(current);
    EXPECT_EQ(QPoint(now.x, now.y), QPoint(placed.x, placed.y)) << "the main window moved";
    EXPECT_TRUE(app->running());
}

// A web page background whose program is killed while it shows the page:
// the application says so in its log and over the preview, the page leaves
// the preview, and "Velorin IO", read through the Camera Plug-in's GStreamer
// element, sends no picture of the page from the first frame without it on.
// The page chosen again is shown anew, and the word goes.
TEST_F(OnlineBackgroundsEndToEnd, AWebPageWhoseProgramIsKilledLeavesThePreviewAndTheCameraAndSaysSo) {
    const ScopedVariable plugins = PluginFrameWatcher::privatePluginFolder(session.home());
    const QRgb pageColour = qRgb(0x20, 0xD0, 0xA0);
    service.answer(
        "/page.html",
        {200, "<!DOCTYPE html><html><body style=\"margin:0;background:#20D0A0\"></body></html>", "text/html"});
    ASSERT_NO_FATAL_FAILURE(startInTheCorner(app, main, bar));
    // Whether a camera frame shows the page's colour on a grid of 4 pixels
    // (the camera's 4:2:2 moves a colour a little).
    PluginFrameWatcher camera([pageColour](const QImage& frame) {
        int n = 0;
        for (int y = 0; y < frame.height(); y += 4)
            for (int x = 0; x < frame.width(); x += 4) n += near(frame.pixel(x, y), pageColour, 30);
        return n > 100;
    });
    ASSERT_TRUE(camera.open());
    const auto pagePixels = [&](const QImage& p) { return pixelsNear(p, pageColour, 40, previewRegion(p)); };
    const auto pageShown = [&](const QImage& p) {
        const QRect region = previewRegion(p);
        return pagePixels(p) > region.width() * region.height() / 3;
    };
    // The word over the preview: its qd_black_2 box above the scenes strip.
    const auto notice = [](const QImage& p) {
        const QRect preview(kToolColumnRight, 0, p.width() - kToolColumnRight, scenesStrip(p).top());
        return pixelsNear(p, kMenuBackground, 2, preview) > 8000;
    };
    const auto choosePage = [&](const std::string& screenshot) {
        ASSERT_NO_FATAL_FAILURE(
            addAddress(webPage, "WebBrowserBackgroundView", service.url("/page.html"), screenshot));
        EXPECT_TRUE(pageShown(waitForPicture(main, pageShown, 30s))) << "the preview does not show the page\n"
                                                                     << app->log();
        const auto chosen = PluginFrameWatcher::Clock::now();
        ASSERT_TRUE(camera.waitForFrames(chosen, 10, 15s, true)) << "the camera does not show the page\n" << app->log();
    };
    ASSERT_NO_FATAL_FAILURE(choosePage("app_web_page_dialog_first"));

    const auto programs = test::childProcesses(app->pid(), "velorin-webpage");
    ASSERT_EQ(programs.size(), 1u) << "no page program of the application";
    const auto ended = PluginFrameWatcher::Clock::now();
    ASSERT_EQ(::kill(programs.front(), SIGKILL), 0);
    EXPECT_TRUE(app->waitForLog("The web page background ended")) << app->log();
    EXPECT_EQ(pagePixels(waitForPicture(main, [&](const QImage& p) { return pagePixels(p) == 0; }, 10s)), 0)
        << "the preview kept the page";
    pointerAway();
    EXPECT_TRUE(notice(waitForPicture(main, notice, 5s))) << "the preview does not say the page stopped";
    EXPECT_FALSE(session.screenshot(main, "app_web_page_ended").empty());

    ASSERT_TRUE(test::eventually([&] { return camera.first(ended, false).has_value(); }, 10s))
        << "every frame still shows the page";
    const auto gone = *camera.first(ended, false);
    // Eight seconds of frames at the composition's 25 a second.
    ASSERT_TRUE(camera.waitForFrames(gone, 200, 20s)) << "the camera stopped sending";
    EXPECT_EQ(camera.framesSince(gone, true), 0) << "the page's last picture came back";
    EXPECT_FALSE(camera.saveLast("app_web_page_ended_camera").empty());

    // Chosen again: a program of its own shows it, and the word goes.
    ASSERT_NO_FATAL_FAILURE(choosePage("app_web_page_dialog_again"));
    pointerAway();
    EXPECT_FALSE(notice(session.picture(main))) << "the word stays";
    EXPECT_EQ(test::childProcesses(app->pid(), "velorin-webpage").size(), 1u);
    EXPECT_FALSE(session.screenshot(main, "app_web_page_chosen_again").empty());
    EXPECT_TRUE(app->running());
}

// The descriptors of process `pid` that name the web page's picture memory.
std::vector<int> pictureMemories(pid_t pid) { return test::descriptorsOf(pid, "/memfd:velorin-web-page"); }

// A web page whose address holds a token, typed into the web page dialog,
// and then a video page's address with it, typed into the video-page dialog
// while the page plays: while the link resolver runs, no process the
// application started (the page's program, the web engine's processes, the
// resolver and what it runs, the camera extension, adb) holds the token in
// its command line or its environment, which every user of the computer can
// read. The resolver had the address on its input. The page's picture memory
// is close-on-exec in the application, open in the page's program alone,
// and sealed against shrinking.
TEST_F(OnlineBackgroundsEndToEnd, TypedAddressesAreOnNoCommandLineAndThePagesMemoryIsWithItsProgramAlone) {
    const std::string token = "SECRET123";
    const QRgb pageColour = qRgb(0x20, 0xD0, 0xA0);
    service.answer(
        "/page.html",
        {200, "<!DOCTYPE html><html><body style=\"margin:0;background:#20D0A0\"></body></html>", "text/html"});
    const std::string movie = session.home() + "/clip.mp4";
    ASSERT_TRUE(test::makeMovie(movie, {.width = 320, .height = 180, .seconds = 5, .colour = "0xE0E020"}));
    service.answer("/clip.mp4", {200, test::readFile(movie), "video/mp4"});
    // A stand-in resolver that keeps what it read on its input and answers
    // the loopback movie once told to.
    const std::string input = session.home() + "/resolver-input", go = session.home() + "/resolver-go",
                      resolver = session.home() + "/resolver.sh";
    std::ofstream(resolver) << "#!/bin/sh\ncat > '" << input << ".part'; mv '" << input << ".part' '" << input
                            << "'\nwhile [ ! -e '" << go << "' ]; do sleep 0.05; done\necho '"
                            << service.url("/clip.mp4") << "'\n";
    ::chmod(resolver.c_str(), 0755);
    const std::string defaults = session.home() + "/.config/Velorin/UserDefaults.json";
    std::ofstream(defaults) << nlohmann::json{{"PhotoServiceURL", service.baseUrl()},
                                              {"PhotoServiceAccessKey", kAccessKey},
                                              {"VideoLinkResolver", resolver}}
                                   .dump(2);
    ASSERT_NO_FATAL_FAILURE(startInTheCorner(app, main, bar));
    const auto pageShown = [&](const QImage& p) {
        const QRect region = previewRegion(p);
        return pixelsNear(p, pageColour, 40, region) > region.width() * region.height() / 3;
    };
    ASSERT_NO_FATAL_FAILURE(addAddress(webPage, "WebBrowserBackgroundView",
                                       service.url("/page.html?token=" + token), "app_web_page_token_dialog"));
    EXPECT_TRUE(pageShown(waitForPicture(main, pageShown, 30s))) << app->log();
    EXPECT_GE(service.count("/page.html"), 1u);

    // Looks while the resolver runs, then lets it answer.
    const auto look = [&] {
        ASSERT_TRUE(test::eventually([&] { return std::filesystem::exists(input); }, 15s))
            << "the resolver did not run\n" << app->log();
        EXPECT_NE(test::readFile(input).find("/watch?v=1&token=" + token), std::string::npos)
            << "the resolver's input: " << test::readFile(input);
        std::vector<std::string> names;
        for (const auto& process : test::descendantProcesses(app->pid())) {
            names.push_back(process.name);
            const std::string proc = "/proc/" + std::to_string(process.pid);
            for (const char* file : {"/cmdline", "/environ"}) {
                const std::string text = test::readFile(proc + file);
                EXPECT_EQ(text.find(token), std::string::npos) << process.name << file << ": " << text;
            }
            // Only the page's program holds the picture memory.
            if (process.name != "velorin-webpage")
                EXPECT_TRUE(pictureMemories(process.pid).empty()) << process.name << " holds the page's memory";
        }
        const auto among = [&](const std::string& name) {
            return std::find(names.begin(), names.end(), name) != names.end();
        };
        EXPECT_TRUE(among("velorin-webpage"));
        EXPECT_TRUE(among("resolver.sh")) << "the resolver is not among the processes";
        EXPECT_TRUE(among("QtWebEngineProc")) << "the web engine's processes are not among them";

        const auto pages = test::childProcesses(app->pid(), "velorin-webpage");
        ASSERT_EQ(pages.size(), 1u);
        const auto own = pictureMemories(app->pid());
        ASSERT_EQ(own.size(), 1u);
        // "flags:" in octal: 02000000 is close-on-exec.
        const std::string info =
            test::readFile("/proc/" + std::to_string(app->pid()) + "/fdinfo/" + std::to_string(own.front()));
        EXPECT_NE(info.find("flags:\t02"), std::string::npos) << info;
        const auto theirs = pictureMemories(pages.front());
        ASSERT_EQ(theirs.size(), 1u);
        const std::string theirFd = "/proc/" + std::to_string(pages.front()) + "/fd/" + std::to_string(theirs.front());
        const int memory = ::open(theirFd.c_str(), O_RDWR);
        ASSERT_GE(memory, 0);
        EXPECT_EQ(::fcntl(memory, F_GET_SEALS), F_SEAL_SHRINK | F_SEAL_SEAL);
        EXPECT_NE(::ftruncate(memory, 0), 0) << "the page's program could shrink the memory";
        ::close(memory);
    };
    ASSERT_NO_FATAL_FAILURE(addAddress(youtube, "YoutubeView", "https://video.example/watch?v=1&token=" + token,
                                       "app_video_page_token_dialog", {}, [&] {
                                           look();
                                           std::ofstream(go) << "go";
                                       }));
    // The movie the resolver answered replaces the page.
    const QRgb movieColour = qRgb(0xE0, 0xE0, 0x20);
    const auto movieShown = [&](const QImage& p) {
        const QRect region = previewRegion(p);
        return pixelsNear(p, movieColour, 40, region) > region.width() * region.height() / 3;
    };
    EXPECT_TRUE(movieShown(waitForPicture(main, movieShown, 30s))) << app->log();
    EXPECT_TRUE(app->running());
}

// The address "http" forms no web address, so nothing ever loads: the
// preview says so within seconds, and the application goes on.
TEST_F(OnlineBackgroundsEndToEnd, AWebPageWhoseAddressNeverLoadsSaysSoInThePreview) {
    ASSERT_NO_FATAL_FAILURE(startInTheCorner(app, main, bar));
    ASSERT_NO_FATAL_FAILURE(addAddress(webPage, "WebBrowserBackgroundView", "http", "app_web_page_http_dialog"));
    EXPECT_TRUE(app->waitForLog("The web page background did not load", 20s)) << app->log();
    pointerAway();
    EXPECT_TRUE(noticeShown(waitForPicture(main, noticeShown, 10s))) << "the preview does not say the page did not load";
    EXPECT_FALSE(session.screenshot(main, "app_web_page_not_loaded").empty());
    // The page's program goes on, showing what its view shows.
    EXPECT_EQ(test::childProcesses(app->pid(), "velorin-webpage").size(), 1u);
    EXPECT_TRUE(app->running());
}

// A page program that is missing, or a file that cannot run: the preview
// says that the page cannot be shown, and the application goes on.
TEST_F(OnlineBackgroundsEndToEnd, AWebPageWhoseProgramCannotStartSaysSoInThePreview) {
    service.answer(
        "/page.html",
        {200, "<!DOCTYPE html><html><body style=\"margin:0;background:#20D0A0\"></body></html>", "text/html"});
    const std::string plain = session.home() + "/velorin-webpage";
    std::ofstream(plain) << "#!/bin/sh\n";
    ::chmod(plain.c_str(), 0644);
    for (const std::string& program : {session.home() + "/missing/velorin-webpage", plain}) {
        SCOPED_TRACE(program);
        const ScopedVariable chosen("VELORIN_WEBPAGE_PROGRAM", program);
        ASSERT_NO_FATAL_FAILURE(startInTheCorner(app, main, bar));
        ASSERT_NO_FATAL_FAILURE(
            addAddress(webPage, "WebBrowserBackgroundView", service.url("/page.html"), "app_web_page_program_dialog"));
        EXPECT_TRUE(app->waitForLog("The web page background ended: its program cannot start", 20s)) << app->log();
        EXPECT_NE(app->log().find("Web page: its program " + program + " cannot start"), std::string::npos);
        pointerAway();
        EXPECT_TRUE(noticeShown(waitForPicture(main, noticeShown, 10s))) << "the preview does not say so";
        EXPECT_FALSE(session.screenshot(main, program == plain ? "app_web_page_program_not_executable"
                                                                : "app_web_page_program_missing")
                         .empty());
        EXPECT_EQ(service.count("/page.html"), 0u);
        EXPECT_TRUE(app->running());
        app.reset();
    }
}

}  // namespace
}  // namespace velorin::testing
