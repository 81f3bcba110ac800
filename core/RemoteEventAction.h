// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Action numbers of the link events relayed through the exchange hubs.

#include <cstdint>

namespace velorin {

enum class RemoteEventAction : uint64_t {
    connected = 2,            // no argument
    disconnected = 5,         // no argument
    streamTagChanged = 6,     // a uint32_t tag (orientation 0..3)
    doubleCameraRequest = 7,  // no argument
    hdInfo = 8,               // the message body, raw bytes of a JSON object with "HD"
};

}  // namespace velorin
