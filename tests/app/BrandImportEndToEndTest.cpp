// SPDX-License-Identifier: GPL-3.0-or-later
// A logo imported from the brand panel of the running application, as a
// person does it: the navigation's brand entry, the import button, the file
// dialog. The copy lands in the application's assets folder, the camera
// "Velorin IO" shows it in the composed picture, and the remove mark takes it
// away again. Files named as pictures that are none (a text, no bytes, a
// header that claims 60000 x 60000) are refused with their reason and change
// nothing, and an import that cannot be copied says why in the panel. Run as
// root, the same test runs again as an ordinary user, whose rights are what
// an import into a wrong folder runs into.

#include "tests/app/AppEndToEnd.h"

#include <sys/stat.h>
#include <unistd.h>

#include "core/ConfigDb.h"
#include "tests/app/CameraReader.h"
#include "tests/app/GuiThreadProbe.h"
#include "tests/support/Eventually.h"
#include "tests/support/PictureFiles.h"

namespace velorin::testing {
namespace {

namespace fs = std::filesystem;
// The logo, in a colour nothing else draws.
constexpr uint8_t kLogoColour[3] = {0x2A, 0xD2, 0x7E};  // B, G, R
const QRgb kWarningText = qRgb(0xFF, 0x21, 0x49);

bool showsLogo(const media::PixelBufferRef& buffer) { return showsColour(buffer, kLogoColour); }

// Where the panels' parts are in the main window: the background panel's
// first picture, the navigation's third entry (the brand panel), its import
// button and its image box's remove mark, those two from the top of the home
// view under the top bar.
struct BrandPanelPlaces {
    explicit BrandPanelPlaces(const TopBar& bar)
        : firstBackground(firstBackgroundPicture(bar)),
          brandEntry(kNavigationX, navigationY(bar, 2)),
          importButton(kToolColumnLeft + 8 + 92, bar.dividerY + 1 + 16 + 18 + 18 + 55),
          removeMark(kToolColumnLeft + 8 + 184 - 4 - 8, bar.dividerY + 1 + 16 + 18 + 18 + 110 + 16 + 4 + 8),
          underTheBox(kToolColumnLeft + 8, bar.dividerY + 1 + 16 + 18 + 18 + 110 + 16 + 62 + 4, 184, 11) {}
    QPoint firstBackground, brandEntry, importButton, removeMark;
    // Where a line about the import stands: the band above the zoom row's text.
    QRect underTheBox;
    QRect toolColumn(int height) const { return {kToolColumnLeft, 0, kToolColumnRight - kToolColumnLeft, height}; }
};

// The home folder's disk full: a tmpfs of the application's own (in a mount
// namespace of its own, read by the test through /proc/<pid>/root) holds its
// settings folder, and the test fills it up.
class BrandOnAFullDisk : public AppEndToEnd {
protected:
    void SetUp() override {
        if (geteuid() != 0 || !fs::exists("/usr/bin/unshare")) GTEST_SKIP() << "mounting a small disk needs root";
        AppEndToEnd::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        config = session.dataFolder() + "/Velorin/Config";
        fs::create_directories(config);
    }
    void launch() {
        app = std::make_unique<AppProcess>(
            "/usr/bin/unshare",
            std::vector<std::string>{"--mount", "--propagation", "private", "/bin/sh", "-c",
                                     "mount -t tmpfs -o size=1M velorin-full \"$0\" && exec \"$1\"", config,
                                     VELORIN_APP},
            session.home() + "/app.log");
        ASSERT_NO_FATAL_FAILURE(mainInTheCorner(*app, main, bar));
    }
    // A path as the application sees it.
    std::string seen(const std::string& path) const { return "/proc/" + std::to_string(app->pid()) + "/root" + path; }
    // Fills the application's settings disk.
    void fill() const {
        std::ofstream filler(seen(config + "/filler"), std::ios::binary);
        const std::string block(4096, 'x');
        while (filler.write(block.data(), std::streamsize(block.size())) && filler.flush()) {
        }
    }

