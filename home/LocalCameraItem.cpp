// SPDX-License-Identifier: GPL-3.0-or-later
#include "home/LocalCameraItem.h"

#include "core/Device.h"
#include "core/GenerateUUID.h"
#include "core/NotificationDefines.h"
#include "platform/notify/NotificationCenter.h"

namespace velorin {

// Gives a new item its own UUID and turns a choice into a posted notification.
LocalCameraItem::LocalCameraItem() : cameraId(GenerateUUID::generateUUID()) {}

void LocalCameraItem::select() const {
    auto choice = std::make_shared<SelectSource>();
    // Taken without a check: an item whose monikerString is unset still posts.
    choice->sourceId = monikerString;
    choice->sourceType = WebcamType::local;
    notify::NotificationCenter::defaultCenter().post(NotificationDefines::selectSource, choice);
}

}  // namespace velorin
