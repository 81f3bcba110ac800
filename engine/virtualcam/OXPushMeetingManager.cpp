// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/virtualcam/OXPushMeetingManager.h"

#include <mutex>

#include "core/SettingManager.h"

namespace velorin {

namespace {
// The feed always carries the frame time 0/25.
constexpr media::Time kFrameTime = media::Time::make(0, 25);
}  // namespace

OXPushMeetingManager::OXPushMeetingManager(std::string serviceName)
    : virtualCamera_(std::make_shared<VirtualCameraServer>(std::move(serviceName))) {
    // The server runs from construction on, so making a manager already has that effect; install()
    // therefore makes one only when none is set.
    virtualCamera_->run();
}

std::shared_ptr<OXPushMeetingManager> OXPushMeetingManager::install() {
    // The lock covers both the check and the store, so two threads calling at once cannot each
    // start a server under the same service name.
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    auto& settings = SettingManager::shareSettingManager();
    // A manager already set in the settings wins, even if it did not come from here.
    if (auto existing = settings.pushMeetManager()) return existing;
    auto manager = std::make_shared<OXPushMeetingManager>();
    settings.setPushMeetManager(manager);
    return manager;
}

void OXPushMeetingManager::startPush(const media::PixelBufferRef& buffer) { virtualCamera_->sendFrame(buffer, kFrameTime); }

media::PixelBufferRef OXPushMeetingManager::convert(const media::PixelBufferRef& buffer) {
    return virtualCamera_->convert(buffer, kFrameTime);
}

// The server object is kept after the stop, so virtualCamera() stays non-null for the manager's
// whole life.
void OXPushMeetingManager::stopPush() { virtualCamera_->stop(); }

int32_t OXPushMeetingManager::getVirtualDriverCode() const { return virtualCamera_->getVirtualDriverCode(); }

}  // namespace velorin
