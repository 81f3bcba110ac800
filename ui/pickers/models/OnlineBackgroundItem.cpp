// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/pickers/models/OnlineBackgroundItem.h"

#include "core/GenerateUUID.h"

namespace velorin::ui {

// Gives each item its own generated id; other fields keep their in-class defaults.
OnlineBackgroundItem::OnlineBackgroundItem() : bgId(GenerateUUID::generateUUID()) {}

}  // namespace velorin::ui
