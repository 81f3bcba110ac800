// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Message ids between the frame server and the virtual-camera plug-in.

#include <sys/stat.h>

#include <cstdint>

namespace velorin {

enum class VirtualCameraMessageId : uint32_t {
    connect = 1,         // plug-in: send raw UYVY frames
    frame = 2,           // application: one frame
    stop = 3,            // application: the feed stops; plug-in: it stops using the feed
    connectSurface = 4,  // plug-in: send NV12 surfaces
    releaseSurface = 5,  // plug-in: done with a surface (one u64 component, its id)
};

// A connect message 4 may carry one u32 component with this value: the client
// sends message 5 for every surface once it has read it, so the server may
// write the next frames into surfaces it has taken back. Without it every
// frame gets a fresh surface.
inline constexpr uint32_t kVirtualCameraReturnsSurfaces = 1;

// The id of a surface in release messages: the inode of its shared memory,
// the same in both processes for as long as either holds the memory.
inline uint64_t virtualCameraSurfaceId(int fd) {
    struct stat st {};
    return fstat(fd, &st) == 0 ? static_cast<uint64_t>(st.st_ino) : 0;
}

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
