// SPDX-License-Identifier: GPL-3.0-or-later
#include "ui/base/QD_Color.h"

#include <QHash>

#include <mutex>
#include <string>

#include "platform/bundle/Palette.h"
#include "platform/log/Log.h"

namespace velorin::ui {
namespace {

// Looks colours up in the bundle's palette and keeps each result, so that later calls skip the
// lookup. A missing name is logged and becomes opaque black, which is kept like a found colour.
QColor load(const char* name) {
    const auto rgba = bundle::namedColor(name);
    if (!rgba) {
        log::error(std::string("UI: the palette has no colour named ") + name);
        return QColor(0, 0, 0);
    }
    return QColor::fromRgbF(float(rgba->red), float(rgba->green), float(rgba->blue), float(rgba->alpha));
}

}  // namespace

// The accessor's name is also the palette key, so renaming one means renaming the other. The local
// static is initialised once even when threads race.
#define VELORIN_PALETTE_COLOUR(name)          \
    const QColor& QD_Color::name() {          \
        static const QColor colour = load(#name); \
        return colour;                        \
    }

VELORIN_PALETTE_COLOUR(qd_white)
VELORIN_PALETTE_COLOUR(qd_white_1)
VELORIN_PALETTE_COLOUR(qd_white_3)
VELORIN_PALETTE_COLOUR(qd_brand)
VELORIN_PALETTE_COLOUR(qd_brand_1)
VELORIN_PALETTE_COLOUR(qd_black)
VELORIN_PALETTE_COLOUR(qd_black_1)
VELORIN_PALETTE_COLOUR(qd_black_2)
VELORIN_PALETTE_COLOUR(qd_black_3)
VELORIN_PALETTE_COLOUR(qd_green)

#undef VELORIN_PALETTE_COLOUR

QColor QD_Color::named(const char* name) {
    // The lock is held through the load, so two threads can't both make one name. The result is a
    // copy because a later insert may move the table's entries.
    static std::mutex mutex;
    static QHash<QByteArray, QColor> made;
    std::lock_guard lock(mutex);
    const QByteArray key(name);
    if (auto it = made.constFind(key); it != made.cend()) return *it;
    return *made.insert(key, load(name));
}

}  // namespace velorin::ui
