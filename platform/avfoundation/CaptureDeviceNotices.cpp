// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/avfoundation/CaptureDeviceNotices.h"

#include "platform/cmio/Hardware.h"
#include "platform/notify/NotificationCenter.h"

namespace velorin::avfoundation {
namespace {

// Captures only the queue: a listener call already under way when the watch
// ends may still run after this object is gone.
void postOn(const dispatch::QueueRef& queue, bool connected, CaptureDeviceRef device) {
    // The closure owns its reference to the device, which keeps the entry alive until the notice
    // is posted.
    queue->async([connected, device = std::move(device)] {
        notify::NotificationCenter::defaultCenter().post(
            connected ? kCaptureDeviceWasConnected : kCaptureDeviceWasDisconnected, device);
    });
}

}  // namespace

CaptureDeviceNotices& CaptureDeviceNotices::shared() {
    static auto* instance = new CaptureDeviceNotices(cmio::Hardware::shared());  // lives for the whole process
    return *instance;
}

// Notices from the udev monitor and from the hardware listener end up on the same serial queue, so
// they are posted one at a time.
CaptureDeviceNotices::CaptureDeviceNotices(cmio::Hardware& hardware)
    : hardware_(hardware),
      queue_(dispatch::Queue::createSerial("com.velorin.capture.devicenotices")),
      monitor_([this](CaptureDeviceMonitor::Change change, const CaptureDeviceRef& device) {
          post(change == CaptureDeviceMonitor::Change::connected, device);
      }) {}

CaptureDeviceNotices::~CaptureDeviceNotices() { stop(); }

bool CaptureDeviceNotices::start() {
    if (started_) return true;
    started_ = true;
    listener_ = hardware_.addListener([queue = queue_](cmio::DeviceEvent event, const cmio::DeviceInfo& info) {
        // A virtual camera without a uid gives a null device and no notice; an event other than
        // appeared is posted as a disconnection.
        if (auto device = virtualCameraDevice({info.uid, info.name}))
            postOn(queue, event == cmio::DeviceEvent::appeared, std::move(device));
    });
    // The listener stays registered even if this returns false, and started_ stays true, so stop()
    // still removes it.
    return monitor_.start();
}

void CaptureDeviceNotices::stop() {
    // listener_ is set only by start(), so there is nothing to remove before that or on a second
    // stop(), such as the destructor's.
    if (!started_) return;
    started_ = false;
    hardware_.removeListener(listener_);
    monitor_.stop();
}

void CaptureDeviceNotices::post(bool connected, CaptureDeviceRef device) { postOn(queue_, connected, std::move(device)); }

}  // namespace velorin::avfoundation
