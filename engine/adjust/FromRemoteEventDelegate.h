// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <any>
#include <cstdint>

#include "core/Channel.h"

namespace velorin {

// Receives the link events the adjust service relays, on the producer's thread.
class FromRemoteEventDelegate {
public:
    virtual ~FromRemoteEventDelegate() = default;
    virtual void fromRemoteeventWithChannel(const ChannelRef& channel, uint64_t action, const std::any& args) = 0;
};

}  // namespace velorin
