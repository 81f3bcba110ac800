// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ml/WinogradConvolution.h"

#include <algorithm>
#include <cstdlib>
#include <type_traits>

#include "platform/ml/VectorActivation.h"
#include "platform/ml/VectorUnits.h"

#if defined(__x86_64__)
#include <immintrin.h>
#define VELORIN_WINOGRAD __attribute__((target("avx2,fma")))
#define VELORIN_WINOGRAD_INLINE __attribute__((target("avx2,fma"), always_inline)) inline
#endif
// The loops over a tile's pixels and a block's accumulators unrolled whole,
// so that their values stay in registers.
#define VELORIN_UNROLL _Pragma("GCC unroll 8")

namespace velorin::ml {
namespace {

constexpr int kInputSide = 6;                      // input pixels of a tile's side
constexpr int kPoints = kInputSide * kInputSide;   // transformed values a tile and channel
constexpr int kLanes = 8;                          // floats of a vector
// Neighbouring tiles share two input columns: each column of a tile row's
// six input rows is transformed once (B^T down the column) into a ring of
// eight slots a channel group, and each tile transforms its six slots
// across. A slot holds six vectors of eight channels.
constexpr int kRingSlots = 8;
constexpr int kSlotFloats = kInputSide * kLanes;
// The transformed inputs and the products are kept by tile, then group of
// eight channels, then point: a group's 36 vectors of a tile lie in one run,
// at offsets the code knows.
constexpr int kGroupFloats = kPoints * kLanes;
// The transformed weights are kept by block of sixteen outputs (the last
// block eight where the outputs come to an odd number of eights), then
// point, then input channel: one point's weights of a block, all that one
// run of products reads, lie in one run, and so do a block's of all points.
constexpr int kBlockOutputs = 2 * kLanes;

// The weights' transform G (6 x 3) of F(4x4, 3x3), interpolation points
// 0, 1, -1, 2, -2 and infinity. Its inputs' transform B^T and the outputs'
// A^T are written out in the vector code below.
constexpr double kWeightTransform[kInputSide][3] = {
    {1.0 / 4, 0, 0},
    {-1.0 / 6, -1.0 / 6, -1.0 / 6},
    {-1.0 / 6, 1.0 / 6, -1.0 / 6},
    {1.0 / 24, 1.0 / 12, 1.0 / 6},
    {1.0 / 24, -1.0 / 12, 1.0 / 6},
    {0, 0, 1},
};

int roundUpToLanes(int n) { return (n + kLanes - 1) / kLanes * kLanes; }


#if defined(__x86_64__)

// B^T of six values: the rows (or columns) of an input tile.
VELORIN_WINOGRAD_INLINE void inputTransform6(const __m256 d[kInputSide], __m256 w[kInputSide]) {
    const __m256 four = _mm256_set1_ps(4.0f);
    const __m256 five = _mm256_set1_ps(5.0f);
    const __m256 two = _mm256_set1_ps(2.0f);
    w[0] = _mm256_fmadd_ps(four, d[0], _mm256_fnmadd_ps(five, d[2], d[4]));
    const __m256 d4MinusD2 = _mm256_sub_ps(d[4], d[2]);
    w[1] = _mm256_fnmadd_ps(four, _mm256_add_ps(d[1], d[2]), _mm256_add_ps(d[3], d[4]));
    w[2] = _mm256_fmadd_ps(four, _mm256_sub_ps(d[1], d[2]), _mm256_sub_ps(d[4], d[3]));
    w[3] = _mm256_fmadd_ps(two, _mm256_sub_ps(d[3], d[1]), d4MinusD2);
    w[4] = _mm256_fmadd_ps(two, _mm256_sub_ps(d[1], d[3]), d4MinusD2);
    w[5] = _mm256_fmadd_ps(four, d[1], _mm256_fnmadd_ps(five, d[3], d[5]));
}

// A^T of six transformed values: four outputs.
VELORIN_WINOGRAD_INLINE void outputTransform6(const __m256 m[kInputSide], __m256 y[4]) {
    const __m256 sum12 = _mm256_add_ps(m[1], m[2]);
    const __m256 diff12 = _mm256_sub_ps(m[1], m[2]);
    const __m256 sum34 = _mm256_add_ps(m[3], m[4]);
    const __m256 diff34 = _mm256_sub_ps(m[3], m[4]);
    y[0] = _mm256_add_ps(_mm256_add_ps(m[0], sum12), sum34);
    y[1] = _mm256_fmadd_ps(_mm256_set1_ps(2.0f), diff34, diff12);
    y[2] = _mm256_fmadd_ps(_mm256_set1_ps(4.0f), sum34, sum12);
    y[3] = _mm256_add_ps(_mm256_fmadd_ps(_mm256_set1_ps(8.0f), diff34, diff12), m[5]);
}

// Rows x (vectors x 8) outputs of one transformed point: the sums over the
// input channels of the tiles' values times the weights. `v` is the point's
// vector in the first tile's first channel group (tiles `vTile` apart), `u`
// the weights of the point's first channel (channels `uRow` apart), `m` the
// point's vector in the first tile's first group of outputs (tiles `mTile`
// apart).
// One input channel's products: its weights `u` times the tiles' values of
// it (`lane` of the group at `v`) into the accumulators.
template <int Rows, int Vectors>
VELORIN_WINOGRAD_INLINE void multiplyChannel(const float* v, std::size_t vTile, const float* u, int lane,
                                             __m256 acc[Rows][Vectors]) {
    __m256 w[Vectors];
    VELORIN_UNROLL
    for (int j = 0; j < Vectors; ++j) w[j] = _mm256_loadu_ps(u + j * kLanes);
    VELORIN_UNROLL
    for (int r = 0; r < Rows; ++r) {
        const __m256 x = _mm256_broadcast_ss(v + r * vTile + lane);
        VELORIN_UNROLL
        for (int j = 0; j < Vectors; ++j) acc[r][j] = _mm256_fmadd_ps(x, w[j], acc[r][j]);
    }
}

template <int Rows, int Vectors>
VELORIN_WINOGRAD void multiplyBlock(const float* v, std::size_t vTile, const float* u, std::size_t uRow,
                                    int channels, float* m, std::size_t mTile) {
    __m256 acc[Rows][Vectors];
    VELORIN_UNROLL
    for (int r = 0; r < Rows; ++r)
        VELORIN_UNROLL
        for (int j = 0; j < Vectors; ++j) acc[r][j] = _mm256_setzero_ps();
    const int groups = channels / kLanes;
    for (int g = 0; g < groups; ++g) {
        const float* vg = v + g * kGroupFloats;
        const float* ug = u + g * kLanes * uRow;
        VELORIN_UNROLL
        for (int lane = 0; lane < kLanes; ++lane) multiplyChannel<Rows, Vectors>(vg, vTile, ug + lane * uRow, lane, acc);
    }
    for (int lane = 0; lane < channels - groups * kLanes; ++lane)
        multiplyChannel<Rows, Vectors>(v + groups * kGroupFloats, vTile, u + (groups * kLanes + lane) * uRow, lane,
                                       acc);
    VELORIN_UNROLL
    for (int r = 0; r < Rows; ++r)
        VELORIN_UNROLL
        for (int j = 0; j < Vectors; ++j) _mm256_storeu_ps(m + r * mTile + j * kGroupFloats, acc[r][j]);
}

template <int Vectors>
VELORIN_WINOGRAD void multiplyRows(int rows, const float* v, std::size_t vTile, const float* u, std::size_t uRow,
                                   int channels, float* m, std::size_t mTile) {
    constexpr int kRows = 6;  // 12 accumulators, two weight vectors and a broadcast in 16 registers
    for (int r = 0; r < rows; r += kRows) {
        const float* vr = v + r * vTile;
        float* mr = m + r * mTile;
        switch (std::min(kRows, rows - r)) {
            case 6: multiplyBlock<6, Vectors>(vr, vTile, u, uRow, channels, mr, mTile); break;
            case 5: multiplyBlock<5, Vectors>(vr, vTile, u, uRow, channels, mr, mTile); break;
            case 4: multiplyBlock<4, Vectors>(vr, vTile, u, uRow, channels, mr, mTile); break;
            case 3: multiplyBlock<3, Vectors>(vr, vTile, u, uRow, channels, mr, mTile); break;
            case 2: multiplyBlock<2, Vectors>(vr, vTile, u, uRow, channels, mr, mTile); break;
            default: multiplyBlock<1, Vectors>(vr, vTile, u, uRow, channels, mr, mTile); break;
        }
    }
}

// Eight channels of a column of the six input rows `rows` (null: a row of
// zeros outside the input) at `offset` floats into each row, into `slot`.
// `Masked`: fewer than eight channels are left, the others read as zeros;
// `Inside`: every row is in the input.
template <bool Masked, bool Inside>
VELORIN_WINOGRAD_INLINE void inputColumn(const float* const rows[kInputSide], std::size_t offset, __m256i mask,
                                         float* slot) {
    __m256 d[kInputSide];
    VELORIN_UNROLL
    for (int i = 0; i < kInputSide; ++i) {
        if (!Inside && !rows[i]) {
            d[i] = _mm256_setzero_ps();
            continue;
        }
        d[i] = Masked ? _mm256_maskload_ps(rows[i] + offset, mask) : _mm256_loadu_ps(rows[i] + offset);
    }
    __m256 w[kInputSide];
    inputTransform6(d, w);
    VELORIN_UNROLL
    for (int i = 0; i < kInputSide; ++i) _mm256_storeu_ps(slot + i * kLanes, w[i]);
}

// One tile's 36 transformed points of a channel group from the six slots
// from `First` of the ring, point p at out[8 p].
template <int First>
VELORIN_WINOGRAD_INLINE void inputAcross(const float* ring, float* out) {
    VELORIN_UNROLL
    for (int i = 0; i < kInputSide; ++i) {
        __m256 d[kInputSide];
        VELORIN_UNROLL
        for (int j = 0; j < kInputSide; ++j)
            d[j] = _mm256_loadu_ps(ring + ((First + j) % kRingSlots) * kSlotFloats + i * kLanes);
        __m256 w[kInputSide];
        inputTransform6(d, w);
        VELORIN_UNROLL
        for (int j = 0; j < kInputSide; ++j) _mm256_storeu_ps(out + (i * kInputSide + j) * kLanes, w[j]);
    }
}

// A tile's 36 transformed points of a group of eight outputs (point p at
// m[8 p]) transformed across: four values of each of the six rows.
VELORIN_WINOGRAD_INLINE void outputAcross(const float* m, __m256 rows[kInputSide][4]) {
    VELORIN_UNROLL
    for (int i = 0; i < kInputSide; ++i) {
        __m256 p[kInputSide];
        VELORIN_UNROLL
        for (int j = 0; j < kInputSide; ++j) p[j] = _mm256_loadu_ps(m + (i * kInputSide + j) * kLanes);
        outputTransform6(p, rows[i]);
    }
}

// Column `c` of the tile (its four rows) from `rows`, with the bias added
// and the activation applied.
template <VectorActivation::Kind kind>
VELORIN_WINOGRAD_INLINE void outputColumn(__m256 rows[kInputSide][4], int c, __m256 bias, __m256 alpha, __m256 beta,
                                          __m256 column[4]) {
    __m256 p[kInputSide];
    VELORIN_UNROLL
    for (int i = 0; i < kInputSide; ++i) p[i] = rows[i][c];
    outputTransform6(p, column);
    VELORIN_UNROLL
    for (int r = 0; r < 4; ++r) column[r] = activate<kind>(_mm256_add_ps(column[r], bias), alpha, beta);
}

VELORIN_WINOGRAD_INLINE __m256i laneMask(int lanes) {
    alignas(32) int32_t bits[kLanes];
    for (int i = 0; i < kLanes; ++i) bits[i] = i < lanes ? -1 : 0;
    return _mm256_load_si256(reinterpret_cast<const __m256i*>(bits));
}

#endif  // __x86_64__

}  // namespace

bool WinogradConvolution::available() { return cpuHasAvx2AndFma(); }

bool WinogradConvolution::suits(int channels, int outputs, int groups, int kernelHeight, int kernelWidth,
                                int strideHeight, int strideWidth, int dilationHeight, int dilationWidth) {
    return groups == 1 && kernelHeight == 3 && kernelWidth == 3 && strideHeight == 1 && strideWidth == 1 &&
           dilationHeight == 1 && dilationWidth == 1 && channels >= 16 && outputs >= 16;
}

std::size_t WinogradConvolution::weightIndex(int point, int channel, int output) const {
    const int block = output / kBlockOutputs;
    const int width = std::min(kBlockOutputs, paddedOutputs_ - block * kBlockOutputs);
    return static_cast<std::size_t>(block) * kBlockOutputs * kPoints * shape_.channels +
           (static_cast<std::size_t>(point) * shape_.channels + channel) * width + output % kBlockOutputs;
}

WinogradConvolution::WinogradConvolution(const WinogradShape& shape, const float* weights, const float* bias)
    : shape_(shape),
      paddedChannels_(roundUpToLanes(shape.channels)),
      paddedOutputs_(roundUpToLanes(shape.outputs)),
      tileRows_((shape.outHeight + kTile - 1) / kTile),
      tileColumns_((shape.outWidth + kTile - 1) / kTile) {
    const int channels = shape.channels;
    const int outputs = shape.outputs;
    // U = G g G^T for each output and input channel.
    weights_.assign(static_cast<std::size_t>(kPoints) * channels * paddedOutputs_, 0.0f);
    for (int o = 0; o < outputs; ++o) {
        for (int c = 0; c < channels; ++c) {
            const float* g = weights + (static_cast<std::size_t>(o) * channels + c) * 9;
            double gt[3][kInputSide];  // g G^T
            for (int i = 0; i < 3; ++i)
                for (int b = 0; b < kInputSide; ++b) {
                    double s = 0;
                    for (int j = 0; j < 3; ++j) s += g[i * 3 + j] * kWeightTransform[b][j];
                    gt[i][b] = s;
                }
            for (int a = 0; a < kInputSide; ++a)
                for (int b = 0; b < kInputSide; ++b) {
                    double s = 0;
                    for (int i = 0; i < 3; ++i) s += kWeightTransform[a][i] * gt[i][b];
                    weights_[weightIndex(a * kInputSide + b, c, o)] = static_cast<float>(s);
                }
        }
    }
    bias_.assign(static_cast<std::size_t>(paddedOutputs_), 0.0f);
    if (bias) std::copy_n(bias, outputs, bias_.begin());
    // Tiles a block, in whole sixes for the products' rows. Each block
    // reads all of the transformed weights once. Where they fit the
    // second-level cache, the block's transformed inputs and products stay
    // within some 96 KB beside them (the fastest of 48, 96, 192 and 400 KB
    // on Zen 3); larger weights (the small pictures' many channels) would be
    // read from the third level again for every few tiles, so a block takes
    // up to some 1.5 MB of tiles, all of a thread's share in those layers.
    const std::size_t perTile = static_cast<std::size_t>(kPoints) * (paddedChannels_ + paddedOutputs_) * sizeof(float);
    const bool largeWeights = weights_.size() * sizeof(float) > 262144;
    const std::size_t budget = largeWeights ? 1572864 : 98304;
    blockTiles_ = static_cast<int>(std::clamp<std::size_t>(budget / perTile / 6 * 6, 6, largeWeights ? 256 : 24));
    blockTiles_ = std::min(blockTiles_, std::max(1, tileRows_ * tileColumns_));
}

WinogradConvolution::~WinogradConvolution() = default;

#if defined(__x86_64__)

VELORIN_WINOGRAD void WinogradConvolution::transformInput(const float* const rows[], int firstTile, int tiles,
                                                          float* v, float* ring) const {
    const auto& s = shape_;
    const std::size_t pixelStride = static_cast<std::size_t>(s.channels);
    bool rowsInside = true;
    for (int i = 0; i < kInputSide; ++i) rowsInside = rowsInside && rows[i];
    const __m256 zero = _mm256_setzero_ps();
    const int groups = paddedChannels_ / kLanes;
    const int fullGroups = s.channels / kLanes;
    const __m256i mask = laneMask(s.channels - fullGroups * kLanes);
    for (int t = 0; t < tiles; ++t) {
        const int x0 = (firstTile + t) * kTile - s.padLeft;
        // Tile t's column j lies in slot (4t + j) mod 8; the previous tile
        // transformed its first two.
        const int first = (t % 2) * kTile;
        float* out = v + static_cast<std::size_t>(t) * kPoints * paddedChannels_;  // the tile's first group
        for (int g = 0; g < groups; ++g) {
            float* groupRing = ring + static_cast<std::size_t>(g) * kRingSlots * kSlotFloats;
            for (int j = t == 0 ? 0 : 2; j < kInputSide; ++j) {
                float* slot = groupRing + ((first + j) % kRingSlots) * kSlotFloats;
                const int x = x0 + j;
                if (x < 0 || x >= s.width) {  // a column of zeros
                    for (int i = 0; i < kInputSide; ++i) _mm256_storeu_ps(slot + i * kLanes, zero);
                    continue;
                }
                const std::size_t offset = static_cast<std::size_t>(x) * pixelStride + g * kLanes;
                const bool masked = g >= fullGroups;
                if (rowsInside && !masked)
                    inputColumn<false, true>(rows, offset, mask, slot);
                else if (rowsInside)
                    inputColumn<true, true>(rows, offset, mask, slot);
                else if (!masked)
                    inputColumn<false, false>(rows, offset, mask, slot);
                else
                    inputColumn<true, false>(rows, offset, mask, slot);
            }
            if (first == 0)
                inputAcross<0>(groupRing, out + g * kGroupFloats);
            else
                inputAcross<kTile>(groupRing, out + g * kGroupFloats);
        }
    }
}

VELORIN_WINOGRAD void WinogradConvolution::multiply(const float* v, float* m, int tiles, int from, int to) const {
    const int channels = shape_.channels;
    const std::size_t vTile = static_cast<std::size_t>(kPoints) * paddedChannels_;
    const std::size_t mTile = static_cast<std::size_t>(kPoints) * paddedOutputs_;
    for (int p = 0; p < kPoints; ++p) {
        const float* vp = v + p * kLanes;
        float* mp = m + p * kLanes;
        for (int k = from; k < to;) {
            // Sixteen outputs of a block together, or eight: half a block,
            // where a share starts or ends in its middle, or the last block.
            const int blockWidth = std::min(kBlockOutputs, paddedOutputs_ - k / kBlockOutputs * kBlockOutputs);
            const bool whole = k % kBlockOutputs == 0 && blockWidth == kBlockOutputs && to - k >= kBlockOutputs;
            const float* u = weights_.data() + weightIndex(p, 0, k);
            float* out = mp + k / kLanes * kGroupFloats;
            if (whole)
                multiplyRows<2>(tiles, vp, vTile, u, blockWidth, channels, out, mTile);
            else
                multiplyRows<1>(tiles, vp, vTile, u, blockWidth, channels, out, mTile);
            k += whole ? kBlockOutputs : kLanes;
        }
    }
}

namespace {

VELORIN_WINOGRAD_INLINE void storePlanes(__m256 y[4][4], float* at, std::size_t rowStride, std::size_t planeStride,
                                         int rows, int columns, int lanes) {
    for (int r = 0; r < rows; ++r) {
        // Four pixels of eight channels to eight channels of four pixels:
        // the low half of `planes[q]` is channel q, the high half channel 4 + q.
        const __m256 low01 = _mm256_unpacklo_ps(y[r][0], y[r][1]);
        const __m256 high01 = _mm256_unpackhi_ps(y[r][0], y[r][1]);
        const __m256 low23 = _mm256_unpacklo_ps(y[r][2], y[r][3]);
        const __m256 high23 = _mm256_unpackhi_ps(y[r][2], y[r][3]);
        const __m256 planes[4] = {_mm256_shuffle_ps(low01, low23, 0x44), _mm256_shuffle_ps(low01, low23, 0xEE),
                                  _mm256_shuffle_ps(high01, high23, 0x44), _mm256_shuffle_ps(high01, high23, 0xEE)};
        float* row = at + r * rowStride;
        if (lanes == kLanes && columns == 4) {
            VELORIN_UNROLL
            for (int q = 0; q < 4; ++q) {
                _mm_storeu_ps(row + q * planeStride, _mm256_castps256_ps128(planes[q]));
                _mm_storeu_ps(row + (q + 4) * planeStride, _mm256_extractf128_ps(planes[q], 1));
            }
            continue;
        }
        for (int lane = 0; lane < lanes; ++lane) {
            const __m256 both = planes[lane % 4];
            alignas(16) float values[4];
            _mm_store_ps(values, lane < 4 ? _mm256_castps256_ps128(both) : _mm256_extractf128_ps(both, 1));
            std::copy_n(values, columns, row + lane * planeStride);
        }
    }
}

template <VectorActivation::Kind kind>
VELORIN_WINOGRAD void transformOutputAs(const float* m, std::size_t mTile, int tiles,
                                        int from, int to, int outputs, const float* bias, float alpha, float beta,
                                        int y0, int firstTile, int outHeight, int outWidth, float* destination,
                                        bool channelsLast) {
    const __m256 a = _mm256_set1_ps(alpha);
    const __m256 b = _mm256_set1_ps(beta);
    const int rows = std::min(4, outHeight - y0);
    const std::size_t plane = static_cast<std::size_t>(outHeight) * outWidth;
    for (int t = 0; t < tiles; ++t) {
        const int x0 = (firstTile + t) * 4;
        const int columns = std::min(4, outWidth - x0);
        for (int k = from; k < to; k += kLanes) {
            __m256 across[kInputSide][4];
            outputAcross(m + t * mTile + k / kLanes * kGroupFloats, across);
            const __m256 bk = _mm256_loadu_ps(bias + k);
            const int lanes = std::min(kLanes, outputs - k);
            if (channelsLast) {
                // Each column's pixels stored as soon as they are made.
                const std::size_t pixel = static_cast<std::size_t>(outputs);
                float* at = destination + (static_cast<std::size_t>(y0) * outWidth + x0) * pixel + k;
                const __m256i mask = laneMask(lanes);
                for (int c = 0; c < columns; ++c) {
                    __m256 column[4];
                    outputColumn<kind>(across, c, bk, a, b, column);
                    for (int r = 0; r < rows; ++r) {
                        float* p = at + (static_cast<std::size_t>(r) * outWidth + c) * pixel;
                        if (lanes == kLanes)
                            _mm256_storeu_ps(p, column[r]);
                        else
                            _mm256_maskstore_ps(p, mask, column[r]);
                    }
                }
            } else {
                __m256 y[4][4];
                VELORIN_UNROLL
                for (int c = 0; c < 4; ++c) {
                    __m256 column[4];
                    outputColumn<kind>(across, c, bk, a, b, column);
                    VELORIN_UNROLL
                    for (int r = 0; r < 4; ++r) y[r][c] = column[r];
                }
                storePlanes(y, destination + k * plane + static_cast<std::size_t>(y0) * outWidth + x0, outWidth,
                            plane, rows, columns, lanes);
            }
        }
    }
}

}  // namespace

VELORIN_WINOGRAD void WinogradConvolution::transformOutput(const float* m, int tileRow, int firstTile, int tiles,
                                                           int from, int to, float* destination,
                                                           bool channelsLast) const {
    forActivationKind(activation_.kind, [&](auto kind) {
        transformOutputAs<decltype(kind)::value>(m, static_cast<std::size_t>(kPoints) * paddedOutputs_, tiles, from,
                                                 to, shape_.outputs, bias_.data(), activation_.alpha,
                                                 activation_.beta, tileRow * kTile, firstTile, shape_.outHeight,
                                                 shape_.outWidth, destination, channelsLast);
    });
}

WinogradConvolution::Working WinogradConvolution::working(std::size_t rowFloats) const {
    const std::size_t vTile = static_cast<std::size_t>(kPoints) * paddedChannels_;
    const std::size_t mTile = static_cast<std::size_t>(kPoints) * paddedOutputs_;
    const std::size_t ringFloats = static_cast<std::size_t>(paddedChannels_) * kRingSlots * kInputSide;
    thread_local std::vector<float> memory;
    const std::size_t needed = static_cast<std::size_t>(blockTiles_) * (vTile + mTile) + ringFloats + rowFloats;
    if (memory.size() < needed) memory.resize(needed);
    Working w;
    w.input = memory.data();
    w.product = w.input + static_cast<std::size_t>(blockTiles_) * vTile;
    w.ring = w.product + static_cast<std::size_t>(blockTiles_) * mTile;
    w.rows = w.ring + ringFloats;
    return w;
}

template <class RowsOf>
void WinogradConvolution::computeBlock(const Working& w, const RowsOf& rowsOf, int begin, int end, int from, int to,
                                       float* destination, bool channelsLastOutput) const {
    const std::size_t vTile = static_cast<std::size_t>(kPoints) * paddedChannels_;
    const std::size_t mTile = static_cast<std::size_t>(kPoints) * paddedOutputs_;
    // A block's tiles lie in one tile row or run on into the next ones,
    // which the transforms take a row's run at a time.
    auto eachRun = [&](const auto& run) {
        for (int t = begin; t < end;) {
            const int row = t / tileColumns_, column = t % tileColumns_;
            const int tiles = std::min(tileColumns_ - column, end - t);
            run(row, column, tiles, static_cast<std::size_t>(t - begin));
            t += tiles;
        }
    };
    eachRun([&](int row, int column, int tiles, std::size_t at) {
        const float* rows[kInputSide];
        rowsOf(row, rows);
        transformInput(rows, column, tiles, w.input + at * vTile, w.ring);
    });
    multiply(w.input, w.product, end - begin, from, to);
    eachRun([&](int row, int column, int tiles, std::size_t at) {
        transformOutput(w.product + at * mTile, row, column, tiles, from, to, destination, channelsLastOutput);
    });
}

void WinogradConvolution::compute(const float* source, float* destination, bool channelsLastOutput, int first,
                                  int last, int firstGroup, int lastGroup) const {
    const int from = firstGroup * kLanes, to = std::min(lastGroup * kLanes, paddedOutputs_);
    const Working w = working(0);
    const std::size_t rowStride = static_cast<std::size_t>(shape_.channels) * shape_.width;
    auto rowsOf = [&](int tileRow, const float* rows[]) {
        for (int i = 0; i < kInputSide; ++i) {
            const int y = tileRow * kTile - shape_.padTop + i;
            rows[i] = y >= 0 && y < shape_.height ? source + static_cast<std::size_t>(y) * rowStride : nullptr;
        }
    };
    // Even blocks of the tiles taken row by row.
    const int count = last - first;
    const int blocks = (count + blockTiles_ - 1) / blockTiles_;
    for (int b = 0; b < blocks; ++b)
        computeBlock(w, rowsOf, first + count * b / blocks, first + count * (b + 1) / blocks, from, to, destination,
                     channelsLastOutput);
}

void WinogradConvolution::computeFromRows(const RowMaker& make, float* destination, bool channelsLastOutput,
                                          int firstTileRow, int lastTileRow) const {
    // Each input row lies in slot y mod 6 while the tile rows that read it
    // are computed: a tile row reads six rows, the next one the last two of
    // them and four new ones.
    const std::size_t rowFloats = static_cast<std::size_t>(shape_.channels) * shape_.width;
    const Working w = working(kInputSide * rowFloats);
    int made = 0;  // the rows below this one have been made
    auto rowsOf = [&](int tileRow, const float* rows[]) {
        for (int i = 0; i < kInputSide; ++i) {
            const int y = tileRow * kTile - shape_.padTop + i;
            if (y < 0 || y >= shape_.height) {
                rows[i] = nullptr;
                continue;
            }
            float* slot = w.rows + static_cast<std::size_t>(y % kInputSide) * rowFloats;
            if (y >= made) {
                make(y, slot);
                made = y + 1;
            }
            rows[i] = slot;
        }
    };
    const int blocks = (tileColumns_ + blockTiles_ - 1) / blockTiles_;
    for (int r = firstTileRow; r < lastTileRow; ++r) {
        const int first = r * tileColumns_;
        for (int b = 0; b < blocks; ++b)
            computeBlock(w, rowsOf, first + tileColumns_ * b / blocks, first + tileColumns_ * (b + 1) / blocks, 0,
                         paddedOutputs_, destination, channelsLastOutput);
    }
}

#else

void WinogradConvolution::compute(const float*, float*, bool, int, int, int, int) const {}
void WinogradConvolution::computeFromRows(const RowMaker&, float*, bool, int, int) const {}

#endif  // __x86_64__

}  // namespace velorin::ml
