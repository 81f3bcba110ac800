// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/SettingManager.h"

namespace velorin {
namespace {

std::mutex assetsMutex;
std::string assetsFolder;

}  // namespace

SettingManager& SettingManager::shareSettingManager() {
    static SettingManager* instance = new SettingManager();  // lives as long as the process
    return *instance;
}

std::string SettingManager::velorinAssests() {
    std::lock_guard lock(assetsMutex);
    return assetsFolder;
}

void SettingManager::setVelorinAssests(std::string path) {
    std::lock_guard lock(assetsMutex);
    assetsFolder = std::move(path);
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
