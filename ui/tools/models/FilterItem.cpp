// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/tools/models/FilterItem.h"

#include "core/GenerateUUID.h"

namespace velorin {

// Gives each entry its own id, which selectFilter compares.
FilterItem::FilterItem() : filterId(GenerateUUID::generateUUID()) {}

}  // namespace velorin
