// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the flip and rotation stages share: sending a changed setting to a
// phone that turns its own picture, and writing a transformed picture into a
// pooled buffer.

#include <functional>

#include "engine/adjust/FramePool.h"
#include "engine/adjust/IAdjust.h"
#include "platform/imaging/Buffer.h"

namespace velorin {

class GeometryAdjust : public IAdjust {
public:
    using IAdjust::IAdjust;
    // The transformed picture goes into a buffer of the stage's own.
    bool changesItsInput() const override { return false; }

protected:
    // For a frame the stage does not change itself. When the setting changed
    // and the channel names its device, the setting goes to that phone once
    // (valueChanged is cleared) and the frame ends here: nothing is delivered.
    // Otherwise the frame passes on unchanged.
    void sendToPhoneStep(const ChannelRef& channel, const media::PixelBufferRef& buffer);

    // Delivers `transform` of the BGRA input written into a new buffer of
    // width x height, or the input itself when the input is not BGRA, no
    // buffer can be had or the transform reports an error.
    using Transform = std::function<imaging::Error(const imaging::Buffer& src, const imaging::Buffer& dst)>;
    void deliverTransformed(const ChannelRef& channel, const media::PixelBufferRef& buffer, int width, int height,
                            const Transform& transform);

private:
    FramePool pool_;
};

}  // namespace velorin
