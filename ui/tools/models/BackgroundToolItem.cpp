// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/tools/models/BackgroundToolItem.h"

#include "core/GenerateUUID.h"

namespace velorin {

// Takes a fresh UUID as toolId, which is const and so stays fixed.
BackgroundToolItem::BackgroundToolItem() : toolId(GenerateUUID::generateUUID()) {}

}  // namespace velorin
