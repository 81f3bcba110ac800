// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/pickers/models/CategoryBackgroundItem.h"

#include "core/GenerateUUID.h"

namespace velorin::ui {

// Gives each new category its own generated id, leaving the other fields unset.
CategoryBackgroundItem::CategoryBackgroundItem() : categoryId(GenerateUUID::generateUUID()) {}

}  // namespace velorin::ui
