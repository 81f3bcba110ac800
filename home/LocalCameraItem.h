// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One camera of the local camera chooser. Choosing it posts
// "com.quadrell.notification.selectsource" with a SelectSource of type 9 and
// the device's unique id; the home controller starts that camera.
#include <QObject>
#include <memory>
#include <optional>
#include <string>

#include "home/Published.h"

namespace velorin {

class LocalCameraItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool selected READ selected WRITE setSelected NOTIFY selectedChanged)

public:
    LocalCameraItem();

    std::string cameraId;                      // a new UUID: the item's identity in the grid
    std::optional<std::string> thumbnailUrl;   // asset name of the camera's picture
    std::optional<std::string> monikerString;  // the capture device's unique id
    std::optional<std::string> cameraName;     // the device's name, shown under the picture

    void select() const;

    // Neither read nor changed by the chooser.
    VELORIN_PUBLISHED(bool, selected, setSelected) = false;

public:
Q_SIGNALS:
    void selectedChanged();
};

using LocalCameraItemRef = std::shared_ptr<LocalCameraItem>;

}  // namespace velorin
