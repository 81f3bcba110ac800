// SPDX-License-Identifier: GPL-3.0-or-later
#include "home/HdItem.h"

#include "core/GenerateUUID.h"

namespace velorin {

HdItem::HdItem() : hdId_(GenerateUUID::generateUUID()) {}

}  // namespace velorin
