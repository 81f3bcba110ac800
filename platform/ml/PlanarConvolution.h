// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A convolution of very few channels (a picture's channel mean, the box
// filters of a one-channel matte) computed straight on NCHW planes.
//
// oneDNN would pad each pixel's one to four channels to a block of sixteen
// and move the planes into and out of that layout, several times the work of
// the arithmetic itself. Here every output row is a sum of shifted input
// rows, each weighted by one coefficient, which the compiler vectorises.

#include <vector>

namespace velorin::ml {

struct PlanarConvolutionShape {
    int channels = 0, outputs = 0;
    int height = 0, width = 0;
    int outHeight = 0, outWidth = 0;
    int kernelHeight = 1, kernelWidth = 1;
    int dilationHeight = 1, dilationWidth = 1;
    int padTop = 0, padLeft = 0;
};

class PlanarConvolution {
public:
    // Input and output channels at most this many (and one group, stride 1).
    static constexpr int kMaxChannels = 4;
    static bool suits(int channels, int outputs, int groups, int strideHeight, int strideWidth) {
        return groups == 1 && strideHeight == 1 && strideWidth == 1 && channels >= 1 && outputs >= 1 &&
               channels <= kMaxChannels && outputs <= kMaxChannels;
    }

    // `weights` OIHW, `bias` one a channel or null; both are copied.
    PlanarConvolution(const PlanarConvolutionShape& shape, const float* weights, const float* bias);

    const PlanarConvolutionShape& shape() const { return shape_; }

    // Output rows [first, last) of every output plane, from the whole input.
    void compute(const float* source, float* destination, int first, int last) const;

private:
    // Output row y of plane o with every tap summed in one pass; false
    // (nothing written) when the row has too many taps or its input columns
    // leave no column every tap reaches.
    bool sumRow(const float* source, float* out, int o, int y) const;

    PlanarConvolutionShape shape_;
    std::vector<float> weights_;
    std::vector<float> bias_;
};

}  // namespace velorin::ml
