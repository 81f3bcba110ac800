// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ml/ChannelsLastConcat.h"

#include <algorithm>
#include <climits>
#include <unordered_map>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif
#if defined(__x86_64__)
#include <immintrin.h>
#endif

#include "platform/imaging/CpuFeatures.h"
#include "platform/ml/BandedLayer.h"
#include "platform/ml/DnnlConvolutionLayer.h"
#include "platform/ml/ThreadShares.h"

namespace velorin::ml {
namespace {

#if defined(__x86_64__)
// Eight vectors of eight lanes turned about: lane j of vector i becomes
// lane i of vector j.
VELORIN_AVX2_INLINE void turnEight(__m256 v[8]) {
    __m256 t[8], u[8];
    for (int i = 0; i < 8; i += 2) {
        // Calling the vectors a to h, the first round pairs neighbours within each half: t[0] is
        // a0 b0 a1 b1 | a4 b4 a5 b5.
        t[i] = _mm256_unpacklo_ps(v[i], v[i + 1]);
        t[i + 1] = _mm256_unpackhi_ps(v[i], v[i + 1]);
    }
    for (int i = 0; i < 8; i += 4) {
        // The second round joins pairs into fours: u[0] is a0 b0 c0 d0 | a4 b4 c4 d4, and u[4]
        // holds the same lanes of e to h.
        u[i] = _mm256_shuffle_ps(t[i], t[i + 2], 0x44);
        u[i + 1] = _mm256_shuffle_ps(t[i], t[i + 2], 0xEE);
        u[i + 2] = _mm256_shuffle_ps(t[i + 1], t[i + 3], 0x44);
        u[i + 3] = _mm256_shuffle_ps(t[i + 1], t[i + 3], 0xEE);
    }
    for (int i = 0; i < 4; ++i) {
        // The last round joins halves: 0x20 takes both low ones, giving a0 to h0 in v[0], and 0x31
        // both high ones, giving a4 to h4 in v[4].
        v[i] = _mm256_permute2f128_ps(u[i], u[i + 4], 0x20);
        v[i + 4] = _mm256_permute2f128_ps(u[i], u[i + 4], 0x31);
    }
}

// The groups of eight channels of interleaveRow below, eight pixels at a
// time (the pixels past the last eight are left): the channels done.
VELORIN_AVX2 int interleaveEights(const float* source, std::size_t plane, int count, float* row, int first,
                                  int stride, int width) {
    int c = 0;
    for (; c + 8 <= count; c += 8) {
        const float* s = source + c * plane;
        // Channel `first + c` of the row's first pixel; pixel x lies x * stride floats further on.
        float* d = row + first + c;
        int x = 0;
        for (; x + 8 <= width; x += 8) {
            __m256 v[8];
            // Before the turn v[k] is eight pixels of channel k; after it, eight channels of pixel
            // x + k, which can be stored in one go.
            for (int k = 0; k < 8; ++k) v[k] = _mm256_loadu_ps(s + k * plane + x);
            turnEight(v);
            // Exactly eight floats a pixel are written, so channels that other inputs put into the
            // same pixel stay untouched. The cast comes before the product to keep it out of int.
            for (int k = 0; k < 8; ++k) _mm256_storeu_ps(d + static_cast<std::size_t>(x + k) * stride, v[k]);
        }
        // The last width % 8 pixels one by one, so the channels reported as done are complete
        // along the row.
        for (; x < width; ++x)
            for (int k = 0; k < 8; ++k) d[static_cast<std::size_t>(x) * stride + k] = s[k * plane + x];
    }
    // The count rounded down to a multiple of 8, from which the caller carries on: 16 for 20
    // channels.
    return c;
}

// The groups of eight channels of the first step of enlargedRow below: the
// channels done.
VELORIN_AVX2 int blendEights(const float* top, const float* bottom, std::size_t plane, int channels, int width,
                             float up, float down, float* blended) {
    const __m256 u = _mm256_set1_ps(up), d = _mm256_set1_ps(down);
    int c = 0;
    for (; c + 8 <= channels; c += 8) {
        int x = 0;
        for (; x + 8 <= width; x += 8) {
            __m256 v[8];
            for (int k = 0; k < 8; ++k) {
                // The same offset serves both rows: `top` and `bottom` point into channel 0, and
                // channel c + k lies that many planes further on.
                const std::size_t at = (c + k) * plane + x;
                // The rows are blended while still in planes, so one turn is needed and not two.
                // It is a multiply and an add, as in the four-lane path.
                v[k] = _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(top + at), u),
                                     _mm256_mul_ps(_mm256_loadu_ps(bottom + at), d));
            }
            turnEight(v);
            // `blended` is packed with `channels` floats a pixel, unlike the output row, whose
            // stride counts the channels of all inputs.
            for (int k = 0; k < 8; ++k) _mm256_storeu_ps(blended + static_cast<std::size_t>(x + k) * channels + c, v[k]);
        }
        for (; x < width; ++x)
            for (int k = 0; k < 8; ++k) {
                const std::size_t at = (c + k) * plane + x;
                blended[static_cast<std::size_t>(x) * channels + c + k] = top[at] * up + bottom[at] * down;
            }
    }
    return c;
}

