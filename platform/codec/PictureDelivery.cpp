// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/codec/PictureDelivery.h"

#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "platform/codec/BgraConversion.h"
#include "platform/log/Log.h"

namespace velorin::codec {

// Turns decoded pictures into BGRA pixel buffers and passes them, or the reason there is none, to
// the session's callback. Each path through `deliver` ends in one `emit`, directly or by way of
// `reportFailure`, so a dropped picture is still reported. `emit` stays silent once the session is
// invalidated or when no callback is set.
void PictureDelivery::emit(CodecStatus status, const media::PixelBufferRef& buffer, media::Time pts,
                           media::Time duration) {
    if (!invalidated_.load() && callback_) callback_(status, buffer, pts, duration);
}

void PictureDelivery::reportFailure(CodecStatus status) {
    emit(status, nullptr, media::Time::invalid(), media::Time::invalid());
}

void PictureDelivery::deliver(const AVFrame& picture) {
    // Either mark is enough to drop the picture, and this comes before a pool buffer is spent on
    // it.
    if ((picture.flags & AV_FRAME_FLAG_CORRUPT) || picture.decode_error_flags) {
        log::error("H.264 picture dropped: damaged by corrupt input");
        reportFailure(CodecStatus::badData);
        return;
    }
    // The pool's buffers have one fixed size, so a picture of another size has no matching
    // destination.
    if (picture.width != pool_->layout().width || picture.height != pool_->layout().height) {
        log::error("H.264 picture dropped: " + std::to_string(picture.width) + "x" + std::to_string(picture.height) +
                   " does not match the session's size");
        reportFailure(CodecStatus::unsupportedDataFormat);
        return;
    }
    media::Status poolStatus = media::Status::success;
    media::PixelBufferRef buffer = pool_->createPixelBuffer(0, &poolStatus);
    if (!buffer) {
        log::error("H.264 picture dropped: no pixel buffer (" + std::to_string(media::code(poolStatus)) + ")");
        reportFailure(CodecStatus::allocationFailed);
        return;
    }
    const CodecStatus converted = convertToBGRA(picture, *buffer, narrowed_);
    if (converted != CodecStatus::success) {
        // Every picture of the stream would say it again.
        if (!refusedFormat_)
            log::error("H.264 pictures dropped: cannot convert pixel format " + std::to_string(picture.format));
        // Silences only the log; the callback still gets the failure for each picture.
        refusedFormat_ = true;
        reportFailure(converted);
        return;
    }
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(57, 30, 100)
    const int64_t duration = picture.duration;
#else
    const int64_t duration = picture.pkt_duration;
#endif
    // A duration of 0 counts as unknown and is passed on as an invalid time, not as a zero length.
    emit(CodecStatus::success, buffer, packets_.timeOf(picture.pts),
         duration > 0 ? packets_.timeOf(duration) : media::Time::invalid());
}

}  // namespace velorin::codec
