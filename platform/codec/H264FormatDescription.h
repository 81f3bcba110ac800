// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Video format descriptions of H.264 streams, made from their parameter sets.
//
// The description's codec is 'avc1', its size the picture size after the SPS
// cropping window, and it carries the parameter sets as an avcC record
// (extension kAvcCExtension, a std::vector<uint8_t>) that a decompression
// session opens its decoder with.

#include <cstdint>
#include <span>

#include "platform/codec/CodecStatus.h"
#include "platform/media/FormatDescription.h"

namespace velorin::codec {

// Width and height of a video format.
struct VideoDimensions {
    int32_t width = 0;
    int32_t height = 0;
    friend bool operator==(VideoDimensions, VideoDimensions) = default;
};

// Streams whose SPS declares more pixels than this on a side are refused.
inline constexpr int64_t kMaxH264Dimension = 4096;
inline constexpr const char* kAvcCExtension = "avcC";

// `parameterSets` holds the SPS first and then the PPS (each a NAL unit from
// its header byte on); `nalUnitHeaderLength` is the size of the length prefix
// of the units that will be decoded (1, 2 or 4). On failure returns nothing
// and sets `status`; an SPS over kMaxH264Dimension is logged and refused
// before anything is allocated for it.
media::FormatDescriptionRef createH264FormatDescription(std::span<const std::span<const uint8_t>> parameterSets,
                                                        int nalUnitHeaderLength, CodecStatus* status = nullptr);

VideoDimensions videoDimensions(const media::FormatDescriptionRef& format);

// Whether two descriptions carry the same parameter sets (both with none count as the same).
bool sameParameterSets(const media::FormatDescriptionRef& a, const media::FormatDescriptionRef& b);

}  // namespace velorin::codec
