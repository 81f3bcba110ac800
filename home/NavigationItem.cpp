// SPDX-License-Identifier: GPL-3.0-or-later
#include "home/NavigationItem.h"

#include "core/GenerateUUID.h"

namespace velorin {

// Fills a navigation button's fixed data: a new UUID as its id, with the image names and tooltip
// key taken by value and moved in.
NavigationItem::NavigationItem(std::string imageKey, std::string imageKeyHovered, std::string imageKeySelected,
                               NavType nav, std::string tip)
    : id_(GenerateUUID::generateUUID()),
      nav_(nav),
      imageKey_(std::move(imageKey)),
      imageKeyHovered_(std::move(imageKeyHovered)),
      imageKeySelected_(std::move(imageKeySelected)),
      tip_(std::move(tip)) {}

}  // namespace velorin
