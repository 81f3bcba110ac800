// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The phone chooser's list: one item per phone address the device registry
// reports, in the order first reported since the last refresh. It finds
// nothing by itself: the registry's add_device and remove_device messages
// reach it while it is the installed list of PhoneListSlot, and a refresh asks
// the registry to replay the phones it knows.
//
// The list and the flag change on the main thread only. Messages come from
// the registry's socket thread (replies to the announcement) and from the
// main thread (replays, expiry); an add off the main thread hops there.
#include <QObject>
#include <memory>
#include <vector>

#include "core/Device.h"
#include "home/PhoneCameraItem.h"
#include "home/Published.h"

namespace velorin {

using PhoneCameraList = std::vector<PhoneCameraItemRef>;

class PhoneCamViewModel : public QObject, public std::enable_shared_from_this<PhoneCamViewModel> {
    Q_OBJECT
    Q_PROPERTY(bool showNoPhoneCam READ showNoPhoneCam WRITE setShowNoPhoneCam NOTIFY showNoPhoneCamChanged)
    Q_PROPERTY(velorin::PhoneCameraList phoneCameras READ phoneCameras WRITE setPhoneCameras NOTIFY
                   phoneCamerasChanged)

public:
    // A list owned so that whichever thread lets it go last, it is deleted
    // on the main thread (the registry's socket thread may hold it last).
    static std::shared_ptr<PhoneCamViewModel> create();
    PhoneCamViewModel() = default;

    // add_device adds, remove_device removes; the other kinds are the home
    // controller's (any thread).
    void handleDeviceMsg(DeviceMsgType kind, const DeviceRef& device);

    // Lists the device's address once; the flag goes false on the main queue
    // afterwards, also for a phone already listed.
    virtual void addDevice(const DeviceRef& device);
    // Drops every item of the device's address and recomputes the flag.
    virtual void removeDevice(const DeviceRef& device);
    // Empties the list and lets the registry replay its phones into it (when
    // this list is the installed one); the flag then says whether it is empty.
    virtual void refresh();

    VELORIN_PUBLISHED(bool, showNoPhoneCam, setShowNoPhoneCam) = false;
    VELORIN_PUBLISHED(PhoneCameraList, phoneCameras, setPhoneCameras);

public:
Q_SIGNALS:
    void showNoPhoneCamChanged();
    void phoneCamerasChanged();

private:
    void listDevice(const DeviceRef& device);  // main thread
};

using PhoneCamViewModelRef = std::shared_ptr<PhoneCamViewModel>;

}  // namespace velorin
