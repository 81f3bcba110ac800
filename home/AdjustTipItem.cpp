// SPDX-License-Identifier: GPL-3.0-or-later
#include "home/AdjustTipItem.h"

#include "core/GenerateUUID.h"

namespace velorin {

// Sets value_ first because the header declares it before tipId_ and type_; both flags start false
// there.
AdjustTipItem::AdjustTipItem(TipType type, int value)
    : value_(value), tipId_(GenerateUUID::generateUUID()), type_(type) {}

}  // namespace velorin
