// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Finding the V4L2 nodes that are cameras.

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "platform/avfoundation/CaptureDevice.h"

namespace velorin::avfoundation {

// What one /dev/videoN node says of itself (VIDIOC_QUERYCAP) and what udev
// knows of it.
struct V4L2NodeInfo {
    std::string path;
    std::string driver;
    std::string card;
    std::string busInfo;
    uint32_t capabilities = 0;
    uint32_t deviceCaps = 0;
    std::string idSerial;       // ID_SERIAL
    std::string idSerialShort;  // ID_SERIAL_SHORT: set when the device has a serial number
    std::string idPath;         // ID_PATH
};

// The camera a node stands for, or nothing: nodes without single-planar video
// capture and streaming (metadata nodes, output-only nodes), and the loopback
// node our own virtual camera is mirrored into, are not cameras.
std::optional<CaptureDevice> classifyV4L2Node(const V4L2NodeInfo& node);

// Makes unique ids unique where two nodes gave the same one (two identical
// cameras without serial numbers): the later ones get "#2", "#3", ...
void disambiguateIds(std::vector<CaptureDevice>& devices);

// Every camera node on this machine, through udev, in node-name order.
std::vector<CaptureDevice> scanV4L2Cameras();

}  // namespace velorin::avfoundation
