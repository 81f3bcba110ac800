// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/SettingManager.h"

#include "core/AppFolders.h"

namespace velorin {
namespace {

// Holds the process-wide settings object and the two paths that have fallbacks. Both path getters
// go through setOr, which answers the stored text or, while that is empty, asks AppFolders. The
// assets folder has its own mutex because its accessors are static and reach no instance.
std::mutex assetsMutex;
std::string assetsFolder;

// The place set, or the application's own while none is.
std::string setOr(std::mutex& mutex, const std::string& set, std::string (*own)()) {
    {
        // The inner block drops the lock before own() runs, so the fallback never executes under
        // the mutex. Setting an empty path brings the fallback back.
        std::lock_guard lock(mutex);
        if (!set.empty()) return set;
    }
    return own();
}

}  // namespace

SettingManager& SettingManager::shareSettingManager() {
    static SettingManager* instance = new SettingManager();  // lives as long as the process
    return *instance;
}

std::string SettingManager::velorinAssests() { return setOr(assetsMutex, assetsFolder, AppFolders::assetsFolder); }

void SettingManager::setVelorinAssests(std::string path) {
    std::lock_guard lock(assetsMutex);
    assetsFolder = std::move(path);
}

std::string SettingManager::configDbPath() const { return setOr(mutex_, configDbPath_, AppFolders::settingsDatabase); }

void SettingManager::setConfigDbPath(std::string path) {
    std::lock_guard lock(mutex_);
    configDbPath_ = std::move(path);
}

std::shared_ptr<OXPushMeetingManager> SettingManager::pushMeetManager() const {
    std::lock_guard lock(mutex_);
    return pushMeetManager_;
}

void SettingManager::setPushMeetManager(std::shared_ptr<OXPushMeetingManager> manager) {
    std::lock_guard lock(mutex_);
    pushMeetManager_ = std::move(manager);
}

}  // namespace velorin
