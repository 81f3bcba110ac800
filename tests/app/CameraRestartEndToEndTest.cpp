// SPDX-License-Identifier: GPL-3.0-or-later
// The camera "Velorin IO" as another program reads it while the application
// dies and starts again: the extension that outlives the application keeps
// serving, the next launch uses it (one extension process, no failed second
// copy) and feeds it the composition again with no click; an extension killed
// while the application runs is started again once.

#include "tests/app/AppEndToEnd.h"

#include <optional>
#include <set>

#include "core/ConfigDb.h"
#include "tests/app/CameraReader.h"

namespace velorin::testing {
namespace {

// The brand image the application composes, in a colour nothing else draws.
constexpr uint8_t kBrandColour[3] = {0xB4, 0x3C, 0xC8};  // B, G, R

bool showsBrand(const media::PixelBufferRef& buffer) { return showsColour(buffer, kBrandColour); }

class CameraRestart : public AppEndToEnd {
protected:
    // What an earlier run left: the camera output switched on (the extension
    // activated, by a version that kept no more than that) and a brand
    // overlay, so that the composition has a picture without a camera.
    void SetUp() override {
        AppEndToEnd::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        const std::string velorin = session.dataFolder() + "/Velorin";
        std::filesystem::create_directories(velorin);
        std::ofstream(velorin + "/SystemExtensions.state") << "VelorinXExtension\n";
        const std::string brand = session.home() + "/brand.png";
        QImage picture(400, 200, QImage::Format_RGB32);
        picture.fill(qRgb(kBrandColour[2], kBrandColour[1], kBrandColour[0]));
        ASSERT_TRUE(picture.save(QString::fromStdString(brand), "PNG"));
        const std::string config = velorin + "/Config";
        std::filesystem::create_directories(config);
        std::filesystem::copy_file(std::string(VELORIN_BINARY_DIR) + "/resources/ConfigData.db3",
                                   config + "/ConfigData.sqlite3");
        ConfigDb settings(config + "/ConfigData.sqlite3");
        ASSERT_TRUE(settings.isOpen());
        settings.set("BrandOpen", "open");
        settings.set("BrandFilePath", brand);
    }