    std::string config;
    std::unique_ptr<AppProcess> app;
    unsigned long main = 0;
    TopBar bar;
};

// Switching the brand on while the disk is full: the overlay is on for this
// run, and the panel says under its corners, whole in the window, that the
// change could not be kept for the next start.
TEST_F(BrandOnAFullDisk, TheBrandPanelSaysAChangeCouldNotBeKept) {
    ASSERT_NO_FATAL_FAILURE(launch());
    ASSERT_TRUE(test::eventually([&] { return fs::exists(seen(config + "/ConfigData.sqlite3")); }, 10s))
        << app->log();
    const BrandPanelPlaces places(bar);
    clickAt(main, places.brandEntry.x(), places.brandEntry.y());
    const QPoint buttonEdge = places.importButton - QPoint(80, 0);
    waitForPicture(main, [&](const QImage& p) { return near(p.pixel(buttonEdge), kMenuBackground, 4); }, 5s);
    pointerAway();
    const QImage before = stillPicture(main);
    EXPECT_EQ(pixelsNear(before, kWarningText, 40, places.toolColumn(before.height())), 0);

    fill();
    // The switch at the end of the panel's title row.
    clickAt(main, kToolColumnLeft + 8 + 184 - 18, bar.dividerY + 1 + 16 + 9);
    pointerAway();
    const QImage said = waitForPicture(main, [&](const QImage& p) {
        return pixelsNear(p, kWarningText, 40, places.toolColumn(p.height())) > 300;
    }, 10s);
    EXPECT_FALSE(session.screenshot(main, "app_brand_change_not_kept").empty());
    ASSERT_GT(pixelsNear(said, kWarningText, 40, places.toolColumn(said.height())), 300) << app->log();
    EXPECT_TRUE(app->waitForLog("settings: BrandOpen is not kept for the next start: database or disk is full", 1s))
        << app->log();
    // Whole: its last line ends above the window's bottom.
    int lowest = 0;
    const QRect column = places.toolColumn(said.height());
    for (int y = column.top(); y <= column.bottom(); ++y)
        for (int x = column.left(); x <= column.right(); ++x)
            if (near(said.pixel(x, y), kWarningText, 40)) lowest = y;
    EXPECT_LT(lowest, said.height() - 8) << "cut off by the window's bottom";
    EXPECT_TRUE(app->running()) << app->log();
}

class BrandImport : public AppEndToEnd {
protected:
    void SetUp() override {
        AppEndToEnd::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        // No desktop's own file dialog: the application's, typed into.
        unsetenv("QT_QPA_PLATFORMTHEME");
        // An earlier run left the camera output on, so the composition goes
        // to the camera, where the test reads it.
        const std::string velorin = session.dataFolder() + "/Velorin";
        fs::create_directories(velorin + "/Config");
        std::ofstream(velorin + "/SystemExtensions.state") << "VelorinXExtension\n";
        ConfigDb settings(settingsFile());
        ASSERT_TRUE(settings.isOpen());
        settings.set("CameraExtensionOutput", "open");
        logo = session.home() + "/logo.png";
        QImage picture(400, 200, QImage::Format_RGB32);
        picture.fill(qRgb(kLogoColour[2], kLogoColour[1], kLogoColour[0]));
        ASSERT_TRUE(picture.save(QString::fromStdString(logo), "PNG"));
    }

    std::string settingsFile() const { return session.dataFolder() + "/Velorin/Config/ConfigData.sqlite3"; }
    std::string assetsFolder() const { return session.dataFolder() + "/Velorin/VelorinAssests"; }
    std::optional<std::string> stored(const std::string& key) const { return ConfigDb(settingsFile()).query(key); }
    std::vector<std::string> copies() const {
        std::vector<std::string> files;
        std::error_code error;
        for (const auto& entry : fs::directory_iterator(assetsFolder(), error)) files.push_back(entry.path().string());
        return files;
    }

    // Clicks the import button and chooses the file at `path` in the dialog
    // that opens; false when no dialog came.
    bool importThroughTheDialog(unsigned long main, const BrandPanelPlaces& places, const std::string& path) {
        const auto before = appWindows();
        clickAt(main, places.importButton.x(), places.importButton.y());
        const unsigned long dialog = waitForNewWindow(before, 10s);
        if (dialog == 0) return false;
        AppSession::activate(dialog);
        // The file name field has the focus.
        AppSession::run({"xdotool", "key", "--clearmodifiers", "ctrl+a"});
        AppSession::run({"xdotool", "type", "--delay", "2", path});
        AppSession::key("Return");
        return waitForWindowGone(dialog, 10s);
    }

