// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Localized texts and image assets of the bundle, for the views.
//
// Texts come from strings/en.json (a missing key shows the key itself).
// Image assets are files under images/ named without extension: an SVG is
// rendered at the requested size times the device pixel ratio, a bitmap is
// scaled to it. A tinted asset is the asset's alpha recoloured with one colour
// (a mask). Rendered pictures are cached per name, size, ratio and tint, so a
// repaint never renders the same picture twice. Everything here runs on the
// GUI thread.
//
// Names are passed literally at each call (a test walks ui/ for them); names
// composed at run time are listed in one table (ComposedAssetNames below).

#include <QColor>
#include <QPixmap>
#include <QSize>
#include <QString>
#include <QStringList>

#include <string_view>
#include <vector>

namespace velorin::ui {

class Resources {
public:
    // The localized text of `key`.
    static QString text(std::string_view key);
    // The localized text of `key` with each "%@" replaced in order by the
    // arguments, which are never read as a format.
    static QString format(std::string_view key, const QStringList& arguments);

    // Path of the asset file (SVG first, then PNG, JPEG), empty when the
    // bundle has none.
    static QString assetPath(std::string_view name);
    static bool hasAsset(std::string_view name) { return !assetPath(name).isEmpty(); }

    // The asset at `size` device-independent pixels (its own size when
    // empty), rendered for `devicePixelRatio` (the primary screen's when 0).
    // A missing asset gives a null pixmap and one log line.
    static QPixmap asset(std::string_view name, QSize size = {}, qreal devicePixelRatio = 0);
    // The asset's alpha filled with `tint`.
    static QPixmap tinted(std::string_view name, const QColor& tint, QSize size = {}, qreal devicePixelRatio = 0);

    // How many pictures were rendered since the start (the cache's misses).
    static int renderCount();
    // Forgets every rendered picture and the string table (tests).
    static void clearCache();
};

// Asset and text names that views compose at run time (a prefix plus a state
// or a number). The name check reads this table beside the literal names.
const std::vector<std::string>& composedResourceNames();

}  // namespace velorin::ui