    // The extension processes of this session (its runtime folder).
    std::set<pid_t> extensionProcesses() const {
        std::error_code error;
        const auto program = std::filesystem::canonical(std::string(VELORIN_APP_FOLDER) + "/VelorinXExtension", error);
        const std::string runtime = "XDG_RUNTIME_DIR=" + session.home() + "/run";
        std::set<pid_t> pids;
        for (const auto& entry : std::filesystem::directory_iterator("/proc", error)) {
            const std::string name = entry.path().filename().string();
            if (name.find_first_not_of("0123456789") != std::string::npos) continue;
            std::error_code linkError;
            if (std::filesystem::read_symlink(entry.path() / "exe", linkError) != program) continue;
            const std::string environment = test::readFile(entry.path().string() + "/environ");
            std::istringstream variables(environment);
            for (std::string variable; std::getline(variables, variable, '\0');)
                if (variable == runtime) pids.insert(static_cast<pid_t>(std::stol(name)));
        }
        return pids;
    }
    // The camera extension's switch in the popover, once drawn.
    std::optional<OutputSwitchLook> extensionSwitch(unsigned long popover) {
        const QImage panel = waitForPicture(popover, [](const QImage& p) { return outputSwitches(p).size() == 2; }, 5s);
        const auto found = outputSwitches(panel);
        if (found.size() != 2) return std::nullopt;
        return found[1];
    }
    static std::size_t occurrences(const std::string& text, const std::string& fragment) {
        std::size_t n = 0;
        for (auto at = text.find(fragment); at != std::string::npos; at = text.find(fragment, at + 1)) ++n;
        return n;
    }
};

TEST_F(CameraRestart, TheCameraOutlivesAKilledAppAndGetsThePictureAgainAtTheNextLaunch) {
    std::unique_ptr<AppProcess> app;
    const unsigned long main = startApp(app, "first.log");
    ASSERT_NE(main, 0u);
    const pid_t extension = startedExtension(*app);
    ASSERT_NE(extension, 0);
    CameraReader reader(showsBrand);
    ASSERT_TRUE(reader.open(10s)) << app->log();
    ASSERT_TRUE(reader.waitForComposed(Clock::time_point{}, 5, 10s))
        << "the output did not come on by itself; frames " << reader.framesSince(Clock::time_point{}) << "\n"
        << app->log();
    // The toolbar shows the output at work and its popover the switch on, as
    // after a click on it.
    ASSERT_TRUE(AppSession::move(main, 0, 0));
    const QImage window = session.picture(main);
    const QPoint output = centreOf(window, kBrand, 6, QRect(window.width() - 80, 40, 80, 80));
    ASSERT_GE(output.x(), 0) << "no output button at work in the toolbar";
    const auto before = appWindows();
    clickAt(main, output.x(), output.y());
    const unsigned long popover = waitForNewWindow(before);
    ASSERT_NE(popover, 0u);
    const auto switchOn = [](const QImage& p) {
        return pixelsNear(p, qRgb(0x2E, 0xC4, 0x6B), 10, QRect(p.width() - 80, 0, 80, p.height())) >= 50;
    };
    EXPECT_TRUE(switchOn(waitForPicture(popover, switchOn, 10s))) << "the camera output's switch is off";
    EXPECT_FALSE(session.screenshot(popover, "app_camera_output_resumed").empty());
    AppSession::key("Escape");

    app->signal(SIGKILL);
    ASSERT_TRUE(app->waitForExit(3s).has_value());
    const auto killed = Clock::now();
    // Other programs still read the camera: the extension's own frames.
    EXPECT_TRUE(reader.waitForFrames(killed + 500ms, 15, 20s));
    EXPECT_TRUE(alive(extension));

    std::unique_ptr<AppProcess> again = session.launch({}, "second.log");
    const auto launched = Clock::now();
    ASSERT_TRUE(reader.waitForComposed(launched, 3, 20s)) << again->log();
    ASSERT_TRUE(again->waitForLog("system extension VelorinXExtension is running already (pid " +
                                  std::to_string(extension) + "); using it"));
    std::this_thread::sleep_for(1500ms);  // beyond the first back-off: a failed copy would show
    EXPECT_EQ(extensionProcesses(), std::set<pid_t>{extension});
    EXPECT_EQ(occurrences(again->log(), "started system extension"), 0u);
    for (const auto* run : {app.get(), again.get()}) EXPECT_EQ(occurrences(run->log(), "already running"), 0u);

    // Killed while the application runs, the extension is started again once
    // and a reader that opens the camera again gets the picture.
    ASSERT_EQ(::kill(extension, SIGKILL), 0);
    ASSERT_TRUE(waitGone(extension, 3s));
    const pid_t restarted = startedExtension(*again);
    ASSERT_NE(restarted, 0);
    const auto reopened = Clock::now();
    CameraReader rereader(showsBrand);
    ASSERT_TRUE(rereader.open(10s));
    EXPECT_TRUE(rereader.waitForComposed(reopened, 3, 10s));
    std::this_thread::sleep_for(1500ms);
    EXPECT_EQ(occurrences(again->log(), "started system extension"), 1u);
    EXPECT_EQ(extensionProcesses(), std::set<pid_t>{restarted});
    EXPECT_EQ(occurrences(again->log(), "already running"), 0u);
}

// The output as the person left it: switched off, it stays off through a quit
// and a start; switched on and the application killed, it is back at the next
// start with no click. The loopback node's notice is the answer to the
// person's switch, never to a start; where it asks to switch the output on
// again, the output is off.
TEST_F(CameraRestart, TheOutputComesBackOnlyWhenItWasOnAsTheApplicationEnded) {
    std::unique_ptr<AppProcess> app;
    unsigned long main = startApp(app, "first.log");
    ASSERT_NE(main, 0u);
    ASSERT_NE(startedExtension(*app), 0);
    CameraReader reader(showsBrand);
    ASSERT_TRUE(reader.open(10s)) << app->log();
    ASSERT_TRUE(reader.waitForComposed(Clock::time_point{}, 3, 10s)) << "an earlier run's output did not resume";
    ASSERT_TRUE(AppSession::move(main, 0, 0));
    const QImage window = session.picture(main);
    const QPoint button = centreOf(window, kBrand, 6, QRect(window.width() - 80, 40, 80, 80));
    ASSERT_GE(button.x(), 0) << "no output button at work in the toolbar";

    // Switched off, then the application quits.
    unsigned long popover = openOutputs(main, button);
    ASSERT_NE(popover, 0u);
    auto look = extensionSwitch(popover);
    ASSERT_TRUE(look && look->on);
    clickAt(popover, look->centre.x(), look->centre.y());
    ASSERT_TRUE(test::eventually([&] { return (look = extensionSwitch(popover)) && !look->on; }, 5s));
    AppSession::key("Escape");
    app->signal(SIGTERM);
    ASSERT_EQ(app->waitForExit(10s), std::optional<int>(0));

    main = startApp(app, "second.log");
    ASSERT_NE(main, 0u);
    const auto started = Clock::now();
    ASSERT_TRUE(app->waitForLog("system extension VelorinXExtension is running already"));
    std::this_thread::sleep_for(3s);
    EXPECT_TRUE(reader.waitForFrames(started + 1s, 20, 20s)) << "the camera's own frames";
    EXPECT_EQ(reader.framesSince(started, true), 0) << "the output came back on by itself";
    EXPECT_TRUE(noticeBoxes().empty()) << "a notice for an output that is off";
    EXPECT_EQ(app->log().find("v4l2loopback"), std::string::npos) << "the node was asked for an output that is off";
    ASSERT_TRUE(AppSession::move(main, 0, 0));
    popover = openOutputs(main, button);
    ASSERT_NE(popover, 0u);
    look = extensionSwitch(popover);
    ASSERT_TRUE(look);
    EXPECT_FALSE(look->on);
    EXPECT_FALSE(session.screenshot(popover, "app_camera_output_stays_off").empty());

    // Switched on by the person: the picture; where this machine cannot set
    // the node up, the node's notice, which asks to switch the output on
    // again: the switch is off then, and the toolbar's button shows no
    // output at work.
    const auto before = noticeBoxes();
    const auto clicked = Clock::now();
    clickAt(popover, look->centre.x(), look->centre.y());
    const bool refused = app->waitForLog("is not available to other programs", 3s);
    if (refused) {
        EXPECT_TRUE(test::eventually([&] { return noticeBoxes().size() == before.size() + 1; }, 5s))
            << "the person is not told why other programs cannot see the camera";
        if (const auto boxes = noticeBoxes(); !boxes.empty())
            EXPECT_FALSE(session.screenshot(boxes.front(), "app_camera_node_notice").empty());
        for (unsigned long box : noticeBoxes()) {
            AppSession::activate(box);
            AppSession::key("Return");
        }
        EXPECT_TRUE(test::eventually([&] { return noticeBoxes().empty(); }, 5s));
        // The notice read, the person looks at the toolbar and the panel again.
        if (const auto shownNow = appWindows(); std::find(shownNow.begin(), shownNow.end(), popover) != shownNow.end())
            AppSession::key("Escape");
        ASSERT_TRUE(waitForWindowGone(popover));
        pointerAway();
        const QImage shown = stillPicture(main);
        EXPECT_FALSE(session.screenshot(main, "app_camera_output_off_toolbar").empty());
        EXPECT_LT(centreOf(shown, kBrand, 6, QRect(shown.width() - 80, 40, 80, 80)).x(), 0)
            << "the toolbar shows the output at work";
        popover = openOutputs(main, button);
        ASSERT_NE(popover, 0u);
        look = extensionSwitch(popover);
        ASSERT_TRUE(look);
        EXPECT_FALSE(look->on) << "the switch stays on after the notice";
        EXPECT_FALSE(session.screenshot(popover, "app_camera_output_off_after_the_notice").empty());
    } else {
        EXPECT_TRUE(reader.waitForComposed(clicked, 3, 10s)) << app->log();
    }
    AppSession::key("Escape");

    // Killed: back on at the next start when it was on, and nothing told
    // again; off when the notice turned it off.
    app->signal(SIGKILL);
    ASSERT_TRUE(app->waitForExit(3s).has_value());
    main = startApp(app, "third.log");
    ASSERT_NE(main, 0u);
    const auto relaunched = Clock::now();
    if (refused) {
        std::this_thread::sleep_for(3s);
        EXPECT_TRUE(reader.waitForFrames(relaunched + 1s, 20, 20s)) << "the camera's own frames";
        EXPECT_EQ(reader.framesSince(relaunched, true), 0) << "the output came back on by itself";
    } else {
        EXPECT_TRUE(reader.waitForComposed(relaunched, 3, 10s)) << app->log();
    }
    std::this_thread::sleep_for(1500ms);
    EXPECT_TRUE(noticeBoxes().empty()) << "the notice came back by itself";
}

}  // namespace
}  // namespace velorin::testing
