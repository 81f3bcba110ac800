// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The application's fonts, as fontconfig patterns. The design names the
// Helvetica Neue family; here it maps to DejaVu Sans (fonts-dejavu-core):
//   HelveticaNeue-Bold   -> "DejaVu Sans:style=Bold"
//   HelveticaNeue-Medium -> "DejaVu Sans:style=Book"  (DejaVu has no medium weight)
//   HelveticaNeue        -> "DejaVu Sans:style=Book"
//   HelveticaNeue-Light  -> "DejaVu Sans:style=ExtraLight" (fonts-dejavu-extra)

#include <string>

namespace velorin::FontHalvo {

struct Font {
    std::string pattern;  // fontconfig pattern, e.g. "DejaVu Sans:style=Bold"
    double size = 0;      // points

    // The pattern with its size: "DejaVu Sans:style=Bold:size=14".
    std::string fontconfigName() const;
};

std::string RA_BoldtName();
std::string RA_MediumtName();
std::string RA_RegularName();
std::string RA_ThinName();

Font RA_BoldFontWithSize(double size);
Font RA_MediumFontWithSize(double size);
// The regular font below size 18, the light (thin) one from 18 on.
Font RA_RegularFontWithSize(double size);

}  // namespace velorin::FontHalvo
