// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// libavcodec's own decode of a phone stream given one whole picture a
// packet, the reference a decoder that takes slices as they come is held
// to: the units of each picture (its slices and the units before them) go
// in one packet, as a demuxer hands them over, so a damaged slice costs
// what libavcodec's concealment makes of it and no more. Decoded on one
// thread with no reordering delay, as the phone decoder's session does;
// each picture in BGRA by the phone decoder's own conversion.

#include <cstddef>
#include <cstdint>
#include <vector>

#include "tests/support/H264StreamMaker.h"

namespace velorin::testing {

struct WholePicture {
    std::vector<uint8_t> bgra;  // packed rows
    bool damaged = false;       // libavcodec marked it: concealed or corrupt
};

// The place of the last slice of each picture of `units` (whose first
// slices have first_mb_in_slice 0 and readable headers: a clean stream, or
// the clean stream a damaged one was made from).
std::vector<std::size_t> pictureEnds(const std::vector<Unit>& units);

// Every picture libavcodec gives out, in the order it gives them, for
// `units` grouped into pictures at `ends` (see pictureEnds); empty when a
// picture could not be converted.
std::vector<WholePicture> wholePictures(const std::vector<Unit>& units, const std::vector<std::size_t>& ends);

}  // namespace velorin::testing
