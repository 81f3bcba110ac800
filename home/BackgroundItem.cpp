// SPDX-License-Identifier: GPL-3.0-or-later
#include "home/BackgroundItem.h"

#include "core/GenerateUUID.h"

namespace velorin {

// Gives each item a generated bgId. listCopy builds its copy through this constructor too, so a
// copy never has its source's id.
BackgroundItem::BackgroundItem() : bgId(GenerateUUID::generateUUID()) {}

std::shared_ptr<BackgroundItem> BackgroundItem::listCopy() const {
    auto copy = std::make_shared<BackgroundItem>();
    copy->url = url;
    copy->type = type;
    copy->thumbnailUrl = thumbnailUrl;
    copy->local = local;
    return copy;
}

}  // namespace velorin