    // A logo of 8000 x 8000 at `path`: the logo's colour with a strip of
    // rows that differ, so that it is not one colour to the encoder.
    static void writeLargeLogo(const std::string& path) {
        QImage picture(8000, 8000, QImage::Format_RGB32);
        for (int y = 0; y < picture.height(); ++y) {
            auto* row = reinterpret_cast<QRgb*>(picture.scanLine(y));
            for (int x = 0; x < picture.width(); ++x)
                row[x] = x < 7000 ? qRgb(kLogoColour[2], kLogoColour[1], kLogoColour[0]) : qRgb(x & 0xFF, y & 0xFF, 0);
        }
        ASSERT_TRUE(picture.save(QString::fromStdString(path), "PNG", 90));
    }

    // The screenshot, where this user may write one.
    void shoot(unsigned long id, const std::string& name) {
        const std::string folder = std::string(VELORIN_BINARY_DIR) + "/screenshots";
        std::error_code error;
        fs::create_directories(folder, error);
        if (access(folder.c_str(), W_OK) == 0) EXPECT_FALSE(session.screenshot(id, name).empty()) << name;
    }

    std::string logo;
};

TEST_F(BrandImport, ALogoImportedFromThePanelIsComposedAndRemovedAndAFailedImportSaysWhy) {
    std::unique_ptr<AppProcess> app;
    const unsigned long main = startApp(app);
    ASSERT_NE(main, 0u);
    ASSERT_NE(startedExtension(*app), 0);
    ASSERT_TRUE(AppSession::move(main, 0, 0));
    const TopBar bar = topBar(main);
    ASSERT_GE(bar.dividerY, 0);
    const BrandPanelPlaces places(bar);
    CameraReader reader(showsLogo);
    ASSERT_TRUE(reader.open(10s)) << app->log();

    // A background under the logo keeps the composition going once the logo
    // is gone: the panel's first picture, once it is drawn.
    waitForPicture(main, [&](const QImage& p) { return !near(p.pixel(places.firstBackground), kGround, 8); });
    clickAt(main, places.firstBackground.x(), places.firstBackground.y());
    ASSERT_TRUE(reader.waitForFrames(Clock::now(), 5, 10s)) << "no composition of the background";
    clickAt(main, places.brandEntry.x(), places.brandEntry.y());
    const QPoint buttonEdge = places.importButton - QPoint(80, 0);
    // The button's fill: qd_black_2, as the add menu's.
    waitForPicture(main, [&](const QImage& p) { return near(p.pixel(buttonEdge), kMenuBackground, 4); }, 5s);
    ASSERT_TRUE(importThroughTheDialog(main, places, logo)) << "no file dialog";
    const auto imported = Clock::now();

    // The copy is in the assets folder, under a new name, and is what the
    // settings name; the camera shows it.
    ASSERT_TRUE(test::eventually([&] { return copies().size() == 1; }, 10s)) << app->log();
    const std::string copy = copies().front();
    EXPECT_EQ(fs::path(copy).extension(), ".png");
    EXPECT_EQ(fs::file_size(copy), fs::file_size(logo));
    EXPECT_TRUE(test::eventually([&] { return stored("BrandFilePath") == copy; }, 5s));
    EXPECT_EQ(stored("BrandOpen"), "open");
    EXPECT_TRUE(reader.waitForComposed(imported, 5, 10s)) << app->log();
    EXPECT_EQ(app->log().find("Replace brand file failed"), std::string::npos);
    pointerAway();
    const QImage panel = waitForPicture(main, [&](const QImage& p) {
        return pixelsNear(p, qRgb(kLogoColour[2], kLogoColour[1], kLogoColour[0]), 12,
                          places.toolColumn(p.height())) > 500;
    });
    EXPECT_GT(pixelsNear(panel, qRgb(kLogoColour[2], kLogoColour[1], kLogoColour[0]), 12,
                         places.toolColumn(panel.height())),
              500)
        << "no thumbnail of the logo in the panel";
    EXPECT_EQ(pixelsNear(panel, kWarningText, 12, places.toolColumn(panel.height())), 0);
    shoot(main, "app_brand_imported");

    // Files named as pictures that are none: each is refused with its reason
    // under the box, nothing is copied, and the logo stays, shown and composed.
    const auto damaged = test::writeDamagedPngs(session.home());
    const std::pair<std::string, std::string> refusals[] = {
        {damaged.notes, "no picture"},
        {damaged.empty, "empty"},
        {damaged.huge, "a picture of 60000x60000"},
    };
    for (const auto& [path, why] : refusals) {
        SCOPED_TRACE(path);
        ASSERT_TRUE(importThroughTheDialog(main, places, path));
        EXPECT_TRUE(app->waitForLog("Brand file refused: " + path + ": " + why)) << app->log();
        pointerAway();
        const QImage refused = waitForPicture(
            main, [&](const QImage& p) { return pixelsNear(p, kWarningText, 40, places.toolColumn(p.height())) > 30; },
            5s);
        EXPECT_GT(pixelsNear(refused, kWarningText, 40, places.toolColumn(refused.height())), 30)
            << "the panel does not say why";
        EXPECT_GT(pixelsNear(refused, qRgb(kLogoColour[2], kLogoColour[1], kLogoColour[0]), 12,
                             places.toolColumn(refused.height())),
                  500)
            << "the logo's thumbnail went";
        if (path == damaged.notes) shoot(main, "app_brand_logo_refused");
        EXPECT_EQ(copies(), std::vector<std::string>{copy});
        EXPECT_EQ(stored("BrandFilePath"), copy);
        EXPECT_EQ(stored("BrandOpen"), "open");
    }
    const auto afterRefusals = Clock::now();
    EXPECT_TRUE(reader.waitForComposed(afterRefusals, 5, 10s)) << "the logo is no longer composed";
    EXPECT_EQ(app->log().find("Replace brand file failed"), std::string::npos);

    // The remove mark takes the copy, its row and the picture away.
    clickAt(main, places.removeMark.x(), places.removeMark.y());
    EXPECT_TRUE(test::eventually([&] { return copies().empty(); }, 5s)) << app->log();
    EXPECT_TRUE(test::eventually([&] { return !stored("BrandFilePath"); }, 5s));
    EXPECT_EQ(app->log().find("outside the application's folders"), std::string::npos);
    const auto removed = Clock::now() + 500ms;
    EXPECT_TRUE(reader.waitForFrames(removed, 10, 5s));
    EXPECT_EQ(reader.framesSince(removed, true), 0) << "the logo is still composed";

    // A folder that takes no copy: the panel says so, with the reason. An
    // ordinary user meets the rights of a folder not its own; root writes
    // anywhere, so for it the folder is a file.
    if (geteuid() != 0) {
        ASSERT_EQ(::chmod(assetsFolder().c_str(), 0555), 0);
    } else {
        fs::remove_all(assetsFolder());
        std::ofstream(assetsFolder()) << "a file where the folder should be";
    }
    ASSERT_TRUE(importThroughTheDialog(main, places, logo));
    EXPECT_TRUE(app->waitForLog("Replace brand file failed:"));
    const QImage failed = waitForPicture(
        main, [&](const QImage& p) { return pixelsNear(p, kWarningText, 40, places.toolColumn(p.height())) > 30; },
        5s);
    EXPECT_GT(pixelsNear(failed, kWarningText, 40, places.toolColumn(failed.height())), 30)
        << "the panel does not say the import failed";
    shoot(main, "app_brand_import_failed");
    EXPECT_FALSE(stored("BrandFilePath"));
}

// A logo of 8000 x 8000: while it is checked, copied and decoded, the window
// goes on and the panel says the logo is being imported; then the copy is in
// force and the line goes.
TEST_F(BrandImport, ALargeLogoIsImportedWhileThePanelSaysSo) {
    const std::string large = session.home() + "/large-logo.png";
    ASSERT_NO_FATAL_FAILURE(writeLargeLogo(large));
    std::unique_ptr<AppProcess> app;
    const unsigned long main = startApp(app);
    ASSERT_NE(main, 0u);
    ASSERT_TRUE(AppSession::move(main, 0, 0));
    const TopBar bar = topBar(main);
    ASSERT_GE(bar.dividerY, 0);
    const BrandPanelPlaces places(bar);
    clickAt(main, places.brandEntry.x(), places.brandEntry.y());
    const QPoint buttonEdge = places.importButton - QPoint(80, 0);
    waitForPicture(main, [&](const QImage& p) { return near(p.pixel(buttonEdge), kMenuBackground, 4); }, 5s);
    const QRgb line = qRgb(0xA8, 0xAB, 0xB3);  // qd_white_1
    ASSERT_EQ(pixelsNear(session.picture(main), line, 40, places.underTheBox), 0);

    ASSERT_TRUE(importThroughTheDialog(main, places, large));
    pointerAway();
    const QImage during = waitForPicture(
        main, [&](const QImage& p) { return pixelsNear(p, line, 40, places.underTheBox) > 30; }, 10s);
    EXPECT_GT(pixelsNear(during, line, 40, places.underTheBox), 30) << "the panel does not say the logo is imported";
    shoot(main, "app_brand_large_import");

    ASSERT_TRUE(test::eventually([&] { return copies().size() == 1; }, 20s)) << app->log();
    EXPECT_TRUE(test::eventually([&] { return stored("BrandFilePath") == copies().front(); }, 20s));
    // The panel's picture of 8000 x 8000 pixels is made off the window's
    // thread: seconds on a busy machine of two cores.
    const QImage after = waitForPicture(
        main,
        [&](const QImage& p) {
            return pixelsNear(p, line, 40, places.underTheBox) == 0 &&
                   pixelsNear(p, qRgb(kLogoColour[2], kLogoColour[1], kLogoColour[0]), 12,
                              places.toolColumn(p.height())) > 500;
        },
        45s);
    EXPECT_EQ(pixelsNear(after, line, 40, places.underTheBox), 0) << "the import's line stays";
    EXPECT_GT(pixelsNear(after, qRgb(kLogoColour[2], kLogoColour[1], kLogoColour[0]), 12,
                         places.toolColumn(after.height())),
              500)
        << "no thumbnail of the logo in the panel\n"
        << app->log();
    shoot(main, "app_brand_large_imported");
    EXPECT_EQ(app->log().find("refused"), std::string::npos) << app->log();
}

// A logo of 8000 x 8000 imported in an earlier session, whose stored file is
// decoded anew by each start: when the person turns the overlay on, and when
// the application starts with it on, the window goes on while the logo is
// decoded, and the preview then shows it in its corner.
class StoredBrand : public BrandImport {
protected:
    void SetUp() override {
        BrandImport::SetUp();
        if (IsSkipped() || HasFatalFailure()) return;
        large = session.home() + "/large-logo.png";
        ASSERT_NO_FATAL_FAILURE(writeLargeLogo(large));
    }
    void storeBrand(bool open) {
        ConfigDb settings(settingsFile());
        ASSERT_TRUE(settings.isOpen());
        settings.set("BrandOpen", open ? "open" : "close");
        settings.set("BrandFilePath", large);
    }
    // Starts the application and pings its main window from the moment it
    // is there.
    void startProbed() {
        app = session.launch({}, "app.log");
        ASSERT_TRUE(test::eventually([&] { return (main = currentMainWindow()) != 0; }, 15s)) << app->log();
        launchedToWindowS = std::chrono::duration<double>(Clock::now() - app->startedAt()).count();
        probe = std::make_unique<GuiThreadProbe>();
        ASSERT_TRUE(probe->start(main));
        ASSERT_TRUE(AppSession::move(main, 0, 0));
        bar = topBar(main);
        ASSERT_GE(bar.dividerY, 0);
    }
    // Waits for the logo in the preview, in its corner (top left, 16 points
    // in), then stops the probe and checks the GUI thread's longest gap in
    // the mean time: the decode, which takes most of that time, held it for
    // none of it. On a busy machine the window's own steps take longer too:
    // a gap may reach a quarter of the decode's time, or 100 ms on a fast one.
    void expectTheWindowWentOnUntilTheLogoShows(const char* what, const std::string& screenshot) {
        pointerAway();
        const auto from = Clock::now();
        const QRgb logoRgb = qRgb(kLogoColour[2], kLogoColour[1], kLogoColour[0]);
        const QRect previewArea(kToolColumnRight, bar.dividerY + 52, 1600, 1000);
        const QImage preview =
            waitForPicture(main, [&](const QImage& p) { return pixelsNear(p, logoRgb, 12, previewArea) > 5000; }, 60s);
        const double appearedS = std::chrono::duration<double>(Clock::now() - from).count();
        probe->stop();
        std::printf("[ measure ] stored 8000x8000 logo, %s: the window %.1f s after the launch, the logo in the "
                    "preview %.1f s later, the GUI thread's longest gap %.0f ms (%zu pings)\n",
                    what, launchedToWindowS, appearedS, probe->longestGapMs(), probe->pings());
        EXPECT_GT(pixelsNear(preview, logoRgb, 12, previewArea), 5000) << "the preview shows no logo\n" << app->log();
        const QPoint corner = firstPixelNear(preview, logoRgb, 12);
        EXPECT_NEAR(corner.x(), kToolColumnRight + 16, 24);
        EXPECT_NEAR(corner.y(), bar.dividerY + 52 + 16, 40);
        shoot(main, screenshot);
        EXPECT_GT(probe->pings(), 0u);
        EXPECT_LT(probe->longestGapMs(), std::max(100.0, appearedS * 1000 / 4))
            << "the window stopped while the stored logo was decoded";
    }

