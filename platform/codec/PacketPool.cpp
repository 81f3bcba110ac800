// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/codec/PacketPool.h"

#include <cstring>

extern "C" {
#include <libavcodec/avcodec.h>
}

namespace velorin::codec {

// Builds padded decoder packets from sample bytes and keeps up to kSpare spent ones for reuse.
// `make` hands a packet to the caller, and `recycle` takes ownership back, storing or freeing it.
// The mutex guards the spare list and the one-time choice of timescale, which `timeOf` reads
// atomically to turn packet times back into media times.
PacketPool::~PacketPool() {
    for (AVPacket* p : spare_) av_packet_free(&p);
}

AVPacket* PacketPool::make(std::span<const std::span<const uint8_t>> parts, std::size_t size,
                           const media::SampleTimingInfo& timing) {
    AVPacket* packet = nullptr;
    {
        std::lock_guard lock(mutex_);
        if (!spare_.empty()) {
            packet = spare_.back();
            spare_.pop_back();
        }
        if (timing.presentationTimeStamp.isValid() && timescale_.load() == 0)
            timescale_.store(timing.presentationTimeStamp.timescale);
    }
    if (!packet && !(packet = av_packet_alloc())) return nullptr;
    // `size` must equal the combined length of `parts`, since it alone decides how much room the
    // copy gets.
    const std::size_t needed = size + AV_INPUT_BUFFER_PADDING_SIZE;
    if (!packet->buf || static_cast<std::size_t>(packet->buf->size) < needed) {
        av_buffer_unref(&packet->buf);
        packet->buf = av_buffer_alloc(needed);
        if (!packet->buf) {
            av_packet_free(&packet);
            return nullptr;
        }
    }
    packet->data = packet->buf->data;
    packet->size = static_cast<int>(size);
    std::size_t at = 0;
    for (const auto& part : parts) {
        // An empty span may have a null pointer, which memcpy must not be given.
        if (part.empty()) continue;
        std::memcpy(packet->data + at, part.data(), part.size());
        at += part.size();
    }
    std::memset(packet->data + size, 0, AV_INPUT_BUFFER_PADDING_SIZE);
    // A reused packet still carries the values of its last use, so these are reset.
    packet->flags = 0;
    packet->pts = AV_NOPTS_VALUE;
    packet->dts = AV_NOPTS_VALUE;
    packet->duration = 0;
    packet->pos = -1;
    const int32_t scale = timescale_.load();
    if (scale > 0 && timing.presentationTimeStamp.isValid())
        packet->pts = timing.presentationTimeStamp.convertScale(scale).value;
    if (scale > 0 && timing.duration.isValid()) packet->duration = timing.duration.convertScale(scale).value;
    return packet;
}

void PacketPool::recycle(AVPacket* packet) {
    // Writable means no one else holds a reference; a buffer still shared must not be overwritten
    // by a later `make`.
    if (packet->buf && av_buffer_is_writable(packet->buf)) {
        std::lock_guard lock(mutex_);
        if (spare_.size() < kSpare) {
            spare_.push_back(packet);
            return;
        }
    }
    av_packet_free(&packet);
}

media::Time PacketPool::timeOf(int64_t value) const {
    const int32_t scale = timescale_.load();
    if (value == AV_NOPTS_VALUE || scale <= 0) return media::Time::invalid();
    return media::Time::make(value, scale);
}

}  // namespace velorin::codec
