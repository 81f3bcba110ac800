// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/avfoundation/V4L2DeviceScan.h"

#include <fcntl.h>
#include <libudev.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <map>

#include "platform/log/Log.h"

namespace velorin::avfoundation {
namespace {

// Finds the cameras among the machine's video4linux nodes. scanV4L2Cameras lets udev list them,
// queryNode opens each one briefly to read its driver's description, and classifyV4L2Node, which
// touches no device, decides from that record alone whether it is a camera and which id it gets.
// The results are sorted by node name before repeated ids get their suffixes, so the suffixes
// follow node order.
constexpr const char* kLoopbackDriver = "v4l2 loopback";

std::string fixedText(const uint8_t* bytes, std::size_t size) {
    const auto* text = reinterpret_cast<const char*>(bytes);
    // The kernel's text fields have a fixed size; strnlen stops at the end of the array even when
    // it holds no zero byte.
    return std::string(text, strnlen(text, size));
}

std::string property(udev_device* device, const char* key) {
    const char* value = udev_device_get_property_value(device, key);
    return value ? value : "";
}

std::optional<V4L2NodeInfo> queryNode(udev_device* device) {
    const char* node = udev_device_get_devnode(device);
    if (!node) return std::nullopt;
    V4L2NodeInfo info;
    info.path = node;
    info.idSerial = property(device, "ID_SERIAL");
    info.idSerialShort = property(device, "ID_SERIAL_SHORT");
    info.idPath = property(device, "ID_PATH");
    int fd = ::open(node, O_RDWR | O_NONBLOCK | O_CLOEXEC);
    if (fd < 0) {
        log::debug(std::string("camera node not readable: ") + node + ": " + std::strerror(errno));
        return std::nullopt;
    }
    v4l2_capability cap{};
    int rc;
    do rc = ::ioctl(fd, VIDIOC_QUERYCAP, &cap);
    while (rc < 0 && errno == EINTR);
    ::close(fd);
    if (rc < 0) return std::nullopt;
    info.driver = fixedText(cap.driver, sizeof cap.driver);
    info.card = fixedText(cap.card, sizeof cap.card);
    info.busInfo = fixedText(cap.bus_info, sizeof cap.bus_info);
    info.capabilities = cap.capabilities;
    info.deviceCaps = cap.device_caps;
    return info;
}

}  // namespace

std::optional<CaptureDevice> classifyV4L2Node(const V4L2NodeInfo& node) {
    // capabilities describes the whole physical device, deviceCaps this node alone. A camera's
    // metadata node can show video capture in the first but not in the second, so the second
    // decides when the driver fills it.
    const uint32_t caps = (node.capabilities & V4L2_CAP_DEVICE_CAPS) ? node.deviceCaps : node.capabilities;
    if (!(caps & V4L2_CAP_VIDEO_CAPTURE) || !(caps & V4L2_CAP_STREAMING)) return std::nullopt;
    // Both must match: a loopback node with another card name can still count as a camera.
    if (node.driver == kLoopbackDriver && node.card == kOwnVirtualCameraName) return std::nullopt;
    CaptureDevice device;
    device.mediaType = media::MediaType::video;
    device.backend = DeviceBackend::v4l2;
    device.location = node.path;
    device.localizedName = node.card.empty() ? node.driver : node.card;
    // Without a serial number udev builds ID_SERIAL from vendor and model, so two identical
    // cameras would share it; it comes first only when ID_SERIAL_SHORT is set too. Next comes the
    // port path, which tells such cameras apart but changes when one is plugged in elsewhere.
    if (!node.idSerialShort.empty() && !node.idSerial.empty()) device.uniqueID = node.idSerial;
    else if (!node.idPath.empty()) device.uniqueID = node.idPath;
    else if (!node.idSerial.empty()) device.uniqueID = node.idSerial;
    else device.uniqueID = "v4l2:" + node.driver + ":" + node.busInfo + ":" + node.card;
    return device;
}

void disambiguateIds(std::vector<CaptureDevice>& devices) {
    std::map<std::string, int> seen;
    for (auto& device : devices) {
        // Counted under the id as first given: three devices with the id "cam" become "cam",
        // "cam#2" and "cam#3".
        int n = ++seen[device.uniqueID];
        if (n > 1) device.uniqueID += "#" + std::to_string(n);
    }
}

std::vector<CaptureDevice> scanV4L2Cameras() {
    std::vector<CaptureDevice> cameras;
    udev* context = udev_new();
    if (!context) {
        log::error("udev is not available; no cameras listed");
        return cameras;
    }
    udev_enumerate* enumerate = udev_enumerate_new(context);
    std::vector<std::pair<std::string, CaptureDevice>> found;
    if (enumerate && udev_enumerate_add_match_subsystem(enumerate, "video4linux") >= 0 &&
        udev_enumerate_scan_devices(enumerate) >= 0) {
        udev_list_entry* entry = nullptr;
        udev_list_entry_foreach(entry, udev_enumerate_get_list_entry(enumerate)) {
            udev_device* device = udev_device_new_from_syspath(context, udev_list_entry_get_name(entry));
            if (!device) continue;
            // The sysname belongs to the udev device; found keeps its own std::string copy, which
            // outlives the unref below.
            if (auto info = queryNode(device))
                if (auto camera = classifyV4L2Node(*info))
                    found.emplace_back(udev_device_get_sysname(device), std::move(*camera));
            udev_device_unref(device);
        }
    }
    if (enumerate) udev_enumerate_unref(enumerate);
    udev_unref(context);
    // video2 before video10.
    std::sort(found.begin(), found.end(), [](const auto& a, const auto& b) {
        return a.first.size() != b.first.size() ? a.first.size() < b.first.size() : a.first < b.first;
    });
    for (auto& [name, camera] : found) cameras.push_back(std::move(camera));
    disambiguateIds(cameras);
    return cameras;
}

}  // namespace velorin::avfoundation