// The second step of enlargedRow below for the first channels in eights:
// the channels done.
VELORIN_AVX2 int mixEights(const float* left, const float* right, float l, float r, int channels, float* out) {
    // No turn is needed here: the first step left each pixel's channels side by side, so one
    // weight applies to whole vectors.
    const __m256 lw = _mm256_set1_ps(l), rw = _mm256_set1_ps(r);
    int k = 0;
    for (; k + 8 <= channels; k += 8)
        _mm256_storeu_ps(out + k, _mm256_add_ps(_mm256_mul_ps(_mm256_loadu_ps(left + k), lw),
                                                _mm256_mul_ps(_mm256_loadu_ps(right + k), rw)));
    return k;
}
#endif

// Channels [0, count) of one row of an NCHW tensor (`source`, planes
// `plane` floats apart) into channels [first, first + count) of the same
// row channels-last (`row`, `stride` floats a pixel).
void interleaveRow(const float* source, std::size_t plane, int count, float* row, int first, int stride,
                   int width) {
    // One counter runs through all the paths, each starting where the one before stopped. With
    // AVX2, 23 channels go as 0 to 15 in eights, 16 to 19 in fours and 20 to 22 singly.
    int c = 0;
#if defined(__x86_64__)
    // Asked at run time: the AVX2 functions are compiled in on every x86-64 build, but their
    // instructions fault on a processor without them.
    if (imaging::cpuHasAvx2()) c = interleaveEights(source, plane, count, row, first, stride, width);
#endif
#if defined(__SSE2__)
    // Four channels of four pixels a step, turned about.
    for (; c + 4 <= count; c += 4) {
        const float* s = source + c * plane;
        float* d = row + first + c;  // four channels of four pixels a step
        int x = 0;
        for (; x + 4 <= width; x += 4) {
            __m128 a = _mm_loadu_ps(s + x), b = _mm_loadu_ps(s + plane + x), e = _mm_loadu_ps(s + 2 * plane + x),
                   f = _mm_loadu_ps(s + 3 * plane + x);
            // Turns four channels of four pixels into four pixels of four channels, so a is now
            // pixel x, b pixel x + 1, e pixel x + 2 and f pixel x + 3.
            _MM_TRANSPOSE4_PS(a, b, e, f);
            _mm_storeu_ps(d + static_cast<std::size_t>(x) * stride, a);
            _mm_storeu_ps(d + static_cast<std::size_t>(x + 1) * stride, b);
            _mm_storeu_ps(d + static_cast<std::size_t>(x + 2) * stride, e);
            _mm_storeu_ps(d + static_cast<std::size_t>(x + 3) * stride, f);
        }
        for (; x < width; ++x)
            for (int k = 0; k < 4; ++k) d[static_cast<std::size_t>(x) * stride + k] = s[k * plane + x];
    }
#endif
    // What is left below four channels, or the whole count where SSE2 is not compiled in.
    for (; c < count; ++c) {
        const float* s = source + c * plane;
        float* d = row + first + c;
        for (int x = 0; x < width; ++x) d[static_cast<std::size_t>(x) * stride] = s[x];
    }
}

