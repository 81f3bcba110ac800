// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the settings window stores: each change is written to the settings
// database and set on SettingManager at once; load() reads SettingManager.
#include <string>

namespace velorin {

class ConfigDb;

class SettingViewModel {
public:
    SettingViewModel();  // the shared settings database
    explicit SettingViewModel(ConfigDb& db);

    // Record resolution choices 1, 2, 3 are "720", "1080", "4K"; record
    // format choices 1, 2 are "mp4", "mov". Other choices change nothing.
    static const char* resolutionText(int choice);
    static const char* formatText(int choice);

    void setRecordDir(const std::string& dir);
    void setRecordFormat(int choice);
    void setRecordResolution(int choice);
    void setRecordDelay(const std::string& delay);
    void setRecordStartShortcut(const std::string& key);
    void setRecordStopShortcut(const std::string& key);
    void setSnapshotDir(const std::string& dir);
    void setSnapshotFormat(const std::string& format);
    void setSnapshotDelay(const std::string& delay);
    void setSnapshotSound(const std::string& sound);
    void setSnapshotStartShortcut(const std::string& key);

    // The window's fields, from SettingManager.
    void load();
    std::string recordDir, recordFormat, recordResolution, recordDelay, recordStartShortcut, recordStopShortcut;
    std::string snapshotDir, snapshotFormat, snapshotDelay, snapshotSound, snapshotStartShortcut;

private:
    ConfigDb& db_;
};

}  // namespace velorin
