// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/codec/PictureDelivery.h"

#include <algorithm>
#include <string>

extern "C" {
#include <libavcodec/avcodec.h>
}

#include "platform/codec/BgraConversion.h"
#include "platform/log/Log.h"

namespace velorin::codec {

void PictureDelivery::emit(CodecStatus status, const media::PixelBufferRef& buffer, media::Time pts,
                           media::Time duration) {
    if (!invalidated_.load() && callback_) callback_(status, buffer, pts, duration);
}

void PictureDelivery::reportFailure(CodecStatus status) {
    emit(status, nullptr, media::Time::invalid(), media::Time::invalid());
}

void PictureDelivery::noteConcealedEarly(int64_t first, int64_t last) {
    if (!concealedEarly_.empty() && concealedEarly_.back().first == first) {
        concealedEarly_.back().second = last;
        return;
    }
    if (concealedEarly_.size() == kMaxConcealedEarly) concealedEarly_.erase(concealedEarly_.begin());
    concealedEarly_.emplace_back(first, last);
}

// Whether the picture that carries `position` had its first slice decoded
// alone before the rest; forgets it.
bool PictureDelivery::takeConcealedEarly(int64_t position) {
    const auto found = std::find_if(concealedEarly_.begin(), concealedEarly_.end(),
                                    [&](const auto& p) { return p.first == position || p.second == position; });
    if (found == concealedEarly_.end()) return false;
    concealedEarly_.erase(found);
    return true;
}

void PictureDelivery::deliver(const AVFrame& picture) {
    const int concealment = takeConcealedEarly(picture.pkt_pos) ? FF_DECODE_ERROR_CONCEALMENT_ACTIVE : 0;
    if ((picture.flags & AV_FRAME_FLAG_CORRUPT) || (picture.decode_error_flags & ~concealment)) {
        log::error("H.264 picture dropped: damaged by corrupt input");
        reportFailure(CodecStatus::badData);
        return;
    }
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
        refusedFormat_ = true;
        reportFailure(converted);
        return;
    }
#if LIBAVUTIL_VERSION_INT >= AV_VERSION_INT(57, 30, 100)
    const int64_t duration = picture.duration;
#else
    const int64_t duration = picture.pkt_duration;
#endif
    emit(CodecStatus::success, buffer, packets_.timeOf(picture.pts),
         duration > 0 ? packets_.timeOf(duration) : media::Time::invalid());
}

}  // namespace velorin::codec
