// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include "core/SettingManager.h"

namespace velorin {
class OXPushMeetingManager {
public:
    int id = 7;
};
}  // namespace velorin

using namespace velorin;

TEST(SettingManager, OneInstanceWithItsKeysAndProperties) {
    auto& a = SettingManager::shareSettingManager();
    EXPECT_EQ(&a, &SettingManager::shareSettingManager());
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
    a.setPushMeetManager(std::make_shared<OXPushMeetingManager>());
    EXPECT_EQ(a.pushMeetManager()->id, 7);
}
