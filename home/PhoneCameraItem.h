// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One phone of the phone chooser's list. Choosing it posts
// "com.quadrell.notification.selectsource" with a SelectSource of type 2,
// which the home controller gives to the waiting scene and answers by asking
// the phone for its camera.
#include <QObject>
#include <memory>
#include <optional>
#include <string>

#include "core/Device.h"
#include "home/Published.h"

namespace velorin {

class PhoneCameraItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool selected READ selected WRITE setSelected NOTIFY selectedChanged)

public:
    PhoneCameraItem();

    std::string cameraId;                      // a new UUID: the item's identity in the list
    std::optional<std::string> thumbnailUrl;   // asset name of the phone's picture
    std::optional<std::string> monikerString;  // the phone's address, the key of the list
    std::optional<std::string> cameraName = std::string();
    std::string des;  // the line under the name
    bool android = false;
    ConnectWay connectWay = ConnectWay::none;

    // Nothing is posted without an address; `selected` is left alone.
    void select() const;

    VELORIN_PUBLISHED(bool, selected, setSelected) = false;

public:
Q_SIGNALS:
    void selectedChanged();
};

using PhoneCameraItemRef = std::shared_ptr<PhoneCameraItem>;

}  // namespace velorin
