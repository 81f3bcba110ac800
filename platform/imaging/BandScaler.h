// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Scaling of a picture that arrives a band of rows at a time, top to bottom
// (as pixels read from a display server do), into a destination of any size,
// with the same bytes as scale(): a box filter for whole-number reductions,
// bilinear otherwise. Each output row is written as soon as the rows it
// samples have come, so no copy of the whole picture is ever needed; of
// earlier bands the scaler keeps only what an output row still needs (two
// rows resampled across for bilinear, the rows of one unfinished box).
//
// One scaler serves picture after picture: what it keeps grows to the
// largest sizes it has seen and is reused, so a steady stream allocates
// nothing.

#include <cstdint>
#include <vector>

#include "platform/imaging/Buffer.h"

namespace velorin::imaging {

class BandScaler {
public:
    // Ready for a source of srcWidth x srcHeight into the rows
    // [firstRow, endRow) of `dst` (all of them when endRow is -1). Four-byte
    // pixels, any channel order.
    Error start(int srcWidth, int srcHeight, const Buffer& dst, int firstRow = 0, int endRow = -1);
    // The source rows [firstRow, firstRow + rows.height), rows.width wide:
    // each band starts where the last one ended (the first at row 0).
    Error feed(const Buffer& rows, int firstRow);
    // Whether every output row asked for is written.
    bool done() const { return started_ && nextRow_ >= endRow_; }

private:
    Error feedBox(const Buffer& rows, int firstRow);
    Error feedBilinear(const Buffer& rows, int firstRow);
    // Source row `sy` (in the band `rows` starting at `firstRow`, or kept
    // from an earlier band) resampled across.
    const uint32_t* resampled(int sy, const Buffer& rows, int firstRow);

    Buffer dst_;
    int srcWidth_ = 0, srcHeight_ = 0;
    int nextRow_ = 0, endRow_ = 0;  // output rows still to write
    int nextSource_ = 0;            // the source row the next band starts at
    bool started_ = false;
    bool box_ = false;
    int ratio_ = 1;  // source rows per output row of the box filter

    // Box: the source rows of the output row under way, copied from the
    // band that ended inside it.
    std::vector<uint8_t> boxRows_;
    int boxRowsHeld_ = 0;

    // Bilinear: per output column and row, the left (upper) source sample
    // and the weight of its right (lower) neighbour; two source rows
    // resampled across, and which rows they are.
    std::vector<int> x0_, right_, fx_, y0_, fy_;
    std::vector<uint32_t> lines_;
    int held_[2] = {-1, -1};
};

}  // namespace velorin::imaging
