// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/screen/ScreenManager.h"

namespace velorin {

// Keeps one process-wide reference to the capture in use; getter and setter lock the same mutex,
// and a caller's copy keeps its capture alive after a replacement.
ScreenManager& ScreenManager::shared() {
    static ScreenManager* instance = new ScreenManager();  // never freed
    return *instance;
}

std::shared_ptr<ScreenCapture> ScreenManager::screenCapture() const {
    std::lock_guard lock(mutex_);
    return screenCapture_;
}

void ScreenManager::setScreenCapture(std::shared_ptr<ScreenCapture> capture) {
    std::lock_guard lock(mutex_);
    screenCapture_ = std::move(capture);
}

}  // namespace velorin
