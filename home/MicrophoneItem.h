// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// One microphone of the toolbar's list, named after its capture device.
#include <QObject>
#include <memory>
#include <optional>
#include <string>

#include "home/Published.h"

namespace velorin {

// Holds a microphone's name, device id and selected state as properties with change signals,
// beside a UUID that has a getter and no setter.
class MicrophoneItem : public QObject {
    Q_OBJECT
    Q_PROPERTY(bool selected READ selected WRITE setSelected NOTIFY selectedChanged)
    Q_PROPERTY(std::optional<std::string> name READ name WRITE setName NOTIFY nameChanged)
    Q_PROPERTY(std::optional<std::string> uniqueID READ uniqueID WRITE setUniqueID NOTIFY uniqueIDChanged)

public:
    MicrophoneItem();

    // Tells items apart, not devices: two items made for one device differ here.
    const std::string& micId() const { return micId_; }

    VELORIN_PUBLISHED(bool, selected, setSelected) = false;
    // Unset after construction; whoever makes the item fills in name and uniqueID.
    VELORIN_PUBLISHED(std::optional<std::string>, name, setName);
    // The capture device's unique id.
    VELORIN_PUBLISHED(std::optional<std::string>, uniqueID, setUniqueID);

public:
Q_SIGNALS:
    // Named as NOTIFY in the property above, so a rename must change both.
    void selectedChanged();
    void nameChanged();
    void uniqueIDChanged();

private:
    std::string micId_;
};

using MicrophoneItemRef = std::shared_ptr<MicrophoneItem>;

}  // namespace velorin