// Row `y` of the bilinear enlargement of `source` (NCHW, one image) by
// `rows` and `columns`, its `width` first pixels, into channels
// [first, first + channels) of `row` (channels-last, `stride` floats a
// pixel). The two source rows are first blended into `blended`, one pixel's
// channels in a run, then each pixel blends two of its pixels: each value is
// a x (1 - w) + b x w, as OpenCV's resize computes it.
void enlargedRow(const cv::Mat& source, const LinearTaps& rows, const LinearTaps& columns, int y, float* blended,
                 float* row, int first, int stride, int width) {
    const int channels = source.size[1], sourceWidth = source.size[3];
    // The source's own plane, smaller than those of the row being made; it must not be mixed up
    // with the plane used by makeRow().
    const std::size_t plane = static_cast<std::size_t>(source.size[2]) * sourceWidth;
    const std::size_t i = static_cast<std::size_t>(y);
    const float* top = source.ptr<float>() + static_cast<std::size_t>(rows.first[i]) * sourceWidth;
    const float* bottom = source.ptr<float>() + static_cast<std::size_t>(rows.second[i]) * sourceWidth;
    // The weight belongs to the second row. With 0.25, values of 8 above and 16 below give 8 x
    // 0.75 + 16 x 0.25 = 10.
    const float down = rows.weight[i];
    const float up = 1.0f - down;
    int c = 0;
#if defined(__x86_64__)
    const bool eights = imaging::cpuHasAvx2();
    // The full source width is blended even when only the row's first pixels are wanted, so
    // `blended` needs room for channels x sourceWidth floats.
    if (eights) c = blendEights(top, bottom, plane, channels, sourceWidth, up, down, blended);
#endif
#if defined(__SSE2__)
    const __m128 u = _mm_set1_ps(up), d = _mm_set1_ps(down);
    for (; c + 4 <= channels; c += 4) {
        int x = 0;
        for (; x + 4 <= sourceWidth; x += 4) {
            __m128 v[4];
            for (int k = 0; k < 4; ++k) {
                const std::size_t at = (c + k) * plane + x;
                v[k] = _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(top + at), u), _mm_mul_ps(_mm_loadu_ps(bottom + at), d));
            }
            _MM_TRANSPOSE4_PS(v[0], v[1], v[2], v[3]);
            for (int k = 0; k < 4; ++k) _mm_storeu_ps(blended + static_cast<std::size_t>(x + k) * channels + c, v[k]);
        }
        for (; x < sourceWidth; ++x)
            for (int k = 0; k < 4; ++k) {
                const std::size_t at = (c + k) * plane + x;
                blended[static_cast<std::size_t>(x) * channels + c + k] = top[at] * up + bottom[at] * down;
            }
    }
#endif
    // Writes the same packed layout as the vector paths, so the second step need not know which of
    // them ran.
    for (; c < channels; ++c)
        for (int x = 0; x < sourceWidth; ++x) {
            const std::size_t at = c * plane + x;
            blended[static_cast<std::size_t>(x) * channels + c] = top[at] * up + bottom[at] * down;
        }
    // Stops at `width`, which may be less than the enlargement's own: pixels beyond it are cut
    // off, while the taps stay those of the full enlargement.
    for (int x = 0; x < width; ++x) {
        const std::size_t j = static_cast<std::size_t>(x);
        // The taps count source pixels, and in `blended` a pixel is `channels` floats long.
        const float* left = blended + static_cast<std::size_t>(columns.first[j]) * channels;
        const float* right = blended + static_cast<std::size_t>(columns.second[j]) * channels;
        const float r = columns.weight[j];
        const float l = 1.0f - r;
        float* out = row + j * stride + first;
        int k = 0;
#if defined(__x86_64__)
        if (eights) k = mixEights(left, right, l, r, channels, out);
#endif
#if defined(__SSE2__)
        const __m128 lw = _mm_set1_ps(l), rw = _mm_set1_ps(r);
        for (; k + 4 <= channels; k += 4)
            _mm_storeu_ps(out + k, _mm_add_ps(_mm_mul_ps(_mm_loadu_ps(left + k), lw),
                                              _mm_mul_ps(_mm_loadu_ps(right + k), rw)));
#endif
        // Channels left over from the vector loops, by the same formula.
        for (; k < channels; ++k) out[k] = left[k] * l + right[k] * r;
    }
}

}  // namespace

