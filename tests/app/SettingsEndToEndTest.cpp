// SPDX-License-Identifier: GPL-3.0-or-later
// The settings and update windows in the running application, under Xvfb
// with openbox: the top bar's "setting" entry opens the settings window, a
// shortcut chosen there is shown again by the next settings window, and the
// application menu's "velorin_update" shows the release of a loopback update
// service that the user defaults name.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>

#include "core/DataCategory.h"
#include "support/LoopbackHttpsServer.h"
#include "tests/app/AppEndToEnd.h"

namespace velorin::testing {
namespace {

// A part of the stop-recording letter picker inside its frame.
const QRect kStopRecordLetter(352, 87, 38, 26);

class SettingsEndToEnd : public AppEndToEnd {
protected:
    // Opens the settings window from the top bar's menu; its window id.
    unsigned long openSettings(unsigned long main, const TopBar& bar, std::size_t windowsBefore) {
        EXPECT_NE(chooseFromTopMenu(main, bar, settingsEntry), 0u);
        const auto ids = AppSession::waitForWindows(exactly(title("SettingView")), windowsBefore + 1);
        EXPECT_EQ(ids.size(), windowsBefore + 1);
        return ids.empty() ? 0 : ids.back();
    }

    // The window's picture once `ready` holds for it and it has stopped
    // changing (or the last one seen), with the pointer away from every
    // window, so nothing shows hovered or pressed.
    QImage pictureWhen(unsigned long id, const std::function<bool(const QImage&)>& ready) {
        pointerAway();
        QImage picture;
        const auto deadline = std::chrono::steady_clock::now() + 15s;
        do {
            picture = session.picture(id);
            if (!picture.isNull() && ready(picture)) {
                std::this_thread::sleep_for(200ms);
                if (session.picture(id) == picture) break;
            }
            std::this_thread::sleep_for(50ms);
        } while (std::chrono::steady_clock::now() < deadline);
        return picture;
    }

