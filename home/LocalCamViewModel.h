// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The local camera chooser's list: one item per video capture device, rebuilt
// whole at each refresh, without this application's own virtual camera.
// Main thread.
#include <QObject>
#include <string>
#include <vector>

#include "home/LocalCameraItem.h"
#include "home/Published.h"

namespace velorin {

using LocalCameraList = std::vector<LocalCameraItemRef>;

class LocalCamViewModel : public QObject {
    Q_OBJECT
    Q_PROPERTY(velorin::LocalCameraList localCameras READ localCameras WRITE setLocalCameras NOTIFY
                   localCamerasChanged)

public:
    // The capture devices in their listed order, without those whose name
    // contains "Velorin".
    void refresh();
    // The picture of a device by its name: the first of the icon table's
    // case-sensitive substring tests that matches.
    static void iconForDevice(LocalCameraItem& item, const std::string& name);

    VELORIN_PUBLISHED(LocalCameraList, localCameras, setLocalCameras);

public:
Q_SIGNALS:
    void localCamerasChanged();
};

}  // namespace velorin
