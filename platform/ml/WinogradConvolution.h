// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A dense 3 x 3 convolution of stride 1 by Winograd's minimal filtering
// F(4x4, 3x3), on AVX2 with FMA.
//
// Each 4 x 4 block of output pixels ("tile") is made from the 6 x 6 input
// pixels around it: the input is transformed into 36 values a channel, the
// 36 values of each output channel are 36 small matrix products over the
// input channels with the likewise transformed weights, and the output
// transform turns them back into the tile's 16 pixels. That is 36 products a
// tile and channel pair instead of a direct convolution's 144; the
// transforms are additions and a few small multiples. The decoder's
// convolutions at the larger sizes spend most of the model's time, which
// this cuts by more than half.
//
// The input is read channels-last (the concatenations before these
// convolutions write it so); the output is written channels-last or NCHW.
// Bias and a per-element activation are applied before the pixels are
// stored. The weights' transform is computed once, in double precision;
// the results differ from a direct convolution's by float rounding only
// (some 1e-6 of the sum of the products' magnitudes).

#include <cstddef>
#include <functional>
#include <vector>

#include "platform/ml/VectorActivation.h"

namespace velorin::ml {

struct WinogradShape {
    int channels = 0, outputs = 0;
    int height = 0, width = 0;        // input
    int outHeight = 0, outWidth = 0;  // output
    int padTop = 0, padLeft = 0;      // zeros around the input
};

class WinogradConvolution {
public:
    // Output tiles of a side.
    static constexpr int kTile = 4;

    // Whether this processor runs it (AVX2 and FMA, and VELORIN_NO_AVX2 not set).
    static bool available();
    // Whether a convolution of these parameters is one it computes: a 3 x 3
    // kernel, stride and dilation 1, one group, and at least 16 input and
    // output channels (with fewer, the transforms outweigh the products
    // they save).
    static bool suits(int channels, int outputs, int groups, int kernelHeight, int kernelWidth, int strideHeight,
                      int strideWidth, int dilationHeight, int dilationWidth);

    // `weights` OIHW (O = outputs, I = channels, 3 x 3), `bias` one a channel or null.
    WinogradConvolution(const WinogradShape& shape, const float* weights, const float* bias);
    ~WinogradConvolution();
    WinogradConvolution(const WinogradConvolution&) = delete;
    WinogradConvolution& operator=(const WinogradConvolution&) = delete;

    void setActivation(const VectorActivation& activation) { activation_ = activation; }

    // The tiles, row by row, and the groups of eight outputs: the units
    // threads share the work out by.
    int tiles() const { return tileRows_ * tileColumns_; }
    int outputGroups() const { return paddedOutputs_ / 8; }
    // The bytes of the transformed weights, which every share reads whole
    // when the shares are tiles.
    std::size_t weightBytes() const { return weights_.size() * sizeof(float); }
    // Output groups [firstGroup, lastGroup) of the pixels of tiles
    // [first, last), from the whole input (channels-last) into the whole
    // output (channels-last or NCHW). Each calling thread keeps its working
    // memory (a block's transformed tiles, at most some 1.5 MB) for the
    // next call.
    void compute(const float* source, float* destination, bool channelsLastOutput, int first, int last,
                 int firstGroup, int lastGroup) const;
    // Writes input row y (channels-last, all of its pixels) into `row`.
    using RowMaker = std::function<void(int y, float* row)>;
    // All outputs of the tiles of tile rows [firstTileRow, lastTileRow),
    // from input rows `make` makes, each once, as they are first needed
    // (a thread's working memory then holds six of them).
    void computeFromRows(const RowMaker& make, float* destination, bool channelsLastOutput, int firstTileRow,
                         int lastTileRow) const;
    int tileRows() const { return tileRows_; }

private:
    // A calling thread's working memory, with `rowFloats` for input rows.
    struct Working {
        float *input, *product, *ring, *rows;
    };
    Working working(std::size_t rowFloats) const;
    // Outputs [from, to) of tiles [begin, end); `rowsOf(tileRow, rows)`
    // gives the six input rows of a tile row (null: outside the input).
    // (A template, so that the callers' lambdas are no std::function made
    // on the heap for every block.)
    template <class RowsOf>
    void computeBlock(const Working& w, const RowsOf& rowsOf, int begin, int end, int from, int to,
                      float* destination, bool channelsLastOutput) const;
    void transformInput(const float* const rows[], int firstTile, int tiles, float* v, float* ring) const;
    // Outputs [from, to) (multiples of eight) of each.
    void multiply(const float* v, float* m, int tiles, int from, int to) const;
    void transformOutput(const float* m, int tileRow, int firstTile, int tiles, int from, int to,
                         float* destination, bool channelsLast) const;
    // Where the transformed weight of a point, input channel and output is.
    std::size_t weightIndex(int point, int channel, int output) const;

    WinogradShape shape_;
    VectorActivation activation_;
    int paddedChannels_ = 0;  // channels rounded up to 8
    int paddedOutputs_ = 0;   // outputs rounded up to 8
    int tileRows_ = 0, tileColumns_ = 0;
    int blockTiles_ = 0;      // tiles transformed and multiplied together, at most
    // 36 x channels x paddedOutputs_, zeros beyond the outputs, in blocks
    // of sixteen outputs.
    std::vector<float> weights_;
    std::vector<float> bias_;  // paddedOutputs_
};

}  // namespace velorin::ml
