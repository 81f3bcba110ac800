// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include "core/Channel.h"

namespace velorin {

// Told the channel of every frame first, on the chain's worker before the
// frame takes the chain's stages (it may wait for the main thread).
class CheckSceneDelegate {
public:
    virtual ~CheckSceneDelegate() = default;
    virtual void checkSceneWithChannel(const ChannelRef& channel) = 0;
};

}  // namespace velorin
