// SPDX-License-Identifier: GPL-3.0-or-later
// build/app/velorin as a person runs it, under Xvfb with openbox: the main
// window and its menus by mouse, later starts that hand their URL over (also
// through xdg-open and the desktop file), the hidden main window raised
// again, Quit and the signals, the camera extension started at launch, and
// the adb server that Quit ends or leaves.
// Screenshots of the main, about and activity windows go to build/screenshots/.
#include <gtest/gtest.h>

#include "tests/app/ScopedVariable.h"
#include "sources/usb/AdbServer.h"
#include "tests/sources/usb/HeldPort.h"
// Last: it removes Xlib's macros.
#include "tests/app/AppEndToEnd.h"
#include "BuildPaths.h"

namespace velorin::testing {
namespace {

TEST_F(AppEndToEnd, TheMainWindowComesUpBindsDiscoveryAndItsMenusOpenSettingsAndAbout) {
    std::unique_ptr<AppProcess> app;
    const unsigned long main = startApp(app);
    ASSERT_NE(main, 0u);
    const auto g = AppSession::geometry(main);
    EXPECT_GE(g.width, 1074);
    EXPECT_GE(g.height, 631);
    EXPECT_TRUE(AppSession::waitForWindows(kMain, 1).size() == 1);
    EXPECT_TRUE(waitForDiscovery(*app)) << "UDP " << kDiscoveryPort << " is not bound\n" << app->log();

    ASSERT_TRUE(AppSession::move(main, 0, 0));
    const TopBar bar = topBar(main);
    ASSERT_GE(bar.iconX, 0) << "no top bar with the menu icon found";
    EXPECT_FALSE(session.screenshot(main, "app_main").empty());

    // The top bar's menu: its first entry, "setting", opens the settings window.
    std::size_t before = appWindowsText();
    clickAt(main, bar.iconX, bar.iconY);
    ASSERT_TRUE(waitForPopup(before));
    const int barRowTop = bar.dividerY - 28;
    clickAt(main, bar.iconX, barRowTop + 41);
    EXPECT_EQ(AppSession::waitForWindows(exactly(title("SettingView")), 1).size(), 1u) << app->log();

    // The application menu at the bar's left end: its first item is about.
    before = appWindowsText();
    clickAt(main, 24, barRowTop / 2);
    ASSERT_TRUE(waitForPopup(before));
    clickAt(main, 40, barRowTop + 12);
    const auto about = AppSession::waitForWindows(exactly(title("AboutView")), 1);
    ASSERT_EQ(about.size(), 1u) << app->log();
    AppSession::activate(about.front());
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(session.screenshot(about.front(), "app_about").empty());
    EXPECT_NE(app->log().find("Routes: opened settingview"), std::string::npos);
    EXPECT_NE(app->log().find("Routes: opened aboutview"), std::string::npos);
    EXPECT_TRUE(app->running());
}

TEST_F(AppEndToEnd, LaterStartsHandTheirUrlOverAndOnlyTheActivityRouteOpens) {
    std::unique_ptr<AppProcess> app;
    const unsigned long main = startApp(app);
    ASSERT_NE(main, 0u);
    const std::string activity = exactly(title("ActivityView"));

    const auto handed = AppSession::run({VELORIN_APP, "velorin://activityview"});
    EXPECT_EQ(handed.exitCode, 0) << handed.err;
    auto windows = AppSession::waitForWindows(activity, 1);
    ASSERT_EQ(windows.size(), 1u) << app->log();

    // The same through the desktop's opener and the desktop file.
    const std::string applications = session.dataFolder() + "/applications";
    std::filesystem::create_directories(applications);
    std::filesystem::copy_file(VELORIN_DESKTOP_FILE, applications + "/velorin.desktop");
    setenv("PATH", (std::string(VELORIN_APP_FOLDER) + ":" + getenv("PATH")).c_str(), 1);
    ASSERT_TRUE(AppSession::run({"xdg-mime", "default", "velorin.desktop", "x-scheme-handler/velorin"}).succeeded());
    const auto opened = AppSession::run({"xdg-open", "velorin://activityview"});
    EXPECT_EQ(opened.exitCode, 0) << opened.out << opened.err;
    windows = AppSession::waitForWindows(activity, 2);
    EXPECT_EQ(windows.size(), 2u) << app->log();
    AppSession::activate(windows.back());
    std::this_thread::sleep_for(200ms);
    EXPECT_FALSE(session.screenshot(windows.back(), "app_activity").empty());

    // Any other route is refused, and nothing opens.
    const auto refused = AppSession::run({VELORIN_APP, "velorin://requireconnectview"});
    EXPECT_EQ(refused.exitCode, 1);
    EXPECT_TRUE(AppSession::windows(exactly(title("RequireConnectView"))).empty());
    EXPECT_NE(app->log().find("Outside request refused"), std::string::npos);

    // Closing the main window only hides it; a start without URL raises it
    // where it was.
    const auto placed = AppSession::geometry(main);
    session.requestClose(main);
    EXPECT_TRUE(AppSession::waitForWindows(kMain, 0).empty());
    EXPECT_TRUE(app->running());
    const auto raised = AppSession::run({VELORIN_APP});
    EXPECT_EQ(raised.exitCode, 0) << raised.err;
    const auto back = AppSession::waitForWindows(kMain, 1);
    ASSERT_EQ(back.size(), 1u);
    const auto again = AppSession::geometry(back.front());
    EXPECT_EQ(std::make_pair(again.x, again.y), std::make_pair(placed.x, placed.y)) << "it came back elsewhere";
    EXPECT_EQ(std::make_pair(again.width, again.height), std::make_pair(placed.width, placed.height));
    EXPECT_TRUE(app->running());
}

TEST_F(AppEndToEnd, QuitAndTheSignalsEndTheAppWhileAnActivatedExtensionStartsAndSurvives) {
    const std::string state = session.dataFolder() + "/Velorin/SystemExtensions.state";
    std::filesystem::create_directories(std::filesystem::path(state).parent_path());
    std::ofstream(state) << "VelorinXExtension\n";

    std::unique_ptr<AppProcess> app;
    const unsigned long main = startApp(app, "first.log");
    ASSERT_NE(main, 0u);
    const pid_t extension = startedExtension(*app);
    ASSERT_NE(extension, 0);
    EXPECT_TRUE(alive(extension));

    ASSERT_TRUE(AppSession::activate(main));
    const auto quitAt = std::chrono::steady_clock::now();
    ASSERT_TRUE(AppSession::key("ctrl+q"));
    const auto code = app->waitForExit(3s);
    ASSERT_TRUE(code.has_value()) << "still running 3 s after Quit";
    EXPECT_EQ(*code, 0);
    EXPECT_LT(std::chrono::steady_clock::now() - quitAt, 3s);
    EXPECT_FALSE(std::filesystem::exists(session.socketPath()));
    EXPECT_TRUE(alive(extension)) << "the extension ends with the application";
    ::kill(extension, SIGTERM);
    EXPECT_TRUE(waitGone(extension, 5s));

    // A new start binds its ports again; SIGTERM and SIGINT end it as Quit does.
    for (int signal : {SIGTERM, SIGINT}) {
        SCOPED_TRACE(signal);
        std::unique_ptr<AppProcess> again;
        ASSERT_NE(startApp(again, "again" + std::to_string(signal) + ".log"), 0u);
        EXPECT_TRUE(waitForDiscovery(*again)) << again->log();
        startedExtension(*again);
        again->signal(signal);
        const auto ended = again->waitForExit(3s);
        ASSERT_TRUE(ended.has_value());
        EXPECT_EQ(*ended, 0);
        EXPECT_FALSE(std::filesystem::exists(session.socketPath()));
        if (alive(extensions.back())) ::kill(extensions.back(), SIGTERM);
        waitGone(extensions.back(), 5s);
    }
}

// The adb server, with the real adb on a port of the test's: after the start
// a server answers there whatever ran before, an adb daemon, one in the
// foreground (as `adb nodaemon server` runs it, which the start's kill ends)
// or none; at Quit the server that this run started is ended, and the one
// that took a daemon's place stays, as a daemon answered before.
TEST_F(AppEndToEnd, AfterTheStartAnAdbServerAnswersAndQuitEndsTheOneThisRunStarted) {
    const std::string adb = process::findInPath("adb");
    if (adb.empty()) GTEST_SKIP() << "adb is not installed";
    const ScopedVariable real("VELORIN_ADB", adb);
    enum class Before { none, daemon, foreground };
    struct Case {
        const char* what;
        Before before;
        const char* logged;
        bool staysAfterQuit;
    };
    for (const Case& c : {Case{"none ran before", Before::none, "adb server: started on port", false},
                          Case{"a daemon ran before", Before::daemon, "adb server: one was running", true},
                          Case{"one ran in the foreground", Before::foreground,
                               "adb server: the one that was running", false}}) {
        SCOPED_TRACE(c.what);
        uint16_t port = 0;
        {
            HeldPort free(false);
            port = free.port();
        }
        ASSERT_NE(port, 0);
        const ScopedVariable portVariable("ANDROID_ADB_SERVER_PORT", std::to_string(port));
        // Whatever the outcome, no server of the test's is left.
        struct Ending {
            std::string adb;
            pid_t foreground = -1;
            ~Ending() {
                AppSession::run({adb, "kill-server"});
                if (foreground > 0 && ::kill(foreground, SIGKILL) == 0) ::waitpid(foreground, nullptr, 0);
            }
        } ending{adb};
        const auto answering = [&](bool wanted) {
            const auto deadline = std::chrono::steady_clock::now() + 10s;
            while (AdbServer::answers() != wanted && std::chrono::steady_clock::now() < deadline)
                std::this_thread::sleep_for(20ms);
            return AdbServer::answers();
        };
        if (c.before == Before::daemon) {
            ASSERT_TRUE(AppSession::run({adb, "start-server"}).succeeded());
        }
        if (c.before == Before::foreground) {
            ending.foreground = process::spawnDetached({adb, "-L", "tcp:" + std::to_string(port), "nodaemon", "server"});
            ASSERT_GT(ending.foreground, 0);
        }
        ASSERT_EQ(answering(c.before != Before::none), c.before != Before::none);
        const auto foundBefore = AdbServer::find();

        std::unique_ptr<AppProcess> app;
        const unsigned long main = startApp(app, std::string("adb-") + std::to_string(int(c.before)) + ".log");
        ASSERT_NE(main, 0u);
        ASSERT_TRUE(app->waitForLog(c.logged, 20s)) << app->log();
        if (c.before == Before::foreground) {
            EXPECT_EQ(foundBefore, AdbServer::Found::other);
            EXPECT_EQ(process::wait(ending.foreground), 0) << "the start's kill ends it";
            ending.foreground = -1;
        }
        EXPECT_TRUE(AdbServer::answers()) << "no adb server after the start\n" << app->log();
        EXPECT_EQ(AdbServer::find(), AdbServer::Found::daemon);

        ASSERT_TRUE(AppSession::activate(main));
        ASSERT_TRUE(AppSession::key("ctrl+q"));
        ASSERT_EQ(app->waitForExit(15s), std::optional<int>(0)) << app->log();
        EXPECT_EQ(answering(c.staysAfterQuit), c.staysAfterQuit) << app->log();
        EXPECT_EQ(app->log().find("adb server: ended the one this run started") != std::string::npos,
                  !c.staysAfterQuit)
            << app->log();
    }
}

TEST(DesktopFile, Validates) {
    if (!programExists("desktop-file-validate")) GTEST_SKIP() << "desktop-file-validate is missing";
    const auto result = process::run({"desktop-file-validate", VELORIN_DESKTOP_FILE});
    EXPECT_TRUE(result.succeeded()) << result.out << result.err;
    EXPECT_EQ(result.out + result.err, "");
    const std::string text = test::readFile(VELORIN_DESKTOP_FILE);
    EXPECT_NE(text.find("\nExec=velorin %u\n"), std::string::npos);
    EXPECT_NE(text.find("\nMimeType=x-scheme-handler/velorin;\n"), std::string::npos);
    EXPECT_NE(text.find("\nIcon=velorin\n"), std::string::npos);
}

}  // namespace
}  // namespace velorin::testing
