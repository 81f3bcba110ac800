// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/tools/HexColour.h"

#include <string>

#include "core/Color.h"
#include "platform/log/Log.h"

namespace velorin::ui {

// Parses the text through Color::init and passes all four components, alpha included, to Qt as
// floats; when parsing gives nothing, the caller still gets a usable opaque colour.
QColor hexColour(std::string_view hex) {
    const auto colour = Color::init(hex);
    if (!colour) {
        log::error("UI: unreadable colour text \"" + std::string(hex) + "\", drawing mid grey");
        return QColor(128, 128, 128);
    }
    return QColor::fromRgbF(float(colour->red), float(colour->green), float(colour->blue), float(colour->alpha));
}

}  // namespace velorin::ui
