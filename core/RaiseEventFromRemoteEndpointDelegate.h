// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <any>
#include <cstdint>

#include "core/Channel.h"

namespace velorin {

// Receives link events on the raising thread, without any hub lock held.
// `action` is a RemoteEventAction value; `args` is empty when the event has none.
class RaiseEventFromRemoteEndpointDelegate {
public:
    virtual ~RaiseEventFromRemoteEndpointDelegate() = default;
    virtual void raiseEventFromRemoteEndpoint(const ChannelRef& channel, uint64_t action, const std::any& args) = 0;
};

}  // namespace velorin