cv::Ptr<cv::dnn::Layer> ChannelsLastConcat::create(cv::dnn::LayerParams& params) {
    return cv::Ptr<cv::dnn::Layer>(new ChannelsLastConcat(params));
}

ChannelsLastConcat::ChannelsLastConcat(cv::dnn::LayerParams& params) : inner_(cv::dnn::ConcatLayer::create(params)) {
    setParamsFrom(params);
}

bool ChannelsLastConcat::getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, int requiredOutputs,
                                         std::vector<cv::dnn::MatShape>& outputs,
                                         std::vector<cv::dnn::MatShape>& internals) const {
    // The sources of the enlargements are extra inputs at the end of the list. They are not
    // concatenated, so OpenCV's layer must not count their channels.
    const std::vector<cv::dnn::MatShape> concatenated(inputs.begin(),
                                                      inputs.begin() + static_cast<long>(joinedCount(inputs.size())));
    return inner_->getMemoryShapes(concatenated, requiredOutputs, outputs, internals);
}

std::size_t ChannelsLastConcat::joinedCount(std::size_t inputs) const {
    // One trailing source for each enlargement: 5 inputs with 2 enlargements leave 3 to join. The
    // minimum keeps the unsigned difference from wrapping when fewer inputs are given.
    return inputs - std::min(inputs, enlargements_.size());
}

std::vector<cv::Mat> ChannelsLastConcat::joined(const std::vector<cv::Mat>& inputs) const {
    // Copies the headers only; the tensors' memory is shared.
    return std::vector<cv::Mat>(inputs.begin(), inputs.begin() + static_cast<long>(joinedCount(inputs.size())));
}

const ChannelsLastConcat::Enlargement* ChannelsLastConcat::enlargementOf(int input) const {
    // Null means the input is read as it is. The pointer leads into the vector, so a later
    // enlargeInput() can invalidate it.
    for (const auto& e : enlargements_)
        if (e.input == input) return &e;
    return nullptr;
}

void ChannelsLastConcat::enlargeInput(int input, int source, int height, int width) {
    // An input is enlarged at most once, and its source comes after it in the list. Each call must
    // match one source appended to the inputs, since joinedCount() relies on there being as many
    // of both.
    CV_Assert(channelsLastOutput_ && input >= 0 && source > input && height > 0 && width > 0 && !enlargementOf(input));
    // The two empty members are the taps, filled in by finalize() once the source's size is known.
    enlargements_.push_back(Enlargement{input, source, height, width, {}, {}});
}

void ChannelsLastConcat::finalize(cv::InputArrayOfArrays inputsArray, cv::OutputArrayOfArrays outputsArray) {
    std::vector<cv::Mat> inputs, outputs;
    inputsArray.getMatVector(inputs);
    outputsArray.getMatVector(outputs);
    const std::vector<cv::Mat> concatenated = joined(inputs);
    // The inner layer is set up on the same shortened list that getMemoryShapes() showed it.
    inner_->finalize(cv::_InputArray(concatenated), outputsArray);
    // The memory the rows are made from: the inputs but the enlarged ones
    // (whose passes do nothing), and the enlargements' sources.
    inputMemory_.clear();
    // Sources pass this test too: they have indexes of their own, which no enlargement names as
    // its input.
    for (std::size_t i = 0; i < inputs.size(); ++i)
        if (!enlargementOf(static_cast<int>(i))) inputMemory_.emplace_back(inputs[i].datastart, inputs[i].dataend);
    for (auto& e : enlargements_) {
        CV_Assert(static_cast<std::size_t>(e.source) < inputs.size());
        const cv::Mat& from = inputs[static_cast<std::size_t>(e.source)];
        const cv::Mat& to = inputs[static_cast<std::size_t>(e.input)];
        // The same channels, enlarged, its first rows and columns taken.
        CV_Assert(from.dims == 4 && to.dims == 4 && from.size[0] == 1 && from.size[1] == to.size[1] &&
                  to.size[2] <= e.height && to.size[3] <= e.width);
        // The taps are made for the full enlarged size and not for the part that is taken. If 45
        // rows are enlarged to 90 and 88 used, taps made for 88 would shift the rows.
        e.rows = LinearTaps::make(from.size[2], e.height);
        e.columns = LinearTaps::make(from.size[3], e.width);
    }
}

