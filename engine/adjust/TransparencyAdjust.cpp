// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/adjust/TransparencyAdjust.h"

#include <algorithm>
#include <cmath>

#include "platform/dispatch/Queue.h"
#include "platform/imaging/Alpha.h"

namespace velorin {

namespace {
// Rows of one band handed to a helper thread; small frames stay on one thread.
constexpr int kRowsPerBand = 270;
}  // namespace

TransparencyAdjust::TransparencyAdjust(int sequenceID) : IAdjust(sequenceID) {
    adjustMetadata()->setAdjustLabel(1.0f);
}

// May run while a frame is in progress; that frame read its label once at the start and finishes
// with that value.
void TransparencyAdjust::resetSetting() { adjustMetadata()->setAdjustLabel(1.0f); }

void TransparencyAdjust::adjustWithChannel(const ChannelRef& channel, const media::PixelBufferRef& buffer) {
    const std::optional<float> label = adjustMetadata()->floatLabel();
    // NaN has to be caught here, because clamp would hand it through unchanged.
    if (!buffer || !label || std::isnan(*label) || buffer->format() != media::PixelFormat::BGRA)
        return deliver(channel, buffer);
    const float opacity = std::clamp(*label, 0.0f, 1.0f);
    // Tested after clamping, so a label of 1.5 also skips the pixel work.
    if (opacity == 1.0f) return deliver(channel, buffer);
    {
        // The inner block ends the lock before the buffer is delivered.
        media::PixelBufferLock lock(buffer);
        const imaging::Buffer whole = imaging::Buffer::of(*buffer);
        // A frame of 1080 rows gives a band count of 4, one of 200 rows gives 0.
        dispatch::concurrentRows(whole.height, whole.height / kRowsPerBand, [&](int first, int end) {
            imaging::scaleAlpha(whole.region(0, first, whole.width, end - first, 4), opacity);
            return true;
        });
    }
    deliver(channel, buffer);
}

}  // namespace velorin
