// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// SettingManager filled from the settings database as the controller's start
// fills it: each of the eleven rows, or its start-up default when the row is
// missing (or names a folder that is gone); nothing is written.

#include <string>
#include <vector>

#include "core/AppFolders.h"
#include "core/ConfigDb.h"
#include "core/SettingManager.h"

namespace velorin::testing {

struct StartUpSetting {
    const char* key;
    void (SettingManager::*set)(std::string);
    std::string fallback;
    bool folder;
};

inline std::vector<StartUpSetting> startUpSettings() {
    return {
        {"RecordDir", &SettingManager::setRecordDir, AppFolders::videosFolder(), true},
        {"RecordResolution", &SettingManager::setRecordResolution, "720", false},
        {"RecordFormat", &SettingManager::setRecordFormat, "mp4", false},
        {"RecordDelay", &SettingManager::setRecordDelay, "immediately", false},
        {"RecordStartShortcutt", &SettingManager::setRecordStartShortcut, "W", false},
        {"RecordStopShortcutt", &SettingManager::setRecordStopShortcut, "R", false},
        {"SnapshotDir", &SettingManager::setSnapshotDir, AppFolders::picturesFolder(), true},
        {"SnapshotFormat", &SettingManager::setSnapshotFormat, "png", false},
        {"SnapshotDelay", &SettingManager::setSnapshotDelay, "immediately", false},
        {"SnapshotSound", &SettingManager::setSnapshotSound, "open", false},
        {"SnapshotStartShortcutt", &SettingManager::setSnapshotStartShortcut, "T", false},
    };
}

inline void fillSettingsAsAtStartUp() {
    auto& db = ConfigDb::shared();
    auto& sm = SettingManager::shareSettingManager();
    for (const auto& s : startUpSettings()) {
        auto stored = db.query(s.key);
        if (stored && s.folder && !AppFolders::isDirectory(*stored)) stored.reset();
        (sm.*s.set)(stored ? *stored : s.fallback);
    }
}

}  // namespace velorin::testing