// Rows are made by putting whole inputs side by side along the channels, which fits neither
// another axis nor padded inputs. forward() asserts this before it writes channels-last.
bool ChannelsLastConcat::canWriteChannelsLast() const { return inner_->axis == 1 && !inner_->padding; }

void ChannelsLastConcat::setMadeByReader(bool on, int readers) {
    // The number of readers sets how many scratch slots forward() provides, so it must be positive
    // while the reader makes the rows; switching off resets it to 0.
    CV_Assert(!on || (channelsLastOutput_ && readers > 0));
    madeByReader_ = on;
    readers_ = on ? readers : 0;
}

bool ChannelsLastConcat::overlapsInputs(const cv::Mat& m) const {
    // The ranges are half open: memory that begins just where an input ends does not overlap it.
    // The ranges come from the last finalize().
    for (const auto& [begin, end] : inputMemory_)
        if (m.datastart < end && begin < m.dataend) return true;
    return false;
}

void ChannelsLastConcat::forward(cv::InputArrayOfArrays inputsArray, cv::OutputArrayOfArrays outputsArray,
                                 cv::OutputArrayOfArrays internals) {
    if (!channelsLastOutput_) {
        inner_->forward(inputsArray, outputsArray, internals);
        return;
    }
    std::vector<cv::Mat> outputs;
    // Kept in a member because makeRow() reads these headers, possibly after this call has
    // returned.
    inputsArray.getMatVector(pass_);
    outputsArray.getMatVector(outputs);
    const std::size_t count = joinedCount(pass_.size());
    CV_Assert(canWriteChannelsLast() && outputs.size() == 1);
    cv::Mat& out = outputs[0];
    CV_Assert(out.dims == 4 && out.size[0] == 1 && out.type() == CV_32F && out.isContinuous());
    // The output keeps its NCHW shape while its memory is filled channels-last, so the channel
    // count is the distance from one pixel to the next.
    const int stride = out.size[1], height = out.size[2], width = out.size[3];
    int total = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const cv::Mat& in = pass_[i];
        CV_Assert(in.dims == 4 && in.size[0] == 1 && in.size[2] == height && in.size[3] == width &&
                  in.type() == CV_32F && in.isContinuous());
        total += in.size[1];
    }
    // The joined channels must fill a pixel exactly: with fewer, part of each pixel would stay
    // unwritten, and with more, the rows would run into the next pixel.
    CV_Assert(total == stride);
    passChannels_ = stride;
    const long bands = madeByReader_ ? 0 : sharesOf(height / 4);
    // A scratch row for each band of this pass or each thread of the reader, whichever applies, so
    // that no two rows under way share one.
    const std::size_t slots = static_cast<std::size_t>(std::max<long>(bands, readers_));
    if (!enlargements_.empty() && bandRows_.size() < slots) {
        std::size_t largest = 0;
        for (const auto& e : enlargements_) {
            const cv::Mat& source = pass_[static_cast<std::size_t>(e.source)];
            // Floats in one source row over all channels: 1 x 32 x 45 x 80 gives 115200 / 45 =
            // 2560, which is 32 x 80. The largest source decides, as a slot serves every
            // enlargement in turn.
            largest = std::max(largest, source.total() / static_cast<std::size_t>(source.size[2]));
        }
        bandRows_.assign(slots, std::vector<float>(largest));
    }
    if (madeByReader_) return;  // its reader makes the rows
    float* destination = out.ptr<float>();
    // Rows depend only on the inputs and have separate places in the output, so the shares need no
    // order among them. The band's number doubles as the scratch slot.
    forShares(height, bands, [&](int first, int last, long band) {
        for (int y = first; y < last; ++y)
            makeRow(y, destination + static_cast<std::size_t>(y) * width * stride, static_cast<int>(band));
    });
}

