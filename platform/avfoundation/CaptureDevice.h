// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Capture devices: local cameras (V4L2 nodes and the virtual cameras published
// in this session) and microphones (PulseAudio sources).
//
// A device's uniqueID is stable across reboots and re-plugging: for a camera
// the udev ID_SERIAL or ID_PATH of the node (never /dev/videoN), for a virtual
// camera its published uid, for a microphone the PulseAudio source name.

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/media/FormatDescription.h"

namespace velorin::avfoundation {

enum class DeviceBackend { v4l2, virtualCamera, pulse };

struct CaptureDevice {
    std::string uniqueID;
    std::string localizedName;
    media::MediaType mediaType = media::MediaType::video;
    DeviceBackend backend = DeviceBackend::v4l2;
    // Where the device is opened: the /dev/videoN path of a camera node, the
    // PulseAudio source name of a microphone, the uid of a virtual camera.
    std::string location;
};

using CaptureDeviceRef = std::shared_ptr<const CaptureDevice>;

// A virtual camera published on this machine, as the virtual-camera layer's
// registry lists it.
struct VirtualCamera {
    std::string uid;
    std::string name;
};

// The name of this application's own virtual camera and of the v4l2loopback
// node its extension writes into.
inline constexpr const char* kOwnVirtualCameraName = "Velorin IO";

// The camera entry of a published virtual camera; nothing for one without a uid.
CaptureDeviceRef virtualCameraDevice(const VirtualCamera& camera);

class CaptureDevices {
public:
    // Cameras: V4L2 capture nodes first (in node order), then the published
    // virtual cameras. Never the loopback node our extension writes into.
    static std::vector<CaptureDeviceRef> videoDevices();
    // Microphones: PulseAudio sources without the monitors of sinks.
    static std::vector<CaptureDeviceRef> audioDevices();
    // The first camera; the server's default source for audio. Nothing when none.
    static CaptureDeviceRef defaultDevice(media::MediaType type);

    // Lists the virtual cameras to add to videoDevices(); by default the
    // virtual-camera layer's registry (cmio::Hardware::shared()). Empty: none.
    static void setVirtualCameraLister(std::function<std::vector<VirtualCamera>()> lister);
    // The virtual cameras the virtual-camera layer's registry lists now.
    static std::vector<VirtualCamera> publishedVirtualCameras();
};

}  // namespace velorin::avfoundation
