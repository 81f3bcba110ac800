// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A 1 x 1 convolution of a channels-last tensor to very few output planes
// (the matte's projection of the decoder's last features), on AVX2 with FMA.
//
// oneDNN pads so few outputs to a block of eight and takes as long as for
// eight; here each pixel's channels are a run of floats, and the products
// of eight pixels for one output are summed across in a few horizontal
// additions. The sums are taken in another order than a direct
// convolution's, so the results differ from it by float rounding only.

#include <vector>

namespace velorin::ml {

class ChannelsLastProjection {
public:
    static constexpr int kMaxOutputs = 4;

    // Whether this processor runs it (AVX2 and FMA, and VELORIN_NO_AVX2 not set).
    static bool available();
    // At least 8 input channels, 1 to 4 outputs.
    static bool suits(int channels, int outputs) { return channels >= 8 && outputs >= 1 && outputs <= kMaxOutputs; }

    // `weights` outputs x channels, `bias` one an output or null; both are copied.
    ChannelsLastProjection(int channels, int outputs, int pixels, const float* weights, const float* bias);

    int pixels() const { return pixels_; }

    // Pixels [first, last) of every output plane (NCHW) from the whole
    // channels-last input.
    void compute(const float* source, float* destination, int first, int last) const;

private:
    int channels_, outputs_, pixels_;
    std::vector<float> weights_;  // outputs x channels rounded up to 8, zeros beyond
    std::vector<float> bias_;
};

}  // namespace velorin::ml