    std::string storedSetting(const std::string& key) {
        const std::string db = session.dataFolder() + "/Velorin/Config/ConfigData.sqlite3";
        const auto r = AppSession::run({"sqlite3", db, "SELECT value FROM Settings WHERE setting = '" + key + "'"});
        std::string value = r.out;
        while (!value.empty() && value.back() == '\n') value.pop_back();
        return value;
    }
};

// Pixels of the palette's brand colour in a region of a picture.
int brandPixels(const QImage& picture, const QRect& region) {
    return pixelsNear(picture, kBrand, 6, region);
}

TEST_F(SettingsEndToEnd, AShortcutChosenInTheSettingsWindowIsShownByTheNextOne) {
    std::unique_ptr<AppProcess> app;
    unsigned long main = 0;
    TopBar bar;
    ASSERT_NO_FATAL_FAILURE(startInTheCorner(app, main, bar));

    unsigned long settings = openSettings(main, bar, 0);
    ASSERT_NE(settings, 0u) << app->log();
    ASSERT_TRUE(AppSession::activate(settings));
    // Showing the window wrote the nine choice rows with the start-up settings.
    const auto deadline = std::chrono::steady_clock::now() + 10s;
    while (storedSetting("RecordStopShortcutt") != "R" && std::chrono::steady_clock::now() < deadline)
        std::this_thread::sleep_for(50ms);
    ASSERT_EQ(storedSetting("RecordStopShortcutt"), "R");
    auto pickerDrawn = [](const QImage& p) { return p.width() >= 640 && p.height() > kStopRecordLetter.bottom(); };
    const QImage letterR = pictureWhen(settings, pickerDrawn).copy(kStopRecordLetter);

    // The stop-recording picker: its list, the last letter, chosen.
    const auto g = AppSession::geometry(settings);
    const std::size_t before = appWindowsText();
    ASSERT_TRUE(AppSession::click(g.x + kStopRecordPicker.x(), g.y + kStopRecordPicker.y()));
    ASSERT_TRUE(waitForPopup(before));
    ASSERT_TRUE(AppSession::key("End"));
    ASSERT_TRUE(AppSession::key("Return"));
    const auto chosen = std::chrono::steady_clock::now() + 10s;
    while (storedSetting("RecordStopShortcutt") != "Z" && std::chrono::steady_clock::now() < chosen)
        std::this_thread::sleep_for(50ms);
    EXPECT_EQ(storedSetting("RecordStopShortcutt"), "Z") << app->log();
    const QImage letterZ =
        pictureWhen(settings, [&](const QImage& p) { return pickerDrawn(p) && p.copy(kStopRecordLetter) != letterR; })
            .copy(kStopRecordLetter);
    EXPECT_NE(letterZ, letterR) << "the picker still shows the old letter";
    EXPECT_FALSE(session.screenshot(settings, "app_settings").empty());

    session.requestClose(settings);
    EXPECT_TRUE(AppSession::waitForWindows(exactly(title("SettingView")), 0).empty());

    settings = openSettings(main, bar, 0);
    ASSERT_NE(settings, 0u) << app->log();
    // Active as the first was, so its controls are drawn alike.
    ASSERT_TRUE(AppSession::activate(settings));
    const QImage again = pictureWhen(settings, [&](const QImage& p) {
        return pickerDrawn(p) && p.copy(kStopRecordLetter) == letterZ;
    });
    EXPECT_EQ(again.copy(kStopRecordLetter), letterZ) << "the new window does not show the chosen letter";
    EXPECT_FALSE(session.screenshot(settings, "app_settings_reopened").empty());
    EXPECT_EQ(storedSetting("RecordStopShortcutt"), "Z");
    EXPECT_TRUE(app->running());
}

TEST_F(SettingsEndToEnd, TheUpdateWindowShowsTheReleaseOfTheLoopbackService) {
    test::SelfSignedCertificate certificate("IP:127.0.0.1");
    const std::string trustFile = session.home() + "/update-ca.pem";
    certificate.writePem(trustFile);
    const std::string notes = "----en----\nA release from the loopback service";
    const nlohmann::json release = {
        {"productVersion", "9.9.9-loopback"},
        {"publishTime", "99991231"},
        {"description", DataCategory::base64String(DataCategory::Bytes(notes.begin(), notes.end()))},
        {"link", "https://downloads.example/never-opened"}};
    test::LoopbackHttpsServer service(certificate, 200, release.dump());
    // The user defaults of the application name the service and its certificate.
    const std::string defaults = session.home() + "/.config/Velorin";
    std::filesystem::create_directories(defaults);
    std::ofstream(defaults + "/UserDefaults.json")
        << nlohmann::json{{"UpdateServiceBase", service.baseUrl()}, {"UpdateServiceTrustFile", trustFile}}.dump(2);

    std::unique_ptr<AppProcess> app;
    unsigned long main = 0;
    TopBar bar;
    ASSERT_NO_FATAL_FAILURE(startInTheCorner(app, main, bar));

    // The application menu at the bar's left end: its second item.
    const std::size_t before = appWindowsText();
    clickAt(main, 24, (bar.dividerY - 28) / 2);
    ASSERT_TRUE(waitForPopup(before));
    ASSERT_TRUE(AppSession::key("Down"));
    ASSERT_TRUE(AppSession::key("Down"));
    ASSERT_TRUE(AppSession::key("Return"));
    const auto windows = AppSession::waitForWindows(exactly(title("UpdateView")), 1);
    ASSERT_EQ(windows.size(), 1u) << app->log();

    ASSERT_TRUE(service.waitForRequests(1, 15s)) << app->log();
    const auto request = service.requests().front();
    EXPECT_EQ(request.method, "GET");
    EXPECT_EQ(request.target, "/api/getlatest/v1?productId=1001");
    EXPECT_TRUE(app->waitForLog("\"productVersion\":\"9.9.9-loopback\"")) << app->log();

    // The newer release offers the update button: the brand colour at the
    // lower right of the window.
    const unsigned long update = windows.front();
    AppSession::activate(update);
    const QImage offered = pictureWhen(update, [](const QImage& p) {
        return brandPixels(p, QRect(p.width() / 2, p.height() - 80, p.width() / 2, 80)) > 2000;
    });
    EXPECT_GT(brandPixels(offered, QRect(offered.width() / 2, offered.height() - 80, offered.width() / 2, 80)), 2000);
    EXPECT_FALSE(session.screenshot(update, "app_update").empty());
    EXPECT_EQ(service.requests().size(), 1u);
    EXPECT_TRUE(app->running());
}

}  // namespace
}  // namespace velorin::testing
