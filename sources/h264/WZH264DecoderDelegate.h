// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
#include "platform/codec/H264FormatDescription.h"

namespace velorin {

// Told by a WZH264Decoder before it starts delivering pictures of a new size.
class WZH264DecoderDelegate {
public:
    virtual ~WZH264DecoderDelegate() = default;
    virtual void h264DecoderDimensionsChanged(codec::VideoDimensions /*dimensions*/) {}
};

}  // namespace velorin
