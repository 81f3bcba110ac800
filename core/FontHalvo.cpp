// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/FontHalvo.h"

#include <cstdio>

namespace velorin::FontHalvo {

// Fonts are plain pattern and size pairs, joined into one fontconfig string only here. "%g" drops
// needless zeros, so 14.0 gives ":size=14" while 13.5 stays ":size=13.5".
std::string Font::fontconfigName() const {
    char number[32];
    std::snprintf(number, sizeof number, "%g", size);
    return pattern + ":size=" + number;
}

std::string RA_BoldtName() { return "DejaVu Sans:style=Bold"; }
std::string RA_MediumtName() { return "DejaVu Sans:style=Book"; }
std::string RA_RegularName() { return "DejaVu Sans:style=Book"; }
std::string RA_ThinName() { return "DejaVu Sans:style=ExtraLight"; }

Font RA_BoldFontWithSize(double size) { return {RA_BoldtName(), size}; }
Font RA_MediumFontWithSize(double size) { return {RA_MediumtName(), size}; }
// The size picks the weight: 17.5 still gets Book, 18 gets ExtraLight.
Font RA_RegularFontWithSize(double size) { return {size < 18 ? RA_RegularName() : RA_ThinName(), size}; }

}  // namespace velorin::FontHalvo
