// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The samples of a decoded picture's last macroblock, as an I_PCM block
// carries them.

extern "C" {
#include <libavutil/frame.h>
}

#include "platform/codec/H264ClosingSlice.h"
#include "platform/codec/H264SequenceParameterSet.h"

namespace velorin::codec {

// Reads the last macroblock of `picture` (a decoder's buffer of the coded
// size, in the planar layout and depths `sps` gives). False, with mid-range
// samples in `out`, when the buffer is not such a picture.
bool readLastMacroblock(const AVFrame& picture, const H264SequenceParameterSet& sps,
                        H264ClosingSlice::Macroblock& out);

}  // namespace velorin::codec
