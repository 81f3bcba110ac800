// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The pickers' entries: a phone found on the network and a local camera.
// Choosing one posts "com.quadrell.notification.selectsource" with a
// SelectSource, which the home controller gives to the waiting scene.
#include <memory>
#include <optional>
#include <string>

#include "core/Device.h"

namespace velorin {

struct PhoneCameraItem {
    std::string cameraName;
    std::optional<std::string> monikerString;  // the phone's address
    ConnectWay connectWay = ConnectWay::none;

    // Nothing is posted without an address.
    void select() const;
};

struct LocalCameraItem {
    std::string uniqueID;  // the capture device's unique id
    std::string name;

    void select() const;
};

}  // namespace velorin
