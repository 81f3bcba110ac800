// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <filesystem>

#include "core/SettingManager.h"
#include "support/TempHome.h"

namespace velorin {
// Covers the process-wide settings object: that there is one instance, that it keeps what is set,
// and that its two locations fall back to the application's folders while empty. Values outlive a
// test because the object is shared, so the second test clears the locations before reading them.
// This small class gives the meeting manager pointer a complete type to hold.
class OXPushMeetingManager {
public:
    int id = 7;
};
}  // namespace velorin

using namespace velorin;

TEST(SettingManager, OneInstanceWithItsKeysAndProperties) {
    auto& a = SettingManager::shareSettingManager();
    EXPECT_EQ(&a, &SettingManager::shareSettingManager());
    // This holds only while nothing earlier in the process has set the folder.
    EXPECT_EQ(a.recordDir(), "");
    a.setRecordDir("/tmp/v");
    a.setSnapshotStartShortcut("S");
    EXPECT_EQ(SettingManager::shareSettingManager().recordDir(), "/tmp/v");
    EXPECT_EQ(a.snapshotStartShortcut(), "S");
    EXPECT_STREQ(SettingManager::recordStartShortcutKey, "RecordStartShortcutt");
    EXPECT_STREQ(SettingManager::recordStopShortcutKey, "RecordStopShortcutt");
    EXPECT_STREQ(SettingManager::snapshotStartShortcutKey, "SnapshotStartShortcutt");
    SettingManager::setVelorinAssests("/assets");
    EXPECT_EQ(SettingManager::velorinAssests(), "/assets");

    EXPECT_EQ(a.pushMeetManager(), nullptr);
    // The caller keeps no reference, so the settings object must share ownership for the id to be
    // readable afterwards.
    a.setPushMeetManager(std::make_shared<OXPushMeetingManager>());
    EXPECT_EQ(a.pushMeetManager()->id, 7);
}

// Whatever is made before the home controller's start reads the places the
// start sets: the application's folders, until something sets others.
TEST(SettingManager, ThePlacesAreTheApplicationsFoldersUntilSet) {
    velorin::test::TempHome home;
    auto& settings = SettingManager::shareSettingManager();
    // The test above left "/assets" here; an empty value brings the default back, worked out from
    // the temporary home.
    SettingManager::setVelorinAssests({});
    settings.setConfigDbPath({});
    EXPECT_EQ(SettingManager::velorinAssests(), home.path() + "/.local/share/Velorin/VelorinAssests");
    EXPECT_EQ(settings.configDbPath(), home.path() + "/.local/share/Velorin/Config/ConfigData.sqlite3");
    EXPECT_TRUE(std::filesystem::is_directory(SettingManager::velorinAssests()));
    settings.setConfigDbPath("/elsewhere/settings.sqlite3");
    EXPECT_EQ(settings.configDbPath(), "/elsewhere/settings.sqlite3");
    settings.setConfigDbPath({});
}
