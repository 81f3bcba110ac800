// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ml/GuidedMatte.h"

#include "platform/ml/TensorRows.h"

namespace velorin::ml {

// Turns two small coefficient planes and a picture into a matte, row by row. The constructor works
// out once, for each matte column and row, which coefficients to blend. compute then enlarges the
// coefficient rows it needs across into the band, blends a pair of them down while applying them
// to the picture row, and writes the result as bytes. It changes nothing in the object itself, so
// several bands can share one object.
GuidedMatte::GuidedMatte(int width, int height, int coefficientWidth, int coefficientHeight)
    : width_(width),
      height_(height),
      coefficientWidth_(coefficientWidth),
      coefficientHeight_(coefficientHeight),
      columns_(LinearTaps::make(coefficientWidth, width)),
      rows_(LinearTaps::make(coefficientHeight, height)) {}

void GuidedMatte::compute(const float* scale, const float* offset, const uint8_t* bgra, std::size_t bgraStride,
                          uint8_t* matte, std::size_t matteStride, int first, int last, BandRows& band) const {
    const std::size_t width = static_cast<std::size_t>(width_);
    for (auto* row : {&band.scale[0], &band.scale[1], &band.offset[0], &band.offset[1], &band.values})
        if (row->size() != width) row->assign(width, 0.0f);
    // Which coefficient row each slot holds (a row r sits in slot r % 2).
    int held[2] = {-1, -1};
    // Two slots are enough because a matte row reads coefficient row r and at most r + 1, which
    // differ in parity. Moving from rows 3 and 4 to rows 4 and 5 keeps 4 in slot 0 and overwrites
    // 3 in slot 1.
    auto enlarged = [&](int r) {
        const int slot = r & 1;
        if (held[slot] != r) {
            const float* s = scale + static_cast<std::size_t>(r) * coefficientWidth_;
            const float* o = offset + static_cast<std::size_t>(r) * coefficientWidth_;
            enlargedRow(s, coefficientWidth_, columns_, band.scale[slot].data(), width_);
            enlargedRow(o, coefficientWidth_, columns_, band.offset[slot].data(), width_);
            held[slot] = r;
        }
        return slot;
    };
    for (int y = first; y < last; ++y) {
        const std::size_t i = static_cast<std::size_t>(y);
        const int top = enlarged(rows_.first[i]);
        const int bottom = enlarged(rows_.second[i]);
        guidedMatteRow(bgra + i * bgraStride, band.scale[top].data(), band.scale[bottom].data(),
                       band.offset[top].data(), band.offset[bottom].data(), rows_.weight[i], band.values.data(),
                       width_);
        unitRowToBytes(band.values.data(), matte + i * matteStride, width_);
    }
}

}  // namespace velorin::ml
