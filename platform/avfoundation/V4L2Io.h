// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The calls V4L2Reader makes on a device node, behind an interface so that the
// reader runs against a scripted device in tests.

#include <cstddef>
#include <cstdint>
#include <memory>
#include <string>

namespace velorin::avfoundation {

class V4L2Io {
public:
    virtual ~V4L2Io() = default;
    // ioctl(2): 0 or -1 with errno set.
    virtual int ioctl(unsigned long request, void* argument) = 0;
    // mmap(2) of a driver buffer for reading; nullptr on failure.
    virtual void* map(std::size_t length, int64_t offset) = 0;
    virtual void unmap(void* address, std::size_t length) = 0;
    // > 0 when a frame can be dequeued, 0 on time-out, < 0 on error (errno set).
    virtual int waitReadable(int timeoutMs) = 0;

    // Opens a /dev/videoN node; nothing (errno set) when it cannot be opened.
    static std::unique_ptr<V4L2Io> openNode(const std::string& path);
};

}  // namespace velorin::avfoundation
