// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Reads an area of the screen (the root window) through one reused
// shared-memory image, or band by band into a buffer of the caller's.

#include <memory>
#include <optional>

#include "platform/screen/Geometry.h"
#include "platform/screen/ImageView.h"
#include "platform/screen/XConnection.h"

namespace velorin::screen {

class ImageGrabber;

class DisplayGrabber {
public:
    explicit DisplayGrabber(XConnectionRef connection);
    ~DisplayGrabber();
    DisplayGrabber(const DisplayGrabber&) = delete;
    DisplayGrabber& operator=(const DisplayGrabber&) = delete;

    // Nothing when `area` is not wholly on the screen.
    std::optional<ImageView> grab(const Rect& area);
    // The same pixels band by band (see ImageGrabber), each band to `sink`;
    // false when the area is not wholly on the screen or a band cannot be read.
    bool grabBands(const Rect& area, const BandSink& sink);
    // The same into a BGRA buffer of the area's size, alpha 255; false also
    // when the buffer's size or format differs.
    bool grabInto(const Rect& area, media::PixelBuffer& buffer);

private:
    std::unique_ptr<ImageGrabber> grabber_;
};

}  // namespace velorin::screen
