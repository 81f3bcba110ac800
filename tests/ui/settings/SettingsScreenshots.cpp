// SPDX-License-Identifier: GPL-3.0-or-later
// Pictures of the settings window's three pages and of the update window
// while it checks, when it offers a release and without an update service,
// drawn on Xvfb into build/screenshots/ for people to look at.
#include <gtest/gtest.h>

#include "core/AppFolders.h"
#include "core/DataCategory.h"
#include "core/SettingManager.h"
#include "platform/bundle/Bundle.h"
#include "platform/dispatch/Queue.h"
#include "tests/home/StartUpSettings.h"
#include "tests/support/TempHome.h"
#include "tests/ui/settings/SettingsTestSupport.h"
#include "tests/ui/support/Screenshot.h"
#include "ui/settings/SettingView.h"
#include "ui/settings/UpdateView.h"

using namespace velorin;
using velorin::testing::saveScreenshot;
using velorin::testing::screenshotsAvailable;

namespace {

// One view is used for all five pictures, so each step builds on the state left by the one before:
// the snapshot page and the switched-off sound are still in place when the last picture is taken.
TEST(SettingsScreenshots, ThreePages) {
    if (!screenshotsAvailable()) GTEST_SKIP() << "no X server";
    dispatch::setMainThread();
    test::TempHome home;
    // The path is asked for once the temporary home exists and set before the settings are filled
    // and the view is built. Keep this order, since both steps after it work with the settings.
    SettingManager::shareSettingManager().setConfigDbPath(AppFolders::configFolder() + "/ConfigData.sqlite3");
    velorin::testing::fillSettingsAsAtStartUp();
    ui::SettingView view([](const std::string&) { return std::optional<std::string>(); });
    view.setWindowTitle(QStringLiteral("Settings"));
    view.show();
    EXPECT_FALSE(saveScreenshot(&view, "settings-general").isEmpty());
    view.showPage(ui::SettingView::Page::record);
    EXPECT_FALSE(saveScreenshot(&view, "settings-record").isEmpty());
    view.showPage(ui::SettingView::Page::snapshot);
    EXPECT_FALSE(saveScreenshot(&view, "settings-snapshot").isEmpty());
    view.model().setSnapshotSound(false);
    EXPECT_FALSE(saveScreenshot(&view, "settings-snapshot-sound-off").isEmpty());
    // The notice is put on the model by hand with a sample reason, so no write has to fail for
    // this picture.
    view.model().setKeepNotice(bundle::localizedFormat("setting_not_kept", {"database or disk is full"}));
    view.adjustSize();
    EXPECT_FALSE(saveScreenshot(&view, "settings-change-not-kept").isEmpty());
}

TEST(SettingsScreenshots, UpdateWindowWithoutAServiceChecksThenOffers) {
    if (!screenshotsAvailable()) GTEST_SKIP() << "no X server";
    test::TempHome home;  // no update service: the check ends at once
    // This build date is earlier than the 20230215 of the release below, which is why applying
    // that release makes the window offer it.
    velorin::testing::TempResources resources("20230101");
    dispatch::setMainThread();
    ui::UpdateView view;
    view.setWindowTitle(QStringLiteral("Check for Updates"));
    view.adjustSize();
    view.show();
    EXPECT_FALSE(saveScreenshot(&view, "update-no-service").isEmpty());
    // Checking is switched on by hand with no request behind it, so the progress picture does not
    // depend on timing.
    view.model().setChecking(true);
    EXPECT_FALSE(saveScreenshot(&view, "update-checking").isEmpty());

    ui::ProductTimeline release;
    release.productVersion = "1.2.0";
    release.publishTime = "20230215";
    release.description =
        "----en----\nFaster start with many cameras.\nThe settings window remembers the last page.\n"
        "Snapshots keep their colours in HEIC.";
    // Checking ends before the release is applied, so that the picture shows the result and not
    // the progress pane.
    view.model().setChecking(false);
    view.model().apply(release);
    EXPECT_FALSE(saveScreenshot(&view, "update-offering").isEmpty());
}

}  // namespace
