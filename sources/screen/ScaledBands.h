// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A grab read band by band (see screen::ImageGrabber) and scaled on its way
// into a BGRA buffer of another size, which is made opaque once every row is
// in (X leaves the fourth byte of a depth-24 pixel 0). One serves grab after
// grab: once the sizes repeat it allocates nothing.

#include "platform/imaging/BandScaler.h"
#include "platform/media/PixelBuffer.h"
#include "platform/screen/ImageView.h"

namespace velorin {

class ScaledBands {
public:
    // Ready for a grab of width x height into `buffer`; false when the
    // buffer is not BGRA or the sizes are not ones to scale.
    bool start(int width, int height, media::PixelBuffer& buffer);
    // One band of the grab, as a screen::BandSink takes it.
    bool feed(const screen::ImageView& band, int firstRow);
    // After the grab: whether every row of the buffer is written (and the
    // buffer then opaque).
    bool finish();

private:
    imaging::BandScaler scaler_;
    media::PixelBuffer* buffer_ = nullptr;  // from start() to finish()
};

}  // namespace velorin
