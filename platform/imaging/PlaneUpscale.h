// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Bilinear enlargement of a one-byte plane (a matte) written straight into
// one channel of 4-byte pixels, row by row, so that bands of rows can run on
// several threads and the enlarged plane is never stored.
//
// The bytes are those of libyuv::ScalePlane with kFilterBilinear for an
// enlargement: corners aligned, source positions stepping by
// ((from << 16) - 0x10001) / (to - 1) in 16.16 fixed point, each source row
// resampled across with 7-bit weights (rounded) and two such rows blended
// down with 8-bit weights (rounded).

#include "platform/imaging/Buffer.h"

namespace velorin::imaging {

// Whether the enlargement below gives libyuv's bytes for these sizes: both
// sides grow, from at least 2 pixels, and not both to twice their size (or
// twice less one), which libyuv filters its own way.
bool planeUpscaleApplies(int fromWidth, int fromHeight, int toWidth, int toHeight);

// Rows [firstRow, endRow) of dst = src with channel `channel` (0 to 3) taken
// from `plane` enlarged to src's size. src and dst have the same size and dst
// overlaps neither input. Sizes planeUpscaleApplies refuses, a channel or a
// band outside the picture: invalidParameter. Uses scratch memory kept by the
// calling thread between calls.
Error copyPixelsWithUpscaledPlaneInChannel(const Buffer& src, const Buffer& plane, const Buffer& dst, int channel,
                                           int firstRow, int endRow);

// The same enlargement a row at a time, for a caller that makes the rows of
// its own picture in turn (a band of them on one thread) and wants each
// with the plane in a channel on the way. Made on the thread that uses it,
// whose scratch memory it takes, one at a time (copyPixelsWithUpscaledPlane-
// InChannel takes the same).
class PlaneUpscale {
public:
    // `plane` enlarged to width x height. Sizes planeUpscaleApplies refuses
    // leave error() invalidParameter, and insertRow must not be called.
    PlaneUpscale(const Buffer& plane, int width, int height);
    PlaneUpscale(const PlaneUpscale&) = delete;
    PlaneUpscale& operator=(const PlaneUpscale&) = delete;
    Error error() const { return error_; }

    // out = the `width` 4-byte pixels of src with channel `channel` (0 to 3)
    // taken from row y (0 to height - 1) of the enlarged plane; out and src
    // do not overlap.
    void insertRow(int y, const uint8_t* src, uint8_t* out, int channel);

    struct Scratch;

private:
    // Source row `sourceRow` resampled across, from the two kept.
    const uint8_t* across(int sourceRow);

    const Buffer plane_;
    const int width_;
    int32_t dy_ = 0;
    Error error_ = Error::none;
    Scratch* scratch_ = nullptr;
    int held_[2] = {-1, -1};
};

}  // namespace velorin::imaging
