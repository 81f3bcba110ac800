// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Decoded YUV pictures to BGRA with the BT.709 matrix by our exact
// conversion: 4:2:0 (what phones send), 4:2:2 and 4:4:4.

#include "platform/codec/CodecStatus.h"
#include "platform/media/PixelBuffer.h"

struct AVFrame;

namespace velorin::codec {

// Converts a planar 8-bit 4:2:0, 4:2:2 or 4:4:4 picture into `destination`
// (BGRA, the picture's size). Video range unless the picture says full range.
CodecStatus convertToBGRA(const AVFrame& frame, media::PixelBuffer& destination);

}  // namespace velorin::codec
