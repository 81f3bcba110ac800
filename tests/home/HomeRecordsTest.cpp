// SPDX-License-Identifier: GPL-3.0-or-later
// The records the controller and the panels exchange: brand settings, the
// settings window's storage, the phone picker's list and the pickers' posts.
#include <gtest/gtest.h>

#include "core/ConfigDb.h"
#include "core/NotificationDefines.h"
#include "core/SettingManager.h"
#include "home/BrandConfig.h"
#include "home/PhoneCamViewModel.h"
#include "home/SettingViewModel.h"
#include "platform/dispatch/Queue.h"
#include "platform/notify/NotificationCenter.h"
#include "tests/support/TempHome.h"

using namespace velorin;

namespace {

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
    config.setBrandOpened(true);
    config.load(db);
    EXPECT_FALSE(config.brandOpened());
    EXPECT_EQ(config.transparencyValue(), 40);
    EXPECT_EQ(config.brandZoomValue(), 50);
    EXPECT_EQ(config.position(), BrandPosition::leftup);
    for (auto corner : {BrandPosition::leftup, BrandPosition::leftdown, BrandPosition::rightup, BrandPosition::rightdown})
        EXPECT_EQ(brandPositionFromRawValue(rawValue(corner)), corner);
}

TEST(SettingViewModelTest, EachChangeIsStoredAndLive) {
    dispatch::setMainThread();
    test::TempHome home;
    auto& settings = SettingManager::shareSettingManager();
    settings.setConfigDbPath(home.path() + "/settings.sqlite3");
    settings.setRecordFormat("mp4");
    SettingViewModel model;
    model.setRecordResolutionSelection(3);
    model.setRecordFormatSelection(2);
    model.setRecordFormatSelection(7);  // no such choice: the last text is written again
    model.setFolderChooser([&] { return std::optional<std::string>(home.path()); });
    model.chooseSnapshotFolder();
    model.setRecordStopSelection(17);
    ConfigDb& db = ConfigDb::shared();
    EXPECT_EQ(db.path(), home.path() + "/settings.sqlite3");
    EXPECT_EQ(db.query("RecordResolution"), "4K");
    EXPECT_EQ(db.query("RecordFormat"), "mov");
    EXPECT_EQ(db.query("SnapshotDir"), home.path());
    EXPECT_EQ(db.query("RecordStopShortcutt"), "Q");
    EXPECT_EQ(settings.recordResolution(), "4K");
    EXPECT_EQ(settings.recordFormat(), "mov");
    SettingViewModel other;
    other.load();
    EXPECT_EQ(other.recordStopSelection(), 17);
    EXPECT_EQ(other.snapshotFolder(), home.path());
    EXPECT_EQ(other.resolutions.at("720"), 1);
    EXPECT_EQ(other.resolutions.at("1080"), 2);
    EXPECT_EQ(other.resolutions.count("4k"), 0u);
    EXPECT_EQ(other.recordFormats.at("mp4"), 1);
}

TEST(PhoneCamViewModelTest, ListsEachAddressOnceAndIgnoresOtherKinds) {
    dispatch::setMainThread();
    PhoneCamViewModel model;
    auto phone = [](const char* name, const char* ip) {
        return std::make_shared<Device>(name, ip, std::nullopt, 0.0, ConnectWay::wifi, true);
    };
    model.handleDeviceMsg(DeviceMsgType::add_device, phone("A", "127.0.0.2"));
    model.handleDeviceMsg(DeviceMsgType::add_device, phone("A again", "127.0.0.2"));
    model.handleDeviceMsg(DeviceMsgType::request_webcam, phone("B", "127.0.0.3"));
    model.handleDeviceMsg(DeviceMsgType::allow_webcam, phone("C", "127.0.0.4"));
    ASSERT_EQ(model.items().size(), 1u);
    EXPECT_EQ(model.items()[0].cameraName, "A");
    EXPECT_EQ(model.items()[0].monikerString, "127.0.0.2");
    EXPECT_FALSE(model.noPhone());
    model.handleDeviceMsg(DeviceMsgType::remove_device, phone("", "127.0.0.2"));
    EXPECT_TRUE(model.items().empty());
}

TEST(PickerItemsTest, SelectingPostsTheSourceChoice) {
    dispatch::setMainThread();
    std::vector<std::shared_ptr<SelectSource>> posted;
    auto token = notify::NotificationCenter::defaultCenter().addObserver(
        NotificationDefines::selectSource, nullptr, [&](const notify::Notification& note) {
            if (auto choice = std::any_cast<std::shared_ptr<SelectSource>>(&note.object)) posted.push_back(*choice);
        });
    PhoneCameraItem{"Phone", std::nullopt, ConnectWay::wifi}.select();  // no address: nothing
    PhoneCameraItem{"Phone", "127.0.0.2", ConnectWay::usb}.select();
    LocalCameraItem{"cam-1", "Desk"}.select();
    notify::NotificationCenter::defaultCenter().removeObserver(token);
    ASSERT_EQ(posted.size(), 2u);
    EXPECT_EQ(posted[0]->sourceId, "127.0.0.2");
    EXPECT_EQ(posted[0]->sourceType, WebcamType::phone);
    ASSERT_TRUE(posted[0]->device);
    EXPECT_EQ(posted[0]->device->ip, "127.0.0.2");
    EXPECT_EQ(posted[0]->device->deviceId, "127.0.0.2");
    EXPECT_EQ(posted[0]->device->deviceName, "");
    EXPECT_EQ(posted[0]->device->connectWay, ConnectWay::usb);
    EXPECT_EQ(posted[1]->sourceId, "cam-1");
    EXPECT_EQ(posted[1]->sourceType, WebcamType::local);
    EXPECT_FALSE(posted[1]->device);
}

}  // namespace
