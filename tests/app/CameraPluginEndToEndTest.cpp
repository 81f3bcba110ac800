// SPDX-License-Identifier: GPL-3.0-or-later
// The Camera Plug-in output of the running application over a copy that an
// interrupted install left in the plug-in folder (its version file, no
// library), as a person meets it: the output panel's switch installs a whole
// copy in its place and shows on once GStreamer finds the element, the
// toolbar's output icon lights, and Uninstall Camera Plug-in in the Velorin
// menu removes the copy and turns both off. Where no copy can be installed
// the switch stays off and the application says why. While an install is
// held half-way (a stand-in for rsync that waits), the switch shows the
// output on its way and a second click turns it off. The plug-in folder is
// the test's own, named to GStreamer programs and the application alike by
// GStreamer's system plug-in path.

#include "tests/app/AppEndToEnd.h"
#include "tests/app/ScopedVariable.h"

#include <cstdlib>
#include <list>

namespace velorin::testing {
namespace {

namespace fs = std::filesystem;

// The toolbar's output button, the last of its row: from the window's right edge.
constexpr int kOutputsFromRight = 30;

class CameraPlugin : public AppEndToEnd {
protected:
    void SetUp() override {
        AppEndToEnd::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        if (!fs::exists(shipped + "/Contents/Linux/libgstvelorinvirtualcam.so"))
            GTEST_SKIP() << "the plug-in is not built in this configuration";
        folder = session.home() + "/plugins/gstreamer-1.0";
        installed = folder + "/velorinvirtualcam.plugin";
        // What an interrupted install leaves: the shipped version file, no library.
        fs::create_directories(installed + "/Contents/Linux");
        fs::copy_file(shipped + "/Contents/Info.plist", installed + "/Contents/Info.plist");
        variables.emplace_back("GST_PLUGIN_SYSTEM_PATH_1_0", folder);
        variables.emplace_back("GST_PLUGIN_PATH_1_0", std::nullopt);
        variables.emplace_back("GST_PLUGIN_PATH", std::nullopt);
        variables.emplace_back("GST_REGISTRY_1_0", session.home() + "/gst-registry.bin");
    }
    void TearDown() override {
        variables.clear();
        AppEndToEnd::TearDown();
    }

    // Whether a GStreamer program of the same environment finds the element.
    static bool gstreamerFindsTheElement() {
        return AppSession::run({"gst-inspect-1.0", "velorinvirtualcamsrc"}).succeeded();
    }
    // The plug-in's switch in the output panel, once drawn.
    std::optional<OutputSwitchLook> pluginSwitch(unsigned long popover) {
        const QImage panel = waitForPicture(popover, [](const QImage& p) { return outputSwitches(p).size() == 2; }, 5s);
        const auto found = outputSwitches(panel);
        if (found.size() != 2) return std::nullopt;
        return found[0];
    }
    // Whether the toolbar's output button at `button` shows an output at work
    // (its icon in the brand colour).
    bool outputIconLit(unsigned long main, QPoint button) {
        return centreOf(session.picture(main), kBrand, 6, QRect(button - QPoint(14, 14), QSize(28, 28))).x() >= 0;
    }
    // Chooses "Uninstall Camera Plug-in", the third entry of the menu bar's
    // Velorin menu (its first title).
    void uninstallFromTheMenu(unsigned long main, const TopBar& bar) {
        const QImage window = session.picture(main);
        const int titleRow = (bar.dividerY - 28) / 2;
        int left = -1;
        for (int x = 0; x < 200 && left < 0; ++x)
            for (int y = 0; y < bar.dividerY - 28 && left < 0; ++y)
                if (qGray(window.pixel(x, y)) > 120) left = x;
        ASSERT_GE(left, 0) << "no menu bar title found";
        pointerAway();
        const auto before = appWindows();
        clickAt(main, left + 20, titleRow);
        const unsigned long menu = waitForNewWindow(before);
        ASSERT_NE(menu, 0u) << "the Velorin menu did not open";
        for (int i = 0; i < 3; ++i) AppSession::key("Down");
        AppSession::key("Return");
        EXPECT_TRUE(waitForWindowGone(menu));
    }

