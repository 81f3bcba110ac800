// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Internal to this layer (it includes Xlib). One System V shared-memory
// segment that the X server writes images into (MIT-SHM): made, mapped here
// and attached to the server together, and let go of on both sides together.

#include <cstddef>

// Ours first: Xlib's macros (Status) must not reach the media headers.
#include "platform/screen/XConnection.h"

#include <X11/Xlib.h>
#include <X11/extensions/XShm.h>

namespace velorin::screen {

class ShmSegment {
public:
    explicit ShmSegment(XConnectionRef connection);
    // Detaches from the server (unless it is gone) and from this process.
    ~ShmSegment();
    ShmSegment(const ShmSegment&) = delete;
    ShmSegment& operator=(const ShmSegment&) = delete;

    // What XShmCreateImage is given; the segment is named in it once attached.
    XShmSegmentInfo* info() { return &info_; }
    // Makes a segment of `size` bytes and attaches it to the server; false
    // when either fails (nothing is left attached then). Once only.
    bool attach(std::size_t size);
    char* data() const { return attached_ ? info_.shmaddr : nullptr; }
    std::size_t size() const { return attached_ ? size_ : 0; }

private:
    void release();

    XConnectionRef connection_;
    XShmSegmentInfo info_{};
    std::size_t size_ = 0;
    bool mapped_ = false;
    bool attached_ = false;
};

}  // namespace velorin::screen
