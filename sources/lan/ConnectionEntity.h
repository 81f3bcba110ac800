// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a link service keeps per connected phone. A link service sets either
// the USB bridge or the data receiver, never both.

#include <memory>

#include "core/Channel.h"

namespace velorin {

class DataReceiver;
class USBBridge;

struct ConnectionEntity {
    std::shared_ptr<USBBridge> appBridge;
    std::shared_ptr<DataReceiver> dataReceiver;
    ChannelRef channel;
};

using ConnectionEntityRef = std::shared_ptr<ConnectionEntity>;

}  // namespace velorin
