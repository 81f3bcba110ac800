// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Draws the placeholder picture into a BGRA pixel buffer: opaque black with
// one line of white text, centred across the width, whose line box starts
// `textOffset` rows above the vertical middle. Fonts and layout are made once.

#include <string>

#include "platform/media/PixelBuffer.h"

typedef struct _PangoContext PangoContext;
typedef struct _PangoLayout PangoLayout;

namespace velorin {

class PlaceholderPainter {
public:
    // `fontPixels`: the text size in pixels (one point is one pixel here).
    PlaceholderPainter(double fontPixels, int textOffset);
    ~PlaceholderPainter();
    PlaceholderPainter(const PlaceholderPainter&) = delete;
    PlaceholderPainter& operator=(const PlaceholderPainter&) = delete;

    // False (the buffer untouched) when no drawing context can be made on it.
    bool paint(media::PixelBuffer& buffer, const std::string& text);

    // The top row of the text's line box for a frame of `height` rows.
    int textTop(int height) const;

private:
    int textOffset_;
    PangoContext* context_ = nullptr;
    PangoLayout* layout_ = nullptr;
};

}  // namespace velorin