    // Puts a stand-in for rsync first on the PATH the application gets: it
    // marks that it started, waits until the test opens its gate, then runs
    // the real rsync (gate "go") or fails (any other word).
    void holdInstalls() {
        const std::string bin = session.home() + "/held-bin";
        fs::create_directories(bin);
        started = session.home() + "/install-started";
        gate = session.home() + "/install-gate";
        const std::string rsync = AppSession::run({"sh", "-c", "command -v rsync"}).out;
        std::ofstream(bin + "/rsync") << "#!/bin/sh\n: > '" << started << "'\nwhile [ ! -s '" << gate
                                      << "' ]; do sleep 0.05; done\n"
                                      << "[ \"$(cat '" << gate << "')\" = go ] || { echo 'held install refused' >&2; exit 23; }\n"
                                      << "exec " << rsync.substr(0, rsync.find('\n')) << " \"$@\"\n";
        fs::permissions(bin + "/rsync", fs::perms::owner_all);
        variables.emplace_back("PATH", bin + ":" + std::getenv("PATH"));
    }
    void openGate(const std::string& word) { std::ofstream(gate) << word; }

    const std::string shipped = std::string(VELORIN_BINARY_DIR) + "/resources/velorinvirtualcam.plugin";
    std::string started, gate;
    std::string folder, installed;
    std::list<ScopedVariable> variables;
};

TEST_F(CameraPlugin, TheSwitchOverABrokenCopyInstallsAWholeOneAndUninstallTurnsItOff) {
    ASSERT_FALSE(gstreamerFindsTheElement()) << "the broken copy gives an element";
    std::unique_ptr<AppProcess> app;
    unsigned long main = 0;
    TopBar bar;
    ASSERT_NO_FATAL_FAILURE(startInTheCorner(app, main, bar));
    const QPoint outputs(AppSession::geometry(main).width - kOutputsFromRight, toolbarY(bar));
    EXPECT_FALSE(outputIconLit(main, outputs));

    unsigned long popover = openOutputs(main, outputs);
    ASSERT_NE(popover, 0u);
    auto look = pluginSwitch(popover);
    ASSERT_TRUE(look);
    EXPECT_FALSE(look->on);
    EXPECT_FALSE(session.screenshot(popover, "app_plugin_switch_over_a_broken_copy").empty());

    // Switched on: the broken copy is replaced by a whole one, which
    // GStreamer programs load, and only then does the switch show on.
    clickAt(popover, look->centre.x(), look->centre.y());
    ASSERT_TRUE(test::eventually([&] { return (look = pluginSwitch(popover)) && look->on; }, 10s)) << app->log();
    EXPECT_TRUE(app->waitForLog("is not whole (Contents/Linux/libgstvelorinvirtualcam.so: missing); it is replaced"));
    EXPECT_TRUE(test::readFile(installed + "/Contents/Linux/libgstvelorinvirtualcam.so") ==
                test::readFile(shipped + "/Contents/Linux/libgstvelorinvirtualcam.so"))
        << "the installed library is not the shipped one";
    EXPECT_TRUE(gstreamerFindsTheElement());
    EXPECT_FALSE(session.screenshot(popover, "app_plugin_switch_installed_over_a_broken_copy").empty());
    AppSession::key("Escape");
    EXPECT_TRUE(waitForWindowGone(popover));
    EXPECT_TRUE(test::eventually([&] { return outputIconLit(main, outputs); }, 5s)) << "the toolbar shows no output at work";

    // Uninstall Camera Plug-in: the copy is gone, and the switch and the
    // toolbar's icon are off.
    ASSERT_NO_FATAL_FAILURE(uninstallFromTheMenu(main, bar));
    EXPECT_TRUE(test::eventually([&] { return !fs::exists(installed); }, 10s)) << app->log();
    EXPECT_TRUE(test::eventually([&] { return !outputIconLit(main, outputs); }, 5s)) << "the toolbar still shows the output";
    popover = openOutputs(main, outputs);
    ASSERT_NE(popover, 0u);
    look = pluginSwitch(popover);
    ASSERT_TRUE(look);
    EXPECT_FALSE(look->on) << "the switch stays on after the plug-in went";
    EXPECT_FALSE(session.screenshot(popover, "app_plugin_switch_after_uninstall").empty());
    EXPECT_FALSE(gstreamerFindsTheElement());
    EXPECT_TRUE(noticeBoxes().empty()) << "a removal that worked is told";

    // A folder no copy can go into (a file stands where its parent should
    // be, which stops root too): the switch stays off and the application
    // says why.
    fs::remove_all(session.home() + "/plugins");
    std::ofstream(session.home() + "/plugins") << "a file where the folder should be";
    clickAt(popover, look->centre.x(), look->centre.y());
    EXPECT_TRUE(app->waitForLog("Install camera driver failed.", 10s)) << app->log();
    EXPECT_TRUE(test::eventually([&] { return noticeBoxes().size() == 1; }, 5s)) << "the person is not told why";
    const auto boxes = noticeBoxes();
    if (!boxes.empty()) {
        EXPECT_FALSE(session.screenshot(boxes.front(), "app_plugin_install_failed").empty());
    }
    EXPECT_NE(app->log().find("install virtualcamer error:"), std::string::npos);
    for (unsigned long box : boxes) {
        AppSession::activate(box);
        AppSession::key("Return");
    }
    EXPECT_TRUE(test::eventually([&] { return noticeBoxes().empty(); }, 5s));
    pointerAway();
    EXPECT_FALSE(outputIconLit(main, outputs));
    popover = openOutputs(main, outputs);
    ASSERT_NE(popover, 0u);
    look = pluginSwitch(popover);
    ASSERT_TRUE(look);
    EXPECT_FALSE(look->on) << "the switch shows on with no plug-in";
    AppSession::key("Escape");
}

// An install held half-way: the switch shows the output on its way (the knob
// at the centre, the description saying it installs), the toolbar shows no
// output at work; a second click turns the switch off, and the install that
// then ends leaves it off. A held install that fails ends with the switch off
// and the person told why.
TEST_F(CameraPlugin, WhileAnInstallIsHeldTheSwitchShowsItAndASecondClickTurnsItOff) {
    holdInstalls();
    std::unique_ptr<AppProcess> app;
    unsigned long main = 0;
    TopBar bar;
    ASSERT_NO_FATAL_FAILURE(startInTheCorner(app, main, bar));
    const QPoint outputs(AppSession::geometry(main).width - kOutputsFromRight, toolbarY(bar));
    unsigned long popover = openOutputs(main, outputs);
    ASSERT_NE(popover, 0u);
    auto look = pluginSwitch(popover);
    ASSERT_TRUE(look);
    ASSERT_FALSE(look->on || look->busy);

    clickAt(popover, look->centre.x(), look->centre.y());
    ASSERT_TRUE(test::eventually([&] { return fs::exists(started); }, 10s)) << app->log();
    ASSERT_TRUE(test::eventually([&] { return (look = pluginSwitch(popover)) && look->busy; }, 5s))
        << "the switch does not show the install under way";
    EXPECT_FALSE(look->on);
    EXPECT_FALSE(session.screenshot(popover, "app_plugin_switch_installing").empty());
    pointerAway();
    EXPECT_FALSE(outputIconLit(main, outputs)) << "the toolbar shows an output at work before it works";

    // The second click acts on what the switch shows: the output goes off.
    clickAt(popover, look->centre.x(), look->centre.y());
    ASSERT_TRUE(test::eventually([&] { return (look = pluginSwitch(popover)) && !look->busy && !look->on; }, 5s))
        << "the second click did not turn the output off";
    openGate("go");
    const std::string library = installed + "/Contents/Linux/libgstvelorinvirtualcam.so";
    EXPECT_TRUE(test::eventually([&] { return fs::exists(library); }, 10s)) << app->log();
    // The install's outcome reaches the window and leaves the switch off.
    EXPECT_FALSE(test::eventually([&] { return (look = pluginSwitch(popover)) && (look->on || look->busy); }, 1s))
        << "the install that ended turned the output on again";
    ASSERT_TRUE(look);
    EXPECT_FALSE(outputIconLit(main, outputs));
    EXPECT_TRUE(noticeBoxes().empty());

    // Held and then refused: off again, and the person is told why.
    fs::remove(library);
    fs::remove(started);
    fs::remove(gate);
    clickAt(popover, look->centre.x(), look->centre.y());
    ASSERT_TRUE(test::eventually([&] { return fs::exists(started); }, 10s)) << app->log();
    EXPECT_TRUE(test::eventually([&] { return (look = pluginSwitch(popover)) && look->busy; }, 5s))
        << "a copy found broken: the switch does not show the install under way";
    openGate("no");
    EXPECT_TRUE(app->waitForLog("Install camera driver failed.", 10s)) << app->log();
    EXPECT_TRUE(test::eventually([&] { return noticeBoxes().size() == 1; }, 5s)) << "the person is not told why";
    EXPECT_NE(app->log().find("held install refused"), std::string::npos);
    for (unsigned long box : noticeBoxes()) {
        AppSession::activate(box);
        AppSession::key("Return");
    }
    EXPECT_TRUE(test::eventually([&] { return noticeBoxes().empty(); }, 5s));
    popover = openOutputs(main, outputs);
    ASSERT_NE(popover, 0u);
    look = pluginSwitch(popover);
    ASSERT_TRUE(look);
    EXPECT_FALSE(look->on || look->busy) << "a failed install leaves the switch on";
    AppSession::key("Escape");
}

}  // namespace
}  // namespace velorin::testing
