// SPDX-License-Identifier: GPL-3.0-or-later
#include "home/PhoneCameraItem.h"

#include "core/GenerateUUID.h"
#include "core/NotificationDefines.h"
#include "platform/notify/NotificationCenter.h"

namespace velorin {

// Announces a chosen phone by posting a SelectSource that carries its address and a Device made on
// the spot.
PhoneCameraItem::PhoneCameraItem() : cameraId(GenerateUUID::generateUUID()) {}

void PhoneCameraItem::select() const {
    // The address is dereferenced for the Device further down, so this return also keeps that
    // access valid.
    if (!monikerString) return;
    auto choice = std::make_shared<SelectSource>();
    choice->sourceId = monikerString;
    choice->sourceType = WebcamType::phone;
    choice->device = std::make_shared<Device>("", *monikerString, monikerString, 0.0, connectWay, true);
    notify::NotificationCenter::defaultCenter().post(NotificationDefines::selectSource, choice);
}

}  // namespace velorin
