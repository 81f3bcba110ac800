// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/library/models/LocalMediaItem.h"

#include "core/GenerateUUID.h"

namespace velorin::ui {

// Only the identity is set here; path and picture stay empty.
LocalMediaItem::LocalMediaItem() : mediaId(GenerateUUID::generateUUID()) {}

}  // namespace velorin::ui
