// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The chroma key's setting: the keyed hue range as fractions of the hue
// circle. The range is written on the main thread while frames read it on the
// chain's worker, so both ends are atomics; a frame may see an old lower end
// with a new upper end, never a torn value.

#include <atomic>
#include <memory>
#include <mutex>

#include "platform/media/PixelBuffer.h"

namespace velorin {

class ChromaKeyLabel {
public:
    std::atomic<double> fromHue{0.3};
    std::atomic<double> toHue{0.4};

    // A background picture for the keyed frame. Nothing sets it today and the
    // key never reads it; kept so the setting has room for it.
    media::PixelBufferRef buffer() const {
        std::lock_guard lock(mutex_);
        return buffer_;
    }
    void setBuffer(media::PixelBufferRef buffer) {
        std::lock_guard lock(mutex_);
        buffer_ = std::move(buffer);
    }

private:
    mutable std::mutex mutex_;
    media::PixelBufferRef buffer_;
};

}  // namespace velorin
