// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Decoded YUV pictures to BGRA with the BT.709 matrix by our exact
// conversion: 4:2:0 (what phones send), 4:2:2 and 4:4:4, of 8 bits a sample
// or more (9 to 16, as High 10 and the other high profiles give); and
// pictures coded as RGB (planes of G, B and R), whose samples are taken as
// they are.

#include <cstdint>
#include <vector>

#include "platform/codec/CodecStatus.h"
#include "platform/media/PixelBuffer.h"

struct AVFrame;

namespace velorin::codec {

// Converts a planar 4:2:0, 4:2:2 or 4:4:4 picture into `destination` (BGRA,
// the picture's size). Video range unless the picture says full range; an
// RGB picture's samples go as they are (deeper ones rounded to 8 bits).
// Deeper samples are first rounded to 8 bits (the levels of the 8-bit
// range, 16 to 235 for luma in video range) in `scratch`, whose memory is
// kept for the next picture.
CodecStatus convertToBGRA(const AVFrame& frame, media::PixelBuffer& destination, std::vector<uint8_t>& scratch);
// The same with scratch memory of its own.
CodecStatus convertToBGRA(const AVFrame& frame, media::PixelBuffer& destination);

}  // namespace velorin::codec
