// SPDX-License-Identifier: GPL-3.0-or-later
// build/app/velorin as a person runs it, under Xvfb with openbox: the main
// window and its menus by mouse, later starts that hand their URL over (also
// through xdg-open and the desktop file), the hidden main window raised
// again, Quit and the signals, the camera extension started at launch, and
// the adb server that Quit ends or leaves.
// Screenshots of the main, about and activity windows go to build/screenshots/.
#include <gtest/gtest.h>

#include "tests/app/ScopedVariable.h"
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

// The adb server (the stand-in adb records its commands; a loopback port of
// the test's stands for the server's): restarted at launch either way, and
// at Quit ended when this run started it, left running when one ran before.
TEST_F(AppEndToEnd, QuitEndsAnAdbServerThisRunStartedAndLeavesOneThatRanBefore) {
    using Args = std::vector<std::string>;
    for (const bool runningBefore : {false, true}) {
        SCOPED_TRACE(runningBefore ? "one ran before" : "none ran before");
        HeldPort server(runningBefore);
        ASSERT_NE(server.port(), 0);
        const ScopedVariable port("ANDROID_ADB_SERVER_PORT", std::to_string(server.port()));
        const std::size_t before = session.adb().calls().size();
        std::unique_ptr<AppProcess> app;
        const unsigned long main = startApp(app, runningBefore ? "found.log" : "started.log");
        ASSERT_NE(main, 0u);
        ASSERT_TRUE(app->waitForLog(runningBefore ? "adb server: one was running" : "adb server: started"))
            << app->log();
        ASSERT_TRUE(AppSession::activate(main));
        ASSERT_TRUE(AppSession::key("ctrl+q"));
        ASSERT_EQ(app->waitForExit(10s), std::optional<int>(0)) << app->log();
        const auto all = session.adb().calls();
        const std::vector<Args> calls(all.begin() + std::ptrdiff_t(before), all.end());
        std::vector<Args> expected{{"kill-server"}, {"start-server"}};
        if (!runningBefore) expected.push_back({"kill-server"});
        EXPECT_EQ(calls, expected) << app->log();
        EXPECT_EQ(app->log().find("adb server: ended") != std::string::npos, !runningBefore);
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
