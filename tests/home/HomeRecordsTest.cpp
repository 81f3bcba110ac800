// SPDX-License-Identifier: GPL-3.0-or-later
// The records the controller and the panels exchange: brand settings and the
// settings window's storage.
#include <gtest/gtest.h>

#include "core/ConfigDb.h"
#include "core/SettingManager.h"
#include "home/BrandConfig.h"
#include "home/SettingViewModel.h"
#include "platform/dispatch/Queue.h"
#include "tests/support/TempHome.h"

using namespace velorin;

namespace {

// Loads twice: first from a database with nothing stored, where the defaults must stand, then with
// one usable value among three unusable ones, so a bad entry must not spoil its neighbours.
TEST(BrandConfigTest, LoadKeepsDefaultsForMissingAndBadValues) {
    dispatch::setMainThread();
    test::TempHome home;
    ConfigDb db(home.path() + "/settings.sqlite3");
    BrandConfig untouched;
    untouched.load(db);
    EXPECT_FALSE(untouched.brandFilePath());
    EXPECT_EQ(untouched.transparencyValue(), 100);
    EXPECT_EQ(untouched.brandZoomValue(), 50);
    EXPECT_EQ(untouched.position(), BrandPosition::leftup);

    db.set("BrandOpen", "yes");  // only "open" opens
    db.set("BrandTransparency", "40");
    db.set("BrandZoom", "lots");
    db.set("BrandPosition", "middle");
    BrandConfig config;
    // Set to true beforehand, so that the false checked below can only come from load() reading
    // "yes", not from a value that was already false.
    config.setBrandOpened(true);
    config.load(db);
    EXPECT_FALSE(config.brandOpened());
    EXPECT_EQ(config.transparencyValue(), 40);
    EXPECT_EQ(config.brandZoomValue(), 50);
    EXPECT_EQ(config.position(), BrandPosition::leftup);
    // Each corner must survive the trip to its stored text and back, or a saved position would
    // come back as another one.
    for (auto corner : {BrandPosition::leftup, BrandPosition::leftdown, BrandPosition::rightup, BrandPosition::rightdown})
        EXPECT_EQ(brandPositionFromRawValue(rawValue(corner)), corner);
}

TEST(SettingViewModelTest, EachChangeIsStoredAndLive) {
    dispatch::setMainThread();
    test::TempHome home;
    auto& settings = SettingManager::shareSettingManager();
    // The path has to be set before the model's setters run, since their writes are read back
    // below from the shared database at this path.
    settings.setConfigDbPath(home.path() + "/settings.sqlite3");
    // Starts from "mp4" so that "mov" further down proves the selection took effect.
    settings.setRecordFormat("mp4");
    SettingViewModel model;
    model.setRecordResolutionSelection(3);
    model.setRecordFormatSelection(2);
    model.setRecordFormatSelection(7);  // no such choice: the last text is written again
    // Takes the place of a folder dialog and must be installed before chooseSnapshotFolder() asks
    // for a folder.
    model.setFolderChooser([&](const std::string&) { return std::optional<std::string>(home.path()); });
    model.chooseSnapshotFolder();
    // Selections count from one: 17 is stored as "Q", the 17th letter, just as 3 is stored as "4K"
    // after 720 (1) and 1080 (2).
    model.setRecordStopSelection(17);
    ConfigDb& db = ConfigDb::shared();
    EXPECT_EQ(db.path(), home.path() + "/settings.sqlite3");
    EXPECT_EQ(db.query("RecordResolution"), "4K");
    EXPECT_EQ(db.query("RecordFormat"), "mov");
    EXPECT_EQ(db.query("SnapshotDir"), home.path());
    EXPECT_EQ(db.query("RecordStopShortcutt"), "Q");
    EXPECT_EQ(settings.recordResolution(), "4K");
    EXPECT_EQ(settings.recordFormat(), "mov");
    // A second model has none of the first one's fields, so its values after load() must come from
    // what was stored.
    SettingViewModel other;
    other.load();
    EXPECT_EQ(other.recordStopSelection(), 17);
    EXPECT_EQ(other.snapshotFolder(), home.path());
    EXPECT_EQ(other.resolutions.at("720"), 1);
    EXPECT_EQ(other.resolutions.at("1080"), 2);
    // Keys are case-sensitive: the stored text is "4K", and the lower-case spelling must find
    // nothing.
    EXPECT_EQ(other.resolutions.count("4k"), 0u);
    EXPECT_EQ(other.recordFormats.at("mp4"), 1);
}

}  // namespace
