// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The packets of a decompression session: each holds its own copy of a
// sample, in memory of spent packets where there is some, with the sample's
// times in the timescale of the first timed sample. Safe from any thread.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <span>
#include <vector>

#include "platform/media/Time.h"

struct AVPacket;

namespace velorin::codec {

class PacketPool {
public:
    PacketPool() = default;
    ~PacketPool();
    PacketPool(const PacketPool&) = delete;
    PacketPool& operator=(const PacketPool&) = delete;

    // A packet holding a copy of the `size` bytes of `parts`, one after the
    // other, padded as the decoder wants; nothing when memory ran out.
    AVPacket* make(std::span<const std::span<const uint8_t>> parts, std::size_t size,
                   const media::SampleTimingInfo& timing);
    // Takes back a spent packet (its memory kept for the next, when no one
    // else holds it).
    void recycle(AVPacket* packet);
    // A packet time as a media time; invalid before any timed sample.
    media::Time timeOf(int64_t value) const;

private:
    static constexpr std::size_t kSpare = 8;
    std::mutex mutex_;
    std::vector<AVPacket*> spare_;
    std::atomic<int32_t> timescale_{0};  // of the first timed sample
};

}  // namespace velorin::codec
