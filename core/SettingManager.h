// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The live recording and snapshot settings of the process, the path of the
// settings database and the assets folder. Written on the main thread and read
// by recording threads: every access takes the lock, getters answer copies.
//
// The two places are the application's folders from the process's first
// moment: until someone sets another, the database path is the configuration
// folder's "ConfigData.sqlite3" and the assets folder AppFolders' one, so a
// model built before the home controller's start reads the same places as
// everything after it.

#include <memory>
#include <mutex>
#include <string>

namespace velorin {

// The client of the DAL plug-in frame server; the engine defines it and
// installs one, so this library does not depend on the engine.
class OXPushMeetingManager;

class SettingManager {
public:
    static SettingManager& shareSettingManager();

    // Keys of the "Settings" table (the shortcut keys end in a doubled "t").
    static constexpr const char* recordDirKey = "RecordDir";
    static constexpr const char* recordFormatKey = "RecordFormat";
    static constexpr const char* recordResolutionKey = "RecordResolution";
    static constexpr const char* recordDelayKey = "RecordDelay";
    static constexpr const char* recordStartShortcutKey = "RecordStartShortcutt";
    static constexpr const char* recordStopShortcutKey = "RecordStopShortcutt";
    static constexpr const char* snapshotDirKey = "SnapshotDir";
    static constexpr const char* snapshotDelayKey = "SnapshotDelay";
    static constexpr const char* snapshotFormatKey = "SnapshotFormat";
    static constexpr const char* snapshotSoundKey = "SnapshotSound";
    static constexpr const char* snapshotStartShortcutKey = "SnapshotStartShortcutt";

#define VELORIN_SETTING(getter, setter)            \
    std::string getter() const {                   \
        std::lock_guard lock(mutex_);              \
        return getter##_;                          \
    }                                              \
    void setter(std::string value) {               \
        std::lock_guard lock(mutex_);              \
        getter##_ = std::move(value);              \
    }
    VELORIN_SETTING(recordDir, setRecordDir)
    VELORIN_SETTING(recordFormat, setRecordFormat)
    VELORIN_SETTING(recordResolution, setRecordResolution)
    VELORIN_SETTING(recordDelay, setRecordDelay)
    VELORIN_SETTING(recordStartShortcut, setRecordStartShortcut)
    VELORIN_SETTING(recordStopShortcut, setRecordStopShortcut)
    VELORIN_SETTING(snapshotDir, setSnapshotDir)
    VELORIN_SETTING(snapshotDelay, setSnapshotDelay)
    VELORIN_SETTING(snapshotFormat, setSnapshotFormat)
    VELORIN_SETTING(snapshotSound, setSnapshotSound)
    VELORIN_SETTING(snapshotStartShortcut, setSnapshotStartShortcut)
#undef VELORIN_SETTING

    // The settings database (see above for the path until one is set).
    std::string configDbPath() const;
    void setConfigDbPath(std::string path);

    // The assets folder, where imported brand images are copied (see above).
    static std::string velorinAssests();
    static void setVelorinAssests(std::string path);

    std::shared_ptr<OXPushMeetingManager> pushMeetManager() const;
    void setPushMeetManager(std::shared_ptr<OXPushMeetingManager> manager);

private:
    SettingManager() = default;

    mutable std::mutex mutex_;
    std::string recordDir_, recordFormat_, recordResolution_, recordDelay_;
    std::string recordStartShortcut_, recordStopShortcut_;
    std::string snapshotDir_, snapshotDelay_, snapshotFormat_, snapshotSound_, snapshotStartShortcut_;
    std::string configDbPath_;
    std::shared_ptr<OXPushMeetingManager> pushMeetManager_;
};

}  // namespace velorin
