// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The samples of a decoded picture's last macroblocks, as I_PCM blocks
// carry them.

#include <span>

extern "C" {
#include <libavutil/frame.h>
}

#include "platform/codec/H264ClosingSlice.h"
#include "platform/codec/H264SequenceParameterSet.h"

namespace velorin::codec {

// Reads the last macroblocks of `picture` (a decoder's buffer of the coded
// size, in the planar layout and depths `sps` gives), one for each of
// `out`: the last frame macroblock, or, with two, the last pair of them
// (upper, then lower). False, with mid-range samples in `out`, when the
// buffer is not such a picture.
bool readLastMacroblocks(const AVFrame& picture, const H264SequenceParameterSet& sps,
                         std::span<H264ClosingSlice::Macroblock> out);

}  // namespace velorin::codec
