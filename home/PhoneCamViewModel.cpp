// SPDX-License-Identifier: GPL-3.0-or-later
#include "home/PhoneCamViewModel.h"

#include <algorithm>
#include <any>

#include "home/PhoneListSlot.h"
#include "platform/dispatch/MainThread.h"
#include "platform/dispatch/Queue.h"
#include "sources/lan/DeviceManager.h"
#include "sources/usb/AdbServer.h"
#include "sources/usb/AndroidUsbConnect.h"

namespace velorin {

namespace {
// Keeps the phone list in step with the registry's messages, and the USB failure text in step with
// the adb server's notices. handleDeviceMsg() passes a message to addDevice() or removeDevice(),
// which do their work on the main thread; refresh() empties the list and has the registry fill it
// again. Lists are made through create(), which also starts the adb observers.
bool listedAt(const PhoneCameraItemRef& item, const std::string& ip) {
    return item->monikerString && *item->monikerString == ip;
}
}  // namespace

std::shared_ptr<PhoneCamViewModel> PhoneCamViewModel::create() {
    std::shared_ptr<PhoneCamViewModel> list(new PhoneCamViewModel, [](PhoneCamViewModel* list) {
        dispatch::runOnMain([list] { delete list; });
    });
    // Done here and not in the constructor, where weak_from_this() would still be empty.
    list->followAndroidUsb();
    return list;
}

PhoneCamViewModel::~PhoneCamViewModel() {
    auto& center = notify::NotificationCenter::defaultCenter();
    // The tokens are unset when the object was made without create().
    if (adbFailed_) center.removeObserver(adbFailed_);
    if (adbAnswers_) center.removeObserver(adbAnswers_);
}

void PhoneCamViewModel::followAndroidUsb() {
    auto& center = notify::NotificationCenter::defaultCenter();
    std::weak_ptr<PhoneCamViewModel> weak = weak_from_this();
    // Observed before the state is read, so a change meanwhile still comes.
    adbFailed_ = center.addObserver(AdbServer::kNoServerNotification, dispatch::Queue::main(),
                                    [weak](const notify::Notification& note) {
                                        // The pointer form of any_cast gives null for another type
                                        // instead of throwing; the general text then stands in.
                                        const auto* why = std::any_cast<std::string>(&note.object);
                                        if (auto self = weak.lock())
                                            self->setAndroidUsbFailure(why && !why->empty() ? *why
                                                                                            : "no adb server runs");
                                    });
    adbAnswers_ = center.addObserver(AdbServer::kServerNotification, dispatch::Queue::main(),
                                     [weak](const notify::Notification&) {
                                         if (auto self = weak.lock()) self->setAndroidUsbFailure({});
                                     });
    // The observers report what happens from now on; a failure from before is picked up here.
    if (auto* usb = AndroidUsbConnect::sharedIfMade())
        if (auto failure = usb->adbServer().failure()) setAndroidUsbFailure(*failure);
}

void PhoneCamViewModel::handleDeviceMsg(DeviceMsgType kind, const DeviceRef& device) {
    if (!device) return;
    if (kind == DeviceMsgType::add_device) {
        addDevice(device);
    } else if (kind == DeviceMsgType::remove_device) {
        removeDevice(device);
    }
}

void PhoneCamViewModel::addDevice(const DeviceRef& device) {
    if (!device) return;
    std::weak_ptr<PhoneCamViewModel> weak = weak_from_this();
    // On the main thread this lists the phone before returning, which refresh() needs when it
    // reads the list after the replay.
    dispatch::runOnMain(weak, [device](PhoneCamViewModel& self) { self.listDevice(device); });
    // Always queued, so it follows the change this call made.
    dispatch::postToMain(weak, [](PhoneCamViewModel& self) { self.setShowNoPhoneCam(false); });
}

void PhoneCamViewModel::listDevice(const DeviceRef& device) {
    const auto& items = phoneCameras();
    // The address alone decides: a second report with the same ip but a new name leaves the first
    // item as it was.
    if (std::any_of(items.begin(), items.end(), [&](const auto& item) { return listedAt(item, device->ip); })) return;
    auto item = std::make_shared<PhoneCameraItem>();
    item->cameraName = device->deviceName;
    item->monikerString = device->ip;
    item->android = false;
    item->des = "iOS";
    item->thumbnailUrl = "im_app";
    item->connectWay = device->connectWay;
    // A copy is changed and then set, so the change goes through the property's setter.
    auto list = items;
    list.push_back(std::move(item));
    setPhoneCameras(std::move(list));
}

void PhoneCamViewModel::removeDevice(const DeviceRef& device) {
    if (!device) return;
    // From another thread the call queues itself and returns while the item may still be listed.
    if (!dispatch::isMainThread()) {
        dispatch::postToMain(weak_from_this(), [device](PhoneCamViewModel& self) { self.removeDevice(device); });
        return;
    }
    auto list = phoneCameras();
    // An address that is not listed erases 0 items, so no list is set, yet the flag is still
    // recomputed.
    if (std::erase_if(list, [&](const auto& item) { return listedAt(item, device->ip); }) > 0)
        setPhoneCameras(std::move(list));
    setShowNoPhoneCam(phoneCameras().empty());
}

void PhoneCamViewModel::refresh() {
    // Emptied before the replay, because listDevice() skips listed addresses and phones now gone
    // would otherwise stay.
    setPhoneCameras({});
    // The replay runs the installed list's addDevice on this thread before
    // it returns, so phones already known are listed at once.
    if (auto registry = PhoneListSlot::shared().registry()) registry->replayDevices();
    // Two phones replayed give false; none, or no registry, gives true.
    setShowNoPhoneCam(phoneCameras().empty());
}

}  // namespace velorin
