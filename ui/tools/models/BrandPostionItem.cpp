// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/tools/models/BrandPostionItem.h"

#include "core/GenerateUUID.h"

namespace velorin {

// Gives the entry a fresh id, by which a selection finds it.
BrandPostionItem::BrandPostionItem() : brandPosId(GenerateUUID::generateUUID()) {}

}  // namespace velorin