    std::string large;
    std::unique_ptr<AppProcess> app;
    unsigned long main = 0;
    TopBar bar;
    std::unique_ptr<GuiThreadProbe> probe;
    double launchedToWindowS = 0;
};

TEST_F(StoredBrand, ALargeStoredLogoIsDecodedWhileTheWindowGoesOn) {
    // Stored switched off: the brand panel's switch turns it on.
    ASSERT_NO_FATAL_FAILURE(storeBrand(false));
    ASSERT_NO_FATAL_FAILURE(startProbed());
    const BrandPanelPlaces places(bar);
    clickAt(main, places.brandEntry.x(), places.brandEntry.y());
    const QRect switchArea(kToolColumnRight - 16 - 37, bar.dividerY + 1 + 16, 37, 18);
    const QRgb off = qRgb(0x5C, 0x5F, 0x68);  // qd_white_3
    waitForPicture(main, [&](const QImage& p) { return pixelsNear(p, off, 8, switchArea) > 100; }, 5s);
    clickAt(main, switchArea.center().x(), switchArea.center().y());
    EXPECT_TRUE(test::eventually([&] { return stored("BrandOpen") == "open"; }, 5s)) << "the switch did not turn on";
    expectTheWindowWentOnUntilTheLogoShows("switched on", "app_brand_stored_logo_switched_on");
    ASSERT_FALSE(HasFatalFailure());

    // Stored on: the next start shows the window, then the logo.
    app.reset();
    ASSERT_NO_FATAL_FAILURE(storeBrand(true));
    ASSERT_NO_FATAL_FAILURE(startProbed());
    expectTheWindowWentOnUntilTheLogoShows("at the start", "app_brand_stored_large_logo");
    EXPECT_EQ(app->log().find("refused"), std::string::npos) << app->log();
    EXPECT_TRUE(app->running());
}

// The ordinary user's rights for the same import: as root the test above runs
// again as the unprivileged uid, with its own X server and folders.
TEST(BrandImportAsAnOrdinaryUser, TheSameImportWorks) {
    if (geteuid() != 0) GTEST_SKIP() << "this run is an ordinary user's already";
    if (!AppSession::available()) GTEST_SKIP() << "Xvfb, openbox, xdotool or xwininfo is missing";
    const std::string self = fs::read_symlink("/proc/self/exe").string();
    const std::vector<std::string> asUser{"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--"};
    // The programs it runs and the files they and the test read.
    const std::vector<std::pair<std::string, std::string>> needed{
        {"-x", self},
        {"-x", VELORIN_APP},
        {"-x", std::string(VELORIN_APP_FOLDER) + "/VelorinXExtension"},
        {"-r", std::string(VELORIN_BINARY_DIR) + "/resources/ConfigData.db3"},
        {"-r", std::string(VELORIN_SOURCE_DIR) + "/resources/strings/en.json"}};
    auto reaches = [&](const std::vector<std::string>& prefix) {
        for (const auto& [test, path] : needed) {
            auto argv = prefix;
            argv.insert(argv.end(), {"test", test, path});
            if (!AppSession::run(argv).succeeded()) return false;
        }
        return true;
    };
    auto prefix = asUser;
    if (!reaches(prefix)) {
        // The build lies under a folder closed to others (root's home): the
        // user may look into it, and its writes stay an ordinary user's.
        prefix = {"setpriv", "--reuid=65534", "--regid=65534", "--clear-groups", "--inh-caps=+dac_read_search",
                  "--ambient-caps=+dac_read_search", "--"};
        if (!reaches(prefix)) GTEST_SKIP() << "uid 65534 cannot reach the build folder";
    }
    auto argv = prefix;
    argv.insert(argv.end(), {self, "--gtest_filter=BrandImport.*"});
    unsetenv("GTEST_OUTPUT");
    process::Options options(150s);
    options.mergeStderr = true;
    const auto result = process::run(argv, options);
    EXPECT_TRUE(result.succeeded()) << result.out;
    EXPECT_NE(result.out.find("[  PASSED  ] 2 tests"), std::string::npos) << result.out;
}

}  // namespace
}  // namespace velorin::testing
