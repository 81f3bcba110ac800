// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/avfoundation/CaptureOutputDelegate.h"

#include <atomic>

namespace velorin::avfoundation {

// Hands out connection ids from an atomic counter that starts at 1, so a default CaptureConnection
// (id 0) matches none.
CaptureConnection makeCaptureConnection() {
    static std::atomic<uint64_t> next{1};
    return CaptureConnection{next.fetch_add(1)};
}

}  // namespace velorin::avfoundation