// Needs forward() to have run for this pass, which sets the inputs, the pixel stride and the
// scratch rows. Calls made at the same time must use different slots, each below the number of
// bands or readers.
void ChannelsLastConcat::makeRow(int y, float* row, int slot) {
    const std::size_t count = joinedCount(pass_.size());
    // Only the shape of input 0 is used here, which holds even if that input is an enlarged one
    // whose own memory was never written.
    const int stride = passChannels_, width = pass_[0].size[3];
    // One plane size serves all joined inputs, as forward() has checked that their heights and
    // widths agree.
    const std::size_t plane = static_cast<std::size_t>(pass_[0].size[2]) * width;
    int first = 0;
    for (std::size_t i = 0; i < count; ++i) {
        const cv::Mat& in = pass_[i];
        // For an enlarged input the source is read in its place; its own tensor gives only the
        // channel count below.
        if (const auto* e = enlargementOf(static_cast<int>(i)))
            enlargedRow(pass_[static_cast<std::size_t>(e->source)], e->rows, e->columns, y,
                        bandRows_[static_cast<std::size_t>(slot)].data(), row, first, stride, width);
        else
            interleaveRow(in.ptr<float>() + static_cast<std::size_t>(y) * width, plane, in.size[1], row, first,
                          stride, width);
        // Moves on by the same amount in both cases, since finalize() asserts that an enlarged
        // input and its source have equally many channels.
        first += in.size[1];
    }
}

}  // namespace velorin::ml

