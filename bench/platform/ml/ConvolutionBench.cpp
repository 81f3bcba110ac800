// SPDX-License-Identifier: GPL-3.0-or-later
// The dense 3 x 3 convolutions of the normal-quality model's decoder, each
// as one layer reading its input channels-last and writing its output as it
// does in the model:
// computed by the Winograd convolution where the processor has AVX2 and
// FMA, by oneDNN's direct convolution with VELORIN_NO_AVX2=1 in the
// environment. The counter "GFLOPS" counts a direct convolution's
// arithmetic, so the two paths compare by it.

#include <benchmark/benchmark.h>
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include <optional>
#include <string>

#include "platform/ml/DnnlConvolutionLayer.h"

namespace velorin::ml {
namespace {

struct Shape {
    int channels, outputs, height, width;
    const char* activation;
    bool channelsLastOutput;  // the next convolution reads it channels-last
};

// Input channels, outputs and size of each, largest picture first.
constexpr Shape kShapes[] = {
    {35, 16, 180, 320, "ReLU", true},     {16, 16, 180, 320, "ReLU", true},    {59, 32, 90, 160, "ReLU", false},
    {32, 32, 90, 160, "Sigmoid", false},  {32, 16, 90, 160, "TanH", false},    {107, 40, 45, 80, "ReLU", false},
    {40, 40, 45, 80, "Sigmoid", false},   {40, 20, 45, 80, "TanH", false},     {171, 80, 23, 40, "ReLU", false},
    {80, 80, 23, 40, "Sigmoid", false},   {80, 40, 23, 40, "TanH", false},     {128, 128, 12, 20, "Sigmoid", false},
    {128, 64, 12, 20, "TanH", false},
};

cv::dnn::Net convolution(const Shape& s) {
    cv::dnn::LayerParams conv;
    conv.name = "conv";
    conv.type = "Convolution";
    const int kernel[] = {3, 3}, one[] = {1, 1};
    conv.set("kernel_size", cv::dnn::DictValue::arrayInt(kernel, 2));
    conv.set("stride", cv::dnn::DictValue::arrayInt(one, 2));
    conv.set("dilation", cv::dnn::DictValue::arrayInt(one, 2));
    conv.set("pad", cv::dnn::DictValue::arrayInt(one, 2));
    conv.set("num_output", s.outputs);
    conv.set("bias_term", true);
    const int weightShape[] = {s.outputs, s.channels, 3, 3};
    cv::Mat weights(4, weightShape, CV_32F);
    cv::RNG(7).fill(weights, cv::RNG::UNIFORM, -0.2, 0.2);
    cv::Mat bias(1, s.outputs, CV_32F);
    cv::RNG(8).fill(bias, cv::RNG::UNIFORM, -0.2, 0.2);
    conv.blobs = {weights, bias};
    cv::dnn::LayerParams activation;
    activation.name = "activation";
    activation.type = s.activation;
    cv::dnn::Net net;
    {
        DnnlConvolutionScope scope;
        net.addLayerToPrev(conv.name, conv.type, conv);
        net.addLayerToPrev(activation.name, activation.type, activation);
        auto layer = net.getLayer("conv").dynamicCast<DnnlConvolutionLayer>();
        layer->setChannelsLastInput(true);
        layer->setChannelsLastOutput(s.channelsLastOutput);
    }
    net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    return net;
}

// Arguments: the shape's index, threads.
void BM_DecoderConvolution3x3(benchmark::State& state) {
    const Shape& s = kShapes[state.range(0)];
    const int threads = cv::getNumThreads();
    cv::setNumThreads(static_cast<int>(state.range(1)));
    auto net = convolution(s);
    const int shape[] = {1, s.channels, s.height, s.width};
    cv::Mat input(4, shape, CV_32F);
    cv::RNG(11).fill(input, cv::RNG::UNIFORM, -1.0, 1.0);
    net.setInput(input);
    net.forward();
    // The input stays set: each pass reads it again.
    for (auto _ : state) benchmark::DoNotOptimize(net.forward());
    auto layer = net.getLayer("conv").dynamicCast<DnnlConvolutionLayer>();
    state.SetLabel(std::to_string(s.channels) + "x" + std::to_string(s.outputs) + " " + std::to_string(s.width) +
                   "x" + std::to_string(s.height) + " " + layer->implementation());
    const double flops = 2.0 * 9 * s.channels * s.outputs * s.height * s.width;
    state.counters["GFLOPS"] =
        benchmark::Counter(flops * 1e-9, benchmark::Counter::kIsIterationInvariantRate);
    cv::setNumThreads(threads);
}
BENCHMARK(BM_DecoderConvolution3x3)
    ->ArgsProduct({benchmark::CreateDenseRange(0, std::size(kShapes) - 1, 1), {1, 2}})
    ->Unit(benchmark::kMicrosecond)
    ->UseRealTime();

}  // namespace
}  // namespace velorin::ml
