// SPDX-License-Identifier: GPL-3.0-or-later
#include "home/AIQualityItem.h"

#include "core/GenerateUUID.h"

namespace velorin {

// Stores the given text and quality and generates a fresh id, so equal choices still have separate
// ids.
AIQualityItem::AIQualityItem(std::string text, ModelResolutionQuality quality)
    : aiQualityId_(GenerateUUID::generateUUID()), text_(std::move(text)), quality_(quality) {}

}  // namespace velorin