namespace velorin::ml {
namespace {

bool isHalfPixelBilinear(const cv::dnn::LayerParams& p) {
    // Height and width must be given outright, as linkEnlargements() hands them to the
    // concatenation. A resize described only by factors is left alone.
    return p.get<cv::String>("interpolation", "") == "opencv_linear" &&
           p.get<cv::String>("coordinate_transformation_mode", "") == "half_pixel" &&
           !p.get<bool>("align_corners", false) && p.has("height") && p.has("width");
}

// A slice of one range from the start of every axis, the image and channel
// axes whole: the first rows (and columns) of its input.
bool takesFirstRows(const cv::dnn::LayerParams& p) {
    // A slice given by points or by a number of parts has several ranges and does not qualify.
    if (!p.has("begin") || !p.has("end") || p.has("slice_point") || p.has("num_split")) return false;
    const auto& begin = p.get("begin");
    const auto& end = p.get("end");
    if (begin.size() != end.size() || end.size() < 3) return false;
    for (int i = 0; i < begin.size(); ++i)
        if (begin.get<int>(i) != 0) return false;
    // INT_MAX as an end stands for the whole axis. The ends of the rows and columns are free,
    // since finalize() takes the real size from the slice's output: ends of INT_MAX, INT_MAX, 88,
    // INT_MAX keep the first 88 rows.
    return end.get<int>(0) == INT_MAX && end.get<int>(1) == INT_MAX;
}

// The outputs of a layer: a split's parts, else one.
int outputsOf(const cv::Ptr<cv::dnn::Layer>& layer) {
    auto banded = layer.dynamicCast<BandedLayer>();
    if (!banded || banded->type != "Slice") return 1;
    const auto& p = banded->params();
    // Points lie between parts: two of them make three outputs.
    if (p.has("slice_point")) return p.get("slice_point").size() + 1;
    if (p.has("num_split")) return p.get<int>("num_split");
    return 1;
}

// A layer of one output, written NCHW.
bool plainSingleOutput(const cv::Ptr<cv::dnn::Layer>& layer) {
    if (auto concat = layer.dynamicCast<ChannelsLastConcat>()) return !concat->channelsLastOutput();
    if (auto conv = layer.dynamicCast<DnnlConvolutionLayer>()) return !conv->channelsLastOutput();
    // Any other type of layer is turned down, so its enlargement goes on running as a layer.
    return false;
}

}  // namespace

// Belongs after linkEnlargements(). That one adds the sources as inputs, which must be kept alive
// here too, and the connections made here would give a resize a second consumer and so rule it out
// there.
int linkRowReaders(cv::dnn::Net& net) {
    int links = 0;
    for (const auto& name : net.getLayerNames()) {
        const int id = net.getLayerId(name);
        auto concat = net.getLayer(id).dynamicCast<ChannelsLastConcat>();
        if (!concat || !concat->channelsLastOutput()) continue;
        // -1 stands for no reader yet and -2 for more than one; only a value from 0 up is a layer.
        // A layer that reads the output twice counts as two readers.
        int reader = -1;
        for (const auto& other : net.getLayerNames()) {
            const int at = net.getLayerId(other);
            for (const auto& producer : net.getLayerInputs(at))
                if (producer->name == name) reader = reader == -1 ? at : -2;
        }
        auto conv = reader >= 0 ? net.getLayer(reader).dynamicCast<DnnlConvolutionLayer>() : nullptr;
        // The convolution must have the concatenation as its only input, so that the added ones
        // can be numbered from 1.
        if (!conv || net.getLayerInputs(reader).size() != 1) continue;
        conv->setRowSource(concat);
        // The concatenation's inputs are read as late as the convolution
        // runs: connected to it too, they are kept until then (the network's
        // inputs are kept anyway, and a split is connected by all of its
        // outputs).
        int pin = 1;
        for (const auto& producer : net.getLayerInputs(id)) {
            const int from = net.getLayerId(producer->name);
            if (from == 0) continue;
            // The pins are numbered without gaps: a plain layer followed by a split of three parts
            // takes 1, then 2 to 4.
            for (int output = 0; output < outputsOf(producer); ++output) net.connect(from, output, reader, pin++);
        }
        ++links;
    }
    return links;
}

int linkEnlargements(cv::dnn::Net& net, const std::vector<cv::String>& outputs) {
    const auto names = net.getLayerNames();
    // One entry for each input read, gathered before any connection is added below, so the new
    // links do not disturb the test for a single consumer.
    std::unordered_map<int, std::vector<int>> consumers;
    for (const auto& name : names) {
        const int id = net.getLayerId(name);
        for (const auto& producer : net.getLayerInputs(id)) consumers[net.getLayerId(producer->name)].push_back(id);
    }
    // A layer may be skipped only if nobody else needs its output: neither a second consumer nor
    // the caller, who may have asked for it by name.
    auto readOnlyBy = [&](int layer, int reader) {
        const auto& c = consumers[layer];
        return c.size() == 1 && c[0] == reader &&
               std::find(outputs.begin(), outputs.end(), net.getLayer(layer)->name) == outputs.end();
    };
    int links = 0;
    for (const auto& name : names) {
        const int id = net.getLayerId(name);
        auto concat = net.getLayer(id).dynamicCast<ChannelsLastConcat>();
        if (!concat || !concat->channelsLastOutput()) continue;
        const auto producers = net.getLayerInputs(id);
        // The next free input of the concatenation. With 3 producers the first source becomes
        // input 3 and the second input 4, behind all the joined ones.
        int source = static_cast<int>(producers.size());
        for (std::size_t i = 0; i < producers.size(); ++i) {
            // `at` is the layer under test and `reader` the one that must be its sole consumer;
            // both move up one step if a slice lies between the resize and the concatenation.
            int at = net.getLayerId(producers[i]->name);
            int reader = id;
            auto layer = producers[i].dynamicCast<BandedLayer>();
            cv::Ptr<BandedLayer> cut;
            if (layer && layer->type == "Slice" && takesFirstRows(layer->params()) && readOnlyBy(at, reader) &&
                net.getLayerInputs(at).size() == 1) {
                cut = layer;
                reader = at;
                const auto above = net.getLayerInputs(at);
                at = net.getLayerId(above[0]->name);
                // Null if the layer above the slice is not a banded one, which the next test turns
                // down.
                layer = above[0].dynamicCast<BandedLayer>();
            }
            // On a miss nothing has been changed yet, neither in the network nor in the layers, so
            // this input simply stays as it was.
            if (!layer || layer->type != "Resize" || !isHalfPixelBilinear(layer->params()) || !readOnlyBy(at, reader))
                continue;
            const auto from = net.getLayerInputs(at);
            if (from.size() != 1 || !plainSingleOutput(from[0])) continue;
            // Connects the resize's input straight to the concatenation, which also makes the
            // network keep that tensor until the concatenation has run.
            net.connect(net.getLayerId(from[0]->name), 0, id, source);
            concat->enlargeInput(static_cast<int>(i), source++, layer->params().get<int>("height"),
                                 layer->params().get<int>("width"));
            // The skipped layers stay in the network: their outputs still have shapes, from which
            // the concatenation learns its channels and the size to take.
            layer->setSkipped(true);
            if (cut) cut->setSkipped(true);
            ++links;
        }
    }
    return links;
}

}  // namespace velorin::ml
