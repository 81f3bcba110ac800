// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Scaling of a picture that arrives a band of rows at a time, top to bottom
// (as pixels read from a display server do), into a destination of any size,
// with the same bytes as scale(): a picture made smaller on either axis has
// the area each output pixel covers averaged (source pixels weighed by how
// much of them it covers; an axis that grows meanwhile is bilinear, and an
// exact halving of both is libyuv's 2 x 2 box), one that grows is bilinear,
// and one of the same size is copied. Each output row is written as soon as
// the rows it samples have come, so no copy of the whole picture is ever
// needed; of earlier bands the scaler keeps only what an output row still
// needs (two rows resampled across for bilinear, the source rows of one
// unfinished box or area).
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
    // One axis of the area filter: per output sample, its first source
    // sample, how many it takes and where their weights start; the weights of
    // a sample add up to a fixed total. (Public for the source's helpers.)
    struct Taps {
        std::vector<int> first, count, offset, weights;
        int most = 0;  // the most samples one output sample takes
    };
    // The filter across as the vector loops take it (see the source).
    struct Across {
        int pairs = 0;
        bool fits = false;
        std::vector<int> first;
        std::vector<int32_t> words;
    };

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
    Error feedArea(const Buffer& rows, int firstRow);
    // Source row `sy` (in the band `rows` starting at `firstRow`, or kept
    // from an earlier band) resampled across.
    const uint32_t* resampled(int sy, const Buffer& rows, int firstRow);

    Buffer dst_;
    int srcWidth_ = 0, srcHeight_ = 0;
    int nextRow_ = 0, endRow_ = 0;  // output rows still to write
    int nextSource_ = 0;            // the source row the next band starts at
    bool started_ = false;
    bool box_ = false;
    bool area_ = false;
    int ratio_ = 1;  // source rows per output row of the box filter (1 or 2)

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

    // Area: the filters across and down (for the sizes they were made for),
    // one output row's column sums, and source rows kept from earlier bands
    // (row sy in slot sy % down_.most) with which row each slot holds.
    Taps across_, down_;
    Across acrossLaid_;
    int areaSizes_[4] = {0, 0, 0, 0};
    std::vector<uint32_t> sums_;
    std::vector<int16_t> narrowed_;
    std::vector<uint8_t> keptRows_;
    std::vector<int> keptRow_;
};

}  // namespace velorin::imaging
