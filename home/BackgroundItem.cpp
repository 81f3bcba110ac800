// SPDX-License-Identifier: GPL-3.0-or-later
#include "home/BackgroundItem.h"

#include "core/GenerateUUID.h"

namespace velorin {

BackgroundItem::BackgroundItem() : bgId(GenerateUUID::generateUUID()) {}

}  // namespace velorin
