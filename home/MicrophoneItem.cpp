// SPDX-License-Identifier: GPL-3.0-or-later
#include "home/MicrophoneItem.h"

#include "core/GenerateUUID.h"

namespace velorin {

// Gives each new item its own UUID as micId_.
MicrophoneItem::MicrophoneItem() : micId_(GenerateUUID::generateUUID()) {}

}  // namespace velorin
