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
//
// The list also tells whether Android phones can connect over USB: a start
// that left no adb server answering says why they cannot, until one answers
// (the adb server's notices, and its state when the list is made).
#include <QObject>
#include <memory>
#include <string>
#include <vector>

#include "core/Device.h"
#include "home/PhoneCameraItem.h"
#include "home/Published.h"
#include "platform/notify/NotificationCenter.h"

namespace velorin {

using PhoneCameraList = std::vector<PhoneCameraItemRef>;

class PhoneCamViewModel : public QObject, public std::enable_shared_from_this<PhoneCamViewModel> {
    Q_OBJECT
    Q_PROPERTY(bool showNoPhoneCam READ showNoPhoneCam WRITE setShowNoPhoneCam NOTIFY showNoPhoneCamChanged)
    Q_PROPERTY(velorin::PhoneCameraList phoneCameras READ phoneCameras WRITE setPhoneCameras NOTIFY
                   phoneCamerasChanged)
    Q_PROPERTY(std::string androidUsbFailure READ androidUsbFailure WRITE setAndroidUsbFailure NOTIFY
                   androidUsbFailureChanged)

public:
    // A list owned so that whichever thread lets it go last, it is deleted
    // on the main thread (the registry's socket thread may hold it last).
    static std::shared_ptr<PhoneCamViewModel> create();
    PhoneCamViewModel() = default;
    ~PhoneCamViewModel() override;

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
    // Empty while Android phones can connect over USB; else why they cannot
    // (the adb server's words for the start that left none).
    VELORIN_PUBLISHED(std::string, androidUsbFailure, setAndroidUsbFailure);

public:
Q_SIGNALS:
    void showNoPhoneCamChanged();
    void phoneCamerasChanged();
    void androidUsbFailureChanged();

private:
    void listDevice(const DeviceRef& device);  // main thread
    // Main thread, once the list is owned.
    void followAndroidUsb();

    notify::Token adbFailed_;
    notify::Token adbAnswers_;
};

using PhoneCamViewModelRef = std::shared_ptr<PhoneCamViewModel>;

}  // namespace velorin
