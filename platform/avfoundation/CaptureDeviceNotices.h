// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Posts the camera connected and disconnected notices on the default
// notification center: V4L2 cameras from udev hot-plug events and the virtual
// cameras that providers publish through the virtual-camera layer. The
// object of each notice is the camera (CaptureDeviceRef) as discovery lists
// it. Notices are posted in order on a serial queue of their own, never on the
// udev thread or the virtual-camera layer's thread, so an observer that runs
// on the posting thread may ask the layer (open a stream, read properties).

#include <cstdint>
#include <memory>

#include "platform/avfoundation/CaptureDeviceMonitor.h"
#include "platform/dispatch/Queue.h"

namespace velorin::cmio {
class Hardware;
}

namespace velorin::avfoundation {

class CaptureDeviceNotices {
public:
    // The process's poster, listening to cmio::Hardware::shared(); start() it
    // once at launch.
    static CaptureDeviceNotices& shared();

    explicit CaptureDeviceNotices(cmio::Hardware& hardware);
    ~CaptureDeviceNotices();
    CaptureDeviceNotices(const CaptureDeviceNotices&) = delete;
    CaptureDeviceNotices& operator=(const CaptureDeviceNotices&) = delete;

    // Starts both watches; false (logged) when udev cannot be watched, and the
    // virtual cameras are still watched then. A second start does nothing.
    bool start();
    // Ends both watches; notices already queued are still posted.
    void stop();

    // The udev side, to drive hot-plug events directly.
    CaptureDeviceMonitor& monitor() { return monitor_; }

private:
    void post(bool connected, CaptureDeviceRef device);

    cmio::Hardware& hardware_;
    dispatch::QueueRef queue_;
    CaptureDeviceMonitor monitor_;
    uint64_t listener_ = 0;
    bool started_ = false;
};

}  // namespace velorin::avfoundation
