// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/screen/DisplayGrabber.h"

#include "platform/screen/ImageGrabber.h"

namespace velorin::screen {

// Passes screen reads on to one ImageGrabber, whose images are thus reused between calls.
DisplayGrabber::DisplayGrabber(XConnectionRef connection)
    : grabber_(std::make_unique<ImageGrabber>(std::move(connection))) {}

// Defined here because the header only forward-declares ImageGrabber, and unique_ptr needs the
// full type to delete it.
DisplayGrabber::~DisplayGrabber() = default;

std::optional<ImageView> DisplayGrabber::grab(const Rect& area) { return grabber_->grabRoot(area); }

bool DisplayGrabber::grabBands(const Rect& area, const BandSink& sink) { return grabber_->grabRootBands(area, sink); }

bool DisplayGrabber::grabInto(const Rect& area, media::PixelBuffer& buffer) {
    if (buffer.format() != media::PixelFormat::BGRA || buffer.width() != area.width || buffer.height() != area.height)
        return false;
    // A failure part way comes after earlier bands have already gone to the buffer.
    return grabBands(area, [&](const ImageView& band, int firstRow) { return copyBandToBuffer(band, firstRow, buffer); });
}

}  // namespace velorin::screen
