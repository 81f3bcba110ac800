// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Message ids between the frame server and the virtual-camera plug-in.

#include <cstdint>

namespace velorin {

enum class VirtualCameraMessageId : uint32_t {
    connect = 1,         // plug-in: send raw UYVY frames
    frame = 2,           // application: one frame
    stop = 3,            // application: the feed stops; plug-in: it stops using the feed
    connectSurface = 4,  // plug-in: send NV12 surfaces
};

// The service the plug-in connects to.
inline constexpr const char* kVirtualCameraServiceName = "com.velorin.mac-virtualcam.server";

// Frame messages announce 30/1 whatever the composition rate.
inline constexpr uint32_t kVirtualCameraFpsNumerator = 30;
inline constexpr uint32_t kVirtualCameraFpsDenominator = 1;

// The layout component of a surface frame, directly after the surface's
// descriptor: where the two NV12 planes lie in the shared memory.
struct VirtualCameraSurfaceLayout {
    uint32_t width;
    uint32_t height;
    uint32_t pixelFormat;  // '420v'
    uint32_t planeCount;   // 2
    uint64_t planeOffset[2];
    uint64_t planeBytesPerRow[2];
    uint64_t totalSize;
};

}  // namespace velorin
