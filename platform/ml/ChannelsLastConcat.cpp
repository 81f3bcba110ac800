// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ml/ChannelsLastConcat.h"

#include <algorithm>

#if defined(__SSE2__)
#include <xmmintrin.h>
#endif

#include "platform/ml/RunningThreads.h"

namespace velorin::ml {
namespace {

// Channels [0, count) of one row of an NCHW tensor (`source`, planes
// `plane` floats apart) into channels [first, first + count) of the same
// row channels-last (`row`, `stride` floats a pixel).
void interleaveRow(const float* source, std::size_t plane, int count, float* row, int first, int stride,
                   int width) {
    int c = 0;
#if defined(__SSE2__)
    // Four channels of four pixels a step, turned about.
    for (; c + 4 <= count; c += 4) {
        const float* s = source + c * plane;
        float* d = row + first + c;
        int x = 0;
        for (; x + 4 <= width; x += 4) {
            __m128 a = _mm_loadu_ps(s + x), b = _mm_loadu_ps(s + plane + x), e = _mm_loadu_ps(s + 2 * plane + x),
                   f = _mm_loadu_ps(s + 3 * plane + x);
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
    for (; c < count; ++c) {
        const float* s = source + c * plane;
        float* d = row + first + c;
        for (int x = 0; x < width; ++x) d[static_cast<std::size_t>(x) * stride] = s[x];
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
    return inner_->getMemoryShapes(inputs, requiredOutputs, outputs, internals);
}

void ChannelsLastConcat::finalize(cv::InputArrayOfArrays inputs, cv::OutputArrayOfArrays outputs) {
    inner_->finalize(inputs, outputs);
}

bool ChannelsLastConcat::canWriteChannelsLast() const { return inner_->axis == 1 && !inner_->padding; }

void ChannelsLastConcat::forward(cv::InputArrayOfArrays inputsArray, cv::OutputArrayOfArrays outputsArray,
                                 cv::OutputArrayOfArrays internals) {
    if (!channelsLastOutput_) {
        inner_->forward(inputsArray, outputsArray, internals);
        return;
    }
    std::vector<cv::Mat> inputs, outputs;
    inputsArray.getMatVector(inputs);
    outputsArray.getMatVector(outputs);
    CV_Assert(canWriteChannelsLast() && outputs.size() == 1);
    cv::Mat& out = outputs[0];
    CV_Assert(out.dims == 4 && out.size[0] == 1 && out.type() == CV_32F && out.isContinuous());
    const int stride = out.size[1], height = out.size[2], width = out.size[3];
    int total = 0;
    for (const auto& in : inputs) {
        CV_Assert(in.dims == 4 && in.size[0] == 1 && in.size[2] == height && in.size[3] == width &&
                  in.type() == CV_32F && in.isContinuous());
        total += in.size[1];
    }
    CV_Assert(total == stride);
    const std::size_t plane = static_cast<std::size_t>(height) * width;
    float* destination = out.ptr<float>();
    const long bands = std::clamp(std::min(runningThreads(), static_cast<long>(height) / 4), 1L, 64L);
    cv::parallel_for_(
        cv::Range(0, static_cast<int>(bands)),
        [&](const cv::Range& range) {
            for (long band = range.start; band < range.end; ++band) {
                for (long y = height * band / bands; y < height * (band + 1) / bands; ++y) {
                    float* row = destination + static_cast<std::size_t>(y) * width * stride;
                    int first = 0;
                    for (const auto& in : inputs) {
                        interleaveRow(in.ptr<float>() + static_cast<std::size_t>(y) * width, plane, in.size[1], row,
                                      first, stride, width);
                        first += in.size[1];
                    }
                }
            }
        },
        static_cast<double>(bands));
}

}  // namespace velorin::ml
