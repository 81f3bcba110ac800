// SPDX-License-Identifier: GPL-3.0-or-later
#include "home/SettingViewModel.h"

#include "core/ConfigDb.h"
#include "core/SettingManager.h"

namespace velorin {

namespace {
SettingManager& settings() { return SettingManager::shareSettingManager(); }
}  // namespace

SettingViewModel::SettingViewModel() : db_(ConfigDb::shared()) {}
SettingViewModel::SettingViewModel(ConfigDb& db) : db_(db) {}

const char* SettingViewModel::resolutionText(int choice) {
    switch (choice) {
    case 1: return "720";
    case 2: return "1080";
    case 3: return "4K";
    default: return nullptr;
    }
}

const char* SettingViewModel::formatText(int choice) {
    switch (choice) {
    case 1: return "mp4";
    case 2: return "mov";
    default: return nullptr;
    }
}

#define VELORIN_STORE(method, key, setter)                    \
    void SettingViewModel::method(const std::string& value) { \
        db_.set(SettingManager::key, value);                  \
        settings().setter(value);                             \
    }
VELORIN_STORE(setRecordDir, recordDirKey, setRecordDir)
VELORIN_STORE(setRecordDelay, recordDelayKey, setRecordDelay)
VELORIN_STORE(setRecordStartShortcut, recordStartShortcutKey, setRecordStartShortcut)
VELORIN_STORE(setRecordStopShortcut, recordStopShortcutKey, setRecordStopShortcut)
VELORIN_STORE(setSnapshotDir, snapshotDirKey, setSnapshotDir)
VELORIN_STORE(setSnapshotFormat, snapshotFormatKey, setSnapshotFormat)
VELORIN_STORE(setSnapshotDelay, snapshotDelayKey, setSnapshotDelay)
VELORIN_STORE(setSnapshotSound, snapshotSoundKey, setSnapshotSound)
VELORIN_STORE(setSnapshotStartShortcut, snapshotStartShortcutKey, setSnapshotStartShortcut)
#undef VELORIN_STORE

void SettingViewModel::setRecordFormat(int choice) {
    const char* text = formatText(choice);
    if (!text) return;
    db_.set(SettingManager::recordFormatKey, text);
    settings().setRecordFormat(text);
}

void SettingViewModel::setRecordResolution(int choice) {
    const char* text = resolutionText(choice);
    if (!text) return;
    db_.set(SettingManager::recordResolutionKey, text);
    settings().setRecordResolution(text);
}

void SettingViewModel::load() {
    auto& s = settings();
    recordDir = s.recordDir();
    recordFormat = s.recordFormat();
    recordResolution = s.recordResolution();
    recordDelay = s.recordDelay();
    recordStartShortcut = s.recordStartShortcut();
    recordStopShortcut = s.recordStopShortcut();
    snapshotDir = s.snapshotDir();
    snapshotFormat = s.snapshotFormat();
    snapshotDelay = s.snapshotDelay();
    snapshotSound = s.snapshotSound();
    snapshotStartShortcut = s.snapshotStartShortcut();
}

}  // namespace velorin
