// SPDX-License-Identifier: GPL-3.0-or-later
// oneDNN convolutions against OpenCV's own, layer by layer, over the shapes
// and fused activations the segmentation models use.

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>
#include <opencv2/dnn/all_layers.hpp>

#include <sched.h>

#include <algorithm>
#include <climits>
#include <optional>
#include <string>
#include <vector>

#include "platform/ml/BandedLayer.h"
#include "platform/ml/ChannelsLastConcat.h"
#include "platform/ml/DnnlConvolutionLayer.h"

namespace velorin::ml {
namespace {

struct Case {
    const char* name;
    int channels, outputs, height, width;
    int kernelH, kernelW, stride, dilation, groups;
    int pad;  // OpenCV takes the same padding on every side
    bool bias;
    const char* activation;  // a layer type, or "" for none
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

// A convolution's parameters with seeded weights.
cv::dnn::LayerParams convolutionParams(const Case& c, const std::string& name = "conv", uint64_t seed = 7) {
    cv::dnn::LayerParams conv;
    conv.name = name;
    conv.type = "Convolution";
    const int kernel[] = {c.kernelH, c.kernelW};
    const int stride[] = {c.stride, c.stride};
    const int dilation[] = {c.dilation, c.dilation};
    conv.set("kernel_size", cv::dnn::DictValue::arrayInt(kernel, 2));
    conv.set("stride", cv::dnn::DictValue::arrayInt(stride, 2));
    conv.set("dilation", cv::dnn::DictValue::arrayInt(dilation, 2));
    const int pad[] = {c.pad, c.pad};
    conv.set("pad", cv::dnn::DictValue::arrayInt(pad, 2));
    conv.set("group", c.groups);
    conv.set("num_output", c.outputs);
    conv.set("bias_term", c.bias);
    cv::RNG random(seed);
    const int weightShape[] = {c.outputs, c.channels / c.groups, c.kernelH, c.kernelW};
    cv::Mat weights(4, weightShape, CV_32F);
    random.fill(weights, cv::RNG::UNIFORM, -0.5, 0.5);
    conv.blobs.push_back(weights);
    if (c.bias) {
        cv::Mat bias(1, c.outputs, CV_32F);
        random.fill(bias, cv::RNG::UNIFORM, -0.5, 0.5);
        conv.blobs.push_back(bias);
    }
    return conv;
}

// A network of one convolution (and a following activation OpenCV may fuse
// into it).
cv::dnn::Net convolutionNet(const Case& c) {
    cv::dnn::LayerParams conv = convolutionParams(c);
    cv::dnn::Net net;
    net.addLayerToPrev(conv.name, conv.type, conv);
    if (*c.activation) {
        cv::dnn::LayerParams activation;
        activation.name = "activation";
        activation.type = c.activation;
        if (std::string(c.activation) == "ReLU6") {
            activation.set("min_value", 0.0f);
            activation.set("max_value", 6.0f);
        } else if (std::string(c.activation) == "ReLU") {
            activation.set("negative_slope", 0.1f);
        }
        net.addLayerToPrev(activation.name, activation.type, activation);
    }
    net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    return net;
}

cv::Mat inputFor(const Case& c) {
    const int shape[] = {1, c.channels, c.height, c.width};
    cv::Mat input(4, shape, CV_32F);
    cv::RNG(11).fill(input, cv::RNG::UNIFORM, -2.0, 2.0);
    return input;
}

cv::Mat run(cv::dnn::Net& net, const cv::Mat& input) {
    net.setInput(input);
    return net.forward().clone();
}

// Builds the network of `c` while a scope lives and runs `input` through it,
// once for each thread count (one, an odd count, more threads than most
// layers have bands); `check` gets its convolution layer, that first output
// and the network.
template <class Check>
void forEachThreadCount(const Case& c, const cv::Mat& input, const Check& check) {
    const int threads = cv::getNumThreads();
    for (int bands : {1, 3, 16}) {
        SCOPED_TRACE("threads " + std::to_string(bands));
        cv::setNumThreads(bands);
        std::optional<DnnlConvolutionScope> scope(std::in_place);
        auto net = convolutionNet(c);
        const cv::Mat first = run(net, input);
        scope.reset();
        auto layer = net.getLayer("conv").dynamicCast<DnnlConvolutionLayer>();
        ASSERT_TRUE(layer);
        check(*layer, first, net);
    }
    cv::setNumThreads(threads);
}

class DnnlConvolutionLayerTest : public ::testing::TestWithParam<Case> {};

// The output rows are shared out in bands among the threads; one thread, an
// odd count and more threads than most layers have bands.
TEST_P(DnnlConvolutionLayerTest, MatchesOpenCVsConvolution) {
    const Case& c = GetParam();
    const cv::Mat input = inputFor(c);
    auto reference = convolutionNet(c);
    const cv::Mat expected = run(reference, input);
    const cv::Mat input2 = input * -0.5;
    const cv::Mat expected2 = run(reference, input2);
    const double scale = 1.0 + cv::norm(expected, cv::NORM_INF);
    forEachThreadCount(c, input, [&](const DnnlConvolutionLayer& layer, const cv::Mat& first, cv::dnn::Net& net) {
        EXPECT_TRUE(layer.usesDnnl());
        ASSERT_EQ(first.size, expected.size);
        EXPECT_LE(cv::norm(first, expected, cv::NORM_INF), 1e-4 * scale);
        // A second pass on new values reuses the primitives and their buffers.
        EXPECT_LE(cv::norm(run(net, input2), expected2, cv::NORM_INF), 1e-4 * scale);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, DnnlConvolutionLayerTest,
    ::testing::Values(
        Case{"plain3x3", 16, 32, 34, 60, 3, 3, 1, 1, 1, 1, true, ""},
        Case{"plain3x3Relu", 35, 16, 45, 80, 3, 3, 1, 1, 1, 1, true, "ReLU"},
        Case{"pointwise", 40, 24, 23, 40, 1, 1, 1, 1, 1, 0, true, "HardSwish"},
        Case{"pointwiseNoBias", 24, 72, 12, 20, 1, 1, 1, 1, 1, 0, false, ""},
        Case{"firstStrided", 3, 16, 135, 240, 3, 3, 2, 1, 1, 1, true, "HardSwish"},
        Case{"depthwise5x5Strided", 72, 72, 34, 60, 5, 5, 2, 1, 72, 2, true, "ReLU6"},
        Case{"depthwiseDilated", 120, 120, 17, 30, 5, 5, 1, 2, 120, 4, true, ""},
        Case{"grouped1x3", 4, 4, 90, 160, 1, 3, 1, 1, 4, 0, false, ""},
        Case{"grouped3x1", 8, 8, 45, 80, 3, 1, 1, 1, 2, 1, false, ""},
        Case{"sigmoidGate", 32, 32, 23, 40, 3, 3, 1, 1, 1, 1, true, "Sigmoid"},
        Case{"tanhCandidate", 32, 16, 23, 40, 3, 3, 1, 1, 1, 1, true, "TanH"},
        Case{"hardSigmoidAfter", 16, 16, 12, 20, 1, 1, 1, 1, 1, 0, true, "HardSigmoid"},
        // Large weights and few pixels: the threads share the outputs.
        Case{"wideningFewPixels", 64, 1096, 5, 9, 1, 1, 1, 1, 1, 0, true, "HardSwish"}),
    [](const auto& info) { return std::string(info.param.name); });

// Convolutions of one to four channels with one group and stride 1 run on
// the planes themselves; the others of few channels still go to oneDNN. A
// following activation is left to OpenCV.
struct FewChannelsCase {
    Case shape;
    bool planar;
};

void PrintTo(const FewChannelsCase& c, std::ostream* out) { PrintTo(c.shape, out); }

class FewChannelsConvolutionTest : public ::testing::TestWithParam<FewChannelsCase> {};

TEST_P(FewChannelsConvolutionTest, MatchesOpenCVsConvolution) {
    const Case& c = GetParam().shape;
    const cv::Mat input = inputFor(c);
    auto reference = convolutionNet(c);
    const cv::Mat expected = run(reference, input);
    const double scale = 1.0 + cv::norm(expected, cv::NORM_INF);
    forEachThreadCount(c, input, [&](const DnnlConvolutionLayer& layer, const cv::Mat& first, cv::dnn::Net& net) {
        EXPECT_EQ(layer.usesPlanar(), GetParam().planar);
        EXPECT_NE(layer.usesPlanar(), layer.usesDnnl());
        ASSERT_EQ(first.size, expected.size);
        EXPECT_LE(cv::norm(first, expected, cv::NORM_INF), 1e-5 * scale);
        const cv::Mat input2 = input * -0.5;
        EXPECT_LE(cv::norm(run(net, input2), run(reference, input2), cv::NORM_INF), 1e-5 * scale);
    });
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, FewChannelsConvolutionTest,
    ::testing::Values(
        // A picture's channel mean, and the box filters of a one-channel matte.
        FewChannelsCase{{"mean3to1", 3, 1, 181, 321, 1, 1, 1, 1, 1, 0, false, ""}, true},
        FewChannelsCase{{"box3x1", 1, 1, 135, 240, 3, 1, 1, 1, 1, 0, false, ""}, true},
        FewChannelsCase{{"paddedDilated", 2, 3, 45, 83, 3, 3, 1, 2, 1, 2, true, ""}, true},
        FewChannelsCase{{"wideKernelTinyPicture", 4, 4, 3, 5, 5, 5, 1, 1, 1, 2, true, ""}, true},
        FewChannelsCase{{"thenReLU", 3, 2, 20, 30, 3, 3, 1, 1, 1, 1, true, "ReLU"}, true},
        FewChannelsCase{{"strided", 3, 1, 40, 60, 3, 3, 2, 1, 1, 1, true, ""}, false},
        FewChannelsCase{{"grouped", 4, 4, 20, 30, 3, 3, 1, 1, 4, 1, true, ""}, false},
        FewChannelsCase{{"fiveChannels", 5, 1, 20, 30, 1, 1, 1, 1, 1, 0, true, ""}, false}),
    [](const auto& info) { return std::string(info.param.shape.name); });

// A tensor of NCHW shape in the other order: channels-last to NCHW or back.
cv::Mat reordered(const cv::Mat& m, bool toChannelsLast) {
    const int c = m.size[1], h = m.size[2], w = m.size[3];
    cv::Mat out(m.dims, m.size.p, CV_32F);
    const float* from = m.ptr<float>();
    float* to = out.ptr<float>();
    for (int k = 0; k < c; ++k)
        for (int i = 0; i < h * w; ++i) {
            const std::size_t planar = static_cast<std::size_t>(k) * h * w + i;
            const std::size_t last = static_cast<std::size_t>(i) * c + k;
            to[toChannelsLast ? last : planar] = from[toChannelsLast ? planar : last];
        }
    return out;
}

// The network of `c` built inside a scope for `threads`, with its
// convolution told the order of its input and output.
struct OrderedNet {
    cv::dnn::Net net;
    cv::Ptr<DnnlConvolutionLayer> layer;
};

OrderedNet orderedNet(const Case& c, int threads, bool channelsLastInput, bool channelsLastOutput) {
    cv::setNumThreads(threads);
    std::optional<DnnlConvolutionScope> scope(std::in_place);
    OrderedNet built{convolutionNet(c), nullptr};
    built.layer = built.net.getLayer("conv").dynamicCast<DnnlConvolutionLayer>();
    scope.reset();
    if (built.layer) {
        built.layer->setChannelsLastInput(channelsLastInput);
        built.layer->setChannelsLastOutput(channelsLastOutput);
    }
    return built;
}

// Convolutions that read channels-last run by code of our own where the
// processor has AVX2 and FMA, on oneDNN otherwise (VELORIN_NO_AVX2=1):
// dense 3 x 3 ones of stride 1 with at least 16 channels on each side by
// Winograd's minimal filtering, 1 x 1 ones to one to four planes as
// projections. Either way they give OpenCV's results, written channels-last
// or NCHW. Channel counts off the vector width, sizes off the tile size and
// every activation the Winograd kernel applies itself.
enum class OwnPath { winograd, projection };

struct ChannelsLastCase {
    Case shape;
    bool channelsLastOutput;
    OwnPath path = OwnPath::winograd;
};

void PrintTo(const ChannelsLastCase& c, std::ostream* out) { PrintTo(c.shape, out); }

class ChannelsLastConvolutionTest : public ::testing::TestWithParam<ChannelsLastCase> {};

TEST_P(ChannelsLastConvolutionTest, MatchesOpenCVsConvolution) {
    const Case& c = GetParam().shape;
    const bool channelsLastOutput = GetParam().channelsLastOutput;
    const cv::Mat input = inputFor(c);
    auto reference = convolutionNet(c);
    const cv::Mat expected = run(reference, input);
    const cv::Mat input2 = input * -0.5;
    const cv::Mat expected2 = run(reference, input2);
    const double scale = 1.0 + cv::norm(expected, cv::NORM_INF);
    const int threads = cv::getNumThreads();
    for (int bands : {1, 3, 16}) {
        SCOPED_TRACE("threads " + std::to_string(bands));
        auto [net, layer] = orderedNet(c, bands, true, channelsLastOutput);
        ASSERT_TRUE(layer);
        auto pass = [&](const cv::Mat& values) {
            const cv::Mat out = run(net, reordered(values, true));
            return channelsLastOutput ? reordered(out, false) : out;
        };
        const cv::Mat first = pass(input);
        const bool own = GetParam().path == OwnPath::winograd ? layer->usesWinograd() : layer->usesProjection();
        EXPECT_EQ(own, WinogradConvolution::available());
        EXPECT_NE(own, layer->usesDnnl());
        ASSERT_EQ(first.size, expected.size);
        EXPECT_LE(cv::norm(first, expected, cv::NORM_INF), 1e-4 * scale);
        EXPECT_LE(cv::norm(pass(input2), expected2, cv::NORM_INF), 1e-4 * scale);
    }
    cv::setNumThreads(threads);
}

INSTANTIATE_TEST_SUITE_P(
    Shapes, ChannelsLastConvolutionTest,
    ::testing::Values(
        ChannelsLastCase{{"decoderLast", 35, 16, 45, 80, 3, 3, 1, 1, 1, 1, true, "ReLU"}, true},
        ChannelsLastCase{{"gateSigmoid", 32, 32, 23, 41, 3, 3, 1, 1, 1, 1, true, "Sigmoid"}, false},
        ChannelsLastCase{{"candidateTanh", 40, 20, 45, 80, 3, 3, 1, 1, 1, 1, true, "TanH"}, false},
        ChannelsLastCase{{"wideAndTiny", 171, 80, 5, 7, 3, 3, 1, 1, 1, 1, true, "ReLU6"}, false},
        // Few tiles and large weights: the threads share the outputs, an
        // odd number of eights of them.
        ChannelsLastCase{{"fewTilesManyOutputs", 64, 136, 6, 9, 3, 3, 1, 1, 1, 1, true, "Sigmoid"}, true},
        ChannelsLastCase{{"noBiasHardSwish", 16, 24, 30, 30, 3, 3, 1, 1, 1, 1, false, "HardSwish"}, true},
        ChannelsLastCase{{"unpaddedPlain", 19, 17, 14, 18, 3, 3, 1, 1, 1, 0, true, ""}, false},
        // The matte's projection, and more planes from channels off the vector width.
        ChannelsLastCase{{"matteProjection", 16, 1, 45, 81, 1, 1, 1, 1, 1, 0, true, ""}, true, OwnPath::projection},
        ChannelsLastCase{{"fourPlanes", 35, 4, 17, 30, 1, 1, 1, 1, 1, 0, false, ""}, false, OwnPath::projection}),
    [](const auto& info) { return std::string(info.param.shape.name); });

// Convolutions whose threads share channels instead of rows, in either
// order of either side: a depthwise one that reaches further than a band has
// rows (the dilated one on the smallest picture), its input and output
// channels shared, with a count off eights the last share taking the rest;
// and one of large weights on a single pixel (a squeeze-and-excitation
// layer's), its outputs shared.
class SharedByChannelsTest : public ::testing::TestWithParam<Case> {};

TEST_P(SharedByChannelsTest, MatchesOpenCVsConvolutionInEitherOrder) {
    cpu_set_t usable;
    CPU_ZERO(&usable);
    ASSERT_EQ(sched_getaffinity(0, sizeof(usable), &usable), 0);
    if (CPU_COUNT(&usable) < 2) GTEST_SKIP() << "one processor: a convolution's threads have no channels to share";
    const Case& c = GetParam();
    const cv::Mat input = inputFor(c);
    auto reference = convolutionNet(c);
    const cv::Mat expected = run(reference, input);
    const double scale = 1.0 + cv::norm(expected, cv::NORM_INF);
    const int threads = cv::getNumThreads();
    for (int bands : {3, 16})
        for (bool lastIn : {false, true})
            for (bool lastOut : {false, true}) {
                SCOPED_TRACE("threads " + std::to_string(bands) + (lastIn ? " channels-last in" : "") +
                             (lastOut ? " channels-last out" : ""));
                auto [net, layer] = orderedNet(c, bands, lastIn, lastOut);
                ASSERT_TRUE(layer);
                const cv::Mat out = run(net, lastIn ? reordered(input, true) : input);
                EXPECT_TRUE(layer->usesDnnl());
                EXPECT_GT(layer->bands(), 1);
                ASSERT_EQ(out.size, expected.size);
                EXPECT_LE(cv::norm(lastOut ? reordered(out, false) : out, expected, cv::NORM_INF), 1e-4 * scale);
            }
    cv::setNumThreads(threads);
}

INSTANTIATE_TEST_SUITE_P(Shapes, SharedByChannelsTest,
                         ::testing::Values(Case{"dilatedDepthwise", 44, 44, 6, 10, 5, 5, 1, 2, 44, 4, true, "ReLU6"},
                                           Case{"onePixel", 960, 120, 1, 1, 1, 1, 1, 1, 1, 0, true, "ReLU"}),
                         [](const auto& info) { return std::string(info.param.name); });

// Two branches from one input: c1 -> ReLU -> c2 (depthwise) -> c3 (padding
// mode "same", which OpenCV computes) -> c4, read by the caller; and c5 read
// by both c6 and a sum of c5 and c6, so neither of them hands over
// channels-last.
cv::dnn::Net branchedNet() {
    cv::dnn::Net net;
    net.setInputsNames({"data"});
    auto add = [&](cv::dnn::LayerParams params, int from) {
        const int id = net.addLayer(params.name, params.type, params);
        net.connect(from, 0, id, 0);
        return id;
    };
    const int c1 = add(convolutionParams({"", 8, 16, 0, 0, 3, 3, 1, 1, 1, 1, true, ""}, "c1", 1), 0);
    cv::dnn::LayerParams relu;
    relu.name = "relu";
    relu.type = "ReLU";
    const int r = add(relu, c1);
    const int c2 = add(convolutionParams({"", 16, 16, 0, 0, 3, 3, 2, 1, 16, 1, true, ""}, "c2", 2), r);
    cv::dnn::LayerParams same = convolutionParams({"", 16, 24, 0, 0, 3, 3, 1, 1, 1, 0, false, ""}, "c3", 3);
    same.set("pad_mode", "SAME");
    const int c3 = add(same, c2);
    add(convolutionParams({"", 24, 12, 0, 0, 1, 1, 1, 1, 1, 0, true, ""}, "c4", 4), c3);
    const int c5 = add(convolutionParams({"", 8, 16, 0, 0, 3, 3, 1, 1, 1, 1, true, ""}, "c5", 5), 0);
    const int c6 = add(convolutionParams({"", 16, 16, 0, 0, 1, 1, 1, 1, 1, 0, true, ""}, "c6", 6), c5);
    cv::dnn::LayerParams sum;
    sum.name = "sum";
    sum.type = "Eltwise";
    const int s = add(sum, c5);
    net.connect(c6, 0, s, 1);
    net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    return net;
}

// Convolutions that hand over channels-last give what OpenCV's give, also
// where one of them is computed by OpenCV, and only where nothing else reads
// the tensor between them.
TEST(DnnlConvolutionLinkTest, ChannelsLastHandOversGiveOpenCVsResults) {
    const std::vector<cv::String> outputs{"c4", "sum"};
    const int shape[] = {1, 8, 30, 44};
    cv::Mat input(4, shape, CV_32F);
    cv::RNG(11).fill(input, cv::RNG::UNIFORM, -2.0, 2.0);
    auto reference = branchedNet();
    reference.setInput(input);
    std::vector<cv::Mat> expected;
    reference.forward(expected, outputs);

    const int threads = cv::getNumThreads();
    cv::setNumThreads(3);
    std::optional<DnnlConvolutionScope> scope(std::in_place);
    auto net = branchedNet();
    for (const auto& name : net.getLayerNames()) net.getLayer(name);
    scope.reset();
    EXPECT_EQ(linkChannelsLast(net, outputs), 3);
    auto layer = [&](const char* name) { return net.getLayer(name).dynamicCast<DnnlConvolutionLayer>(); };
    net.setInput(input);
    std::vector<cv::Mat> actual;
    net.forward(actual, outputs);
    cv::setNumThreads(threads);

    // Channels-last never costs oneDNN's reference loops (which is what
    // forcing it gives for most shapes below AVX-512).
    for (const char* name : {"c1", "c2", "c4", "c5", "c6"}) {
        SCOPED_TRACE(name);
        EXPECT_TRUE(layer(name)->usesDnnl());
        EXPECT_NE(layer(name)->implementation().rfind("ref", 0), 0u) << layer(name)->implementation();
    }
    EXPECT_TRUE(layer("c1")->channelsLastOutput());
    EXPECT_TRUE(layer("c2")->channelsLastInput() && layer("c2")->channelsLastOutput());
    EXPECT_TRUE(layer("c3")->channelsLastInput() && layer("c3")->channelsLastOutput());
    EXPECT_FALSE(layer("c3")->usesDnnl());
    EXPECT_TRUE(layer("c4")->channelsLastInput());
    EXPECT_FALSE(layer("c4")->channelsLastOutput());  // the caller reads it
    EXPECT_FALSE(layer("c5")->channelsLastOutput());
    EXPECT_FALSE(layer("c6")->channelsLastInput() || layer("c6")->channelsLastOutput());
    ASSERT_EQ(actual.size(), expected.size());
    for (std::size_t i = 0; i < actual.size(); ++i) {
        SCOPED_TRACE(outputs[i]);
        ASSERT_EQ(actual[i].size, expected[i].size);
        const double scale = 1.0 + cv::norm(expected[i], cv::NORM_INF);
        EXPECT_LE(cv::norm(actual[i], expected[i], cv::NORM_INF), 1e-4 * scale);
    }
}

// The decoder's shape: a convolution's output and the picture concatenated
// for a 3x3 convolution alone ("c2"), which reads it channels-last; a
// second concatenation read by two convolutions stays as OpenCV writes it.
cv::dnn::Net concatenatingNet() {
    cv::dnn::Net net;
    net.setInputsNames({"data"});
    auto conv = [&](const Case& c, const char* name, uint64_t seed, int from) {
        auto params = convolutionParams(c, name, seed);
        const int id = net.addLayer(name, params.type, params);
        net.connect(from, 0, id, 0);
        return id;
    };
    auto concat = [&](const char* name, int first, int second) {
        cv::dnn::LayerParams params;
        params.name = name;
        params.type = "Concat";
        params.set("axis", 1);
        const int id = net.addLayer(name, params.type, params);
        net.connect(first, 0, id, 0);
        net.connect(second, 0, id, 1);
        return id;
    };
    const int c1 = conv({"", 3, 16, 0, 0, 3, 3, 1, 1, 1, 1, true, ""}, "c1", 1, 0);
    conv({"", 19, 12, 0, 0, 3, 3, 1, 1, 1, 1, true, ""}, "c2", 2, concat("joined", c1, 0));
    const int shared = concat("shared", 0, c1);
    conv({"", 19, 8, 0, 0, 1, 1, 1, 1, 1, 0, true, ""}, "c3", 3, shared);
    conv({"", 19, 8, 0, 0, 3, 3, 1, 1, 1, 1, true, ""}, "c4", 4, shared);
    net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    return net;
}

TEST(DnnlConvolutionLinkTest, ConcatenationReadByOneConvolutionIsWrittenChannelsLast) {
    const std::vector<cv::String> outputs{"c2", "c3", "c4"};
    const int shape[] = {1, 3, 45, 81};
    cv::Mat input(4, shape, CV_32F);
    cv::RNG(13).fill(input, cv::RNG::UNIFORM, 0.0, 1.0);
    auto reference = concatenatingNet();
    reference.setInput(input);
    std::vector<cv::Mat> expected;
    reference.forward(expected, outputs);

    const int threads = cv::getNumThreads();
    for (int bands : {1, 3}) {
        SCOPED_TRACE("threads " + std::to_string(bands));
        cv::setNumThreads(bands);
        std::optional<DnnlConvolutionScope> scope(std::in_place);
        auto net = concatenatingNet();
        for (const auto& name : net.getLayerNames()) net.getLayer(name);
        scope.reset();
        EXPECT_EQ(linkChannelsLast(net, outputs), 1);
        net.setInput(input);
        std::vector<cv::Mat> actual;
        net.forward(actual, outputs);
        auto concat = [&](const char* name) { return net.getLayer(name).dynamicCast<ChannelsLastConcat>(); };
        ASSERT_TRUE(concat("joined") && concat("shared"));
        EXPECT_TRUE(concat("joined")->channelsLastOutput());
        EXPECT_FALSE(concat("shared")->channelsLastOutput());
        auto c2 = net.getLayer("c2").dynamicCast<DnnlConvolutionLayer>();
        EXPECT_TRUE(c2->channelsLastInput() && c2->usesDnnl());
        EXPECT_NE(c2->implementation().rfind("ref", 0), 0u) << c2->implementation();
        ASSERT_EQ(actual.size(), expected.size());
        for (std::size_t i = 0; i < actual.size(); ++i) {
            SCOPED_TRACE(outputs[i]);
            ASSERT_EQ(actual[i].size, expected[i].size);
            EXPECT_LE(cv::norm(actual[i], expected[i], cv::NORM_INF), 1e-4 * (1.0 + cv::norm(expected[i], cv::NORM_INF)));
        }
    }
    cv::setNumThreads(threads);
}

// The decoder's enlargements: a small tensor's bilinear resize, once cut to
// its first rows by a slice, joined with a picture for a 3x3 convolution
// alone ("j1", "j2"); the joins enlarge the small tensor themselves while the
// resize and the slice do nothing. A resize that something else reads too
// ("r3", read by "j3" and the caller) is left as it is.
cv::dnn::Net enlargingNet() {
    cv::dnn::Net net;
    net.setInputsNames({"small", "big"});
    auto add = [&](cv::dnn::LayerParams params, std::vector<std::pair<int, int>> from) {
        const int id = net.addLayer(params.name, params.type, params);
        for (std::size_t i = 0; i < from.size(); ++i) net.connect(from[i].first, from[i].second, id, static_cast<int>(i));
        return id;
    };
    auto resize = [&](const char* name, int height, int width, int from) {
        cv::dnn::LayerParams p;
        p.name = name;
        p.type = "Resize";
        p.set("interpolation", "opencv_linear");
        p.set("coordinate_transformation_mode", "half_pixel");
        p.set("align_corners", false);
        p.set("height", height);
        p.set("width", width);
        return add(p, {{from, 0}});
    };
    auto concat = [&](const char* name, std::vector<std::pair<int, int>> from) {
        cv::dnn::LayerParams p;
        p.name = name;
        p.type = "Concat";
        p.set("axis", 1);
        return add(p, std::move(from));
    };
    const std::pair<int, int> big{0, 1};
    const int c1 = add(convolutionParams({"", 8, 16, 0, 0, 1, 1, 1, 1, 1, 0, true, ""}, "c1", 1), {{0, 0}});
    cv::dnn::LayerParams slice;
    slice.name = "s1";
    slice.type = "Slice";
    const int begin[] = {0, 0, 0}, end[] = {INT_MAX, INT_MAX, 45};
    slice.set("begin", cv::dnn::DictValue::arrayInt(begin, 3));
    slice.set("end", cv::dnn::DictValue::arrayInt(end, 3));
    const int s1 = add(slice, {{resize("r1", 46, 80, c1), 0}});
    add(convolutionParams({"", 19, 16, 0, 0, 3, 3, 1, 1, 1, 1, true, ""}, "c2", 2), {{concat("j1", {{s1, 0}, big}), 0}});
    const int j2 = concat("j2", {big, {resize("r2", 45, 80, c1), 0}});
    add(convolutionParams({"", 19, 8, 0, 0, 3, 3, 1, 1, 1, 1, true, ""}, "c3", 3), {{j2, 0}});
    const int r3 = resize("r3", 45, 80, c1);
    add(convolutionParams({"", 19, 8, 0, 0, 3, 3, 1, 1, 1, 1, true, ""}, "c4", 4), {{concat("j3", {big, {r3, 0}}), 0}});
    net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    return net;
}

TEST(DnnlConvolutionLinkTest, JoinsEnlargeTheResizesOnlyTheyRead) {
    const std::vector<cv::String> outputs{"c2", "c3", "c4", "r3"};
    const int smallShape[] = {1, 8, 23, 40}, bigShape[] = {1, 3, 45, 80};
    cv::Mat small(4, smallShape, CV_32F), big(4, bigShape, CV_32F);
    cv::RNG(17).fill(small, cv::RNG::UNIFORM, -1.0, 1.0);
    cv::RNG(19).fill(big, cv::RNG::UNIFORM, 0.0, 1.0);
    auto feed = [&](cv::dnn::Net& net) {
        net.setInput(small, "small");
        net.setInput(big, "big");
        std::vector<cv::Mat> out;
        net.forward(out, outputs);
        return out;
    };
    auto reference = enlargingNet();
    const auto expected = feed(reference);

    const int threads = cv::getNumThreads();
    for (int bands : {1, 3}) {
        SCOPED_TRACE("threads " + std::to_string(bands));
        cv::setNumThreads(bands);
        std::optional<DnnlConvolutionScope> scope(std::in_place);
        auto net = enlargingNet();
        for (const auto& name : net.getLayerNames()) net.getLayer(name);
        scope.reset();
        EXPECT_EQ(linkChannelsLast(net, outputs), 3);
        EXPECT_EQ(linkEnlargements(net, outputs), 2);
        EXPECT_EQ(linkRowReaders(net), 3);
        auto banded = [&](const char* name) { return net.getLayer(name).dynamicCast<BandedLayer>(); };
        auto concat = [&](const char* name) { return net.getLayer(name).dynamicCast<ChannelsLastConcat>(); };
        EXPECT_TRUE(banded("r1")->skipped() && banded("s1")->skipped() && banded("r2")->skipped());
        EXPECT_FALSE(banded("r3")->skipped());
        EXPECT_EQ(concat("j1")->enlargedInputs(), 1);
        EXPECT_EQ(concat("j2")->enlargedInputs(), 1);
        EXPECT_EQ(concat("j3")->enlargedInputs(), 0);
        const auto actual = feed(net);
        // c2 (by Winograd) makes j1's rows, enlargement and all, as it reads them.
        EXPECT_EQ(concat("j1")->madeByReader(), WinogradConvolution::available());
        EXPECT_FALSE(concat("j2")->madeByReader() || concat("j3")->madeByReader());
        ASSERT_EQ(actual.size(), expected.size());
        for (std::size_t i = 0; i < actual.size(); ++i) {
            SCOPED_TRACE(outputs[i]);
            ASSERT_EQ(actual[i].size, expected[i].size);
            EXPECT_LE(cv::norm(actual[i], expected[i], cv::NORM_INF), 1e-4 * (1.0 + cv::norm(expected[i], cv::NORM_INF)));
        }
        // A second pass on the same inputs gives the same.
        const auto again = feed(net);
        for (std::size_t i = 0; i < again.size(); ++i) EXPECT_EQ(cv::norm(again[i], actual[i], cv::NORM_INF), 0.0);
    }
    cv::setNumThreads(threads);
}

// The decoder's joins before its Winograd convolutions: "j1" joins a
// convolution's output and the picture for "c2", whose rows it makes; "j2"
// joins the picture and a 1 x 1 convolution's output that nothing else
// reads, for "c3" of as many outputs, whose output OpenCV would put where
// that input lies but for the connection that keeps it.
cv::dnn::Net joiningNet() {
    cv::dnn::Net net;
    net.setInputsNames({"data"});
    auto add = [&](cv::dnn::LayerParams params, std::vector<int> from) {
        const int id = net.addLayer(params.name, params.type, params);
        for (std::size_t i = 0; i < from.size(); ++i) net.connect(from[i], 0, id, static_cast<int>(i));
        return id;
    };
    auto concat = [&](const char* name, std::vector<int> from) {
        cv::dnn::LayerParams p;
        p.name = name;
        p.type = "Concat";
        p.set("axis", 1);
        return add(p, std::move(from));
    };
    const int c1 = add(convolutionParams({"", 17, 24, 0, 0, 3, 3, 1, 1, 1, 1, true, "ReLU"}, "c1", 1), {0});
    const int c2 = add(convolutionParams({"", 41, 17, 0, 0, 3, 3, 1, 1, 1, 1, true, ""}, "c2", 2),
                       {concat("j1", {c1, 0})});
    const int c4 = add(convolutionParams({"", 17, 20, 0, 0, 1, 1, 1, 1, 1, 0, true, ""}, "c4", 4), {c2});
    add(convolutionParams({"", 37, 20, 0, 0, 3, 3, 1, 1, 1, 1, true, ""}, "c3", 3), {concat("j2", {0, c4})});
    net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    return net;
}

TEST(DnnlConvolutionLinkTest, WinogradConvolutionsMakeTheRowsOfTheJoinsTheyRead) {
    const std::vector<cv::String> outputs{"c3"};
    const int shape[] = {1, 17, 46, 37};
    cv::Mat input(4, shape, CV_32F);
    cv::RNG(23).fill(input, cv::RNG::UNIFORM, -1.0, 1.0);
    auto reference = joiningNet();
    reference.setInput(input);
    const cv::Mat expected = reference.forward("c3").clone();
    const double scale = 1.0 + cv::norm(expected, cv::NORM_INF);
    const int threads = cv::getNumThreads();
    for (int bands : {1, 3, 16}) {
        SCOPED_TRACE("threads " + std::to_string(bands));
        cv::setNumThreads(bands);
        std::optional<DnnlConvolutionScope> scope(std::in_place);
        auto net = joiningNet();
        for (const auto& name : net.getLayerNames()) net.getLayer(name);
        scope.reset();
        EXPECT_EQ(linkChannelsLast(net, outputs), 3);
        EXPECT_EQ(linkRowReaders(net), 2);
        net.setInput(input);
        const cv::Mat actual = net.forward("c3").clone();
        auto concat = [&](const char* name) { return net.getLayer(name).dynamicCast<ChannelsLastConcat>(); };
        auto conv = [&](const char* name) { return net.getLayer(name).dynamicCast<DnnlConvolutionLayer>(); };
        EXPECT_EQ(conv("c2")->usesWinograd(), WinogradConvolution::available());
        EXPECT_EQ(concat("j1")->madeByReader(), WinogradConvolution::available());
        EXPECT_EQ(concat("j1")->madeByReader(), conv("c2")->makesRows());
        EXPECT_EQ(concat("j2")->madeByReader(), WinogradConvolution::available());
        EXPECT_EQ(concat("j2")->madeByReader(), conv("c3")->makesRows());
        ASSERT_EQ(actual.size, expected.size);
        EXPECT_LE(cv::norm(actual, expected, cv::NORM_INF), 1e-4 * scale);
        // A second pass on new values.
        const cv::Mat other = input * -0.5;
        reference.setInput(other);
        net.setInput(other);
        EXPECT_LE(cv::norm(net.forward("c3"), reference.forward("c3"), cv::NORM_INF), 1e-4 * scale);
    }
    cv::setNumThreads(threads);
}

// A matte's box filter, 3x1 then 1x3 on one channel, and a 1x1 to two
// channels after it: the first pair hands over channels-last, which for one
// channel is the plane itself, so both stay on the planes.
TEST(DnnlConvolutionLinkTest, OneChannelHandOversStayOnThePlanes) {
    auto chain = [] {
        cv::dnn::Net net;
        const Case layers[] = {{"c1", 1, 1, 0, 0, 3, 1, 1, 1, 1, 1, false, ""},
                               {"c2", 1, 1, 0, 0, 1, 3, 1, 1, 1, 1, false, ""},
                               {"c3", 1, 16, 0, 0, 1, 1, 1, 1, 1, 0, true, ""}};
        uint64_t seed = 1;
        for (const Case& c : layers) {
            auto params = convolutionParams(c, c.name, seed++);
            net.addLayerToPrev(c.name, params.type, params);
        }
        net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
        net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
        return net;
    };
    const Case shape{"", 1, 1, 45, 80, 3, 1, 1, 1, 1, 1, false, ""};
    const cv::Mat input = inputFor(shape);
    auto reference = chain();
    const cv::Mat expected = run(reference, input);
    std::optional<DnnlConvolutionScope> scope(std::in_place);
    auto net = chain();
    for (const auto& name : net.getLayerNames()) net.getLayer(name);
    scope.reset();
    EXPECT_EQ(linkChannelsLast(net, {"c3"}), 2);
    const cv::Mat actual = run(net, input);
    auto layer = [&](const char* name) { return net.getLayer(name).dynamicCast<DnnlConvolutionLayer>(); };
    EXPECT_TRUE(layer("c1")->usesPlanar() && layer("c2")->usesPlanar());
    EXPECT_TRUE(layer("c3")->usesDnnl());  // sixteen channels
    ASSERT_EQ(actual.size, expected.size);
    EXPECT_LE(cv::norm(actual, expected, cv::NORM_INF), 1e-4 * (1.0 + cv::norm(expected, cv::NORM_INF)));
}

// More bands than processors would have each layer wait for a second turn
// of its slowest band: OpenCV asks for 8 threads, this thread may use 2.
TEST(DnnlConvolutionBandsTest, NoMoreBandsThanProcessorsTheThreadMayUse) {
    cpu_set_t all;
    ASSERT_EQ(sched_getaffinity(0, sizeof(all), &all), 0);
    cpu_set_t two;
    CPU_ZERO(&two);
    for (int cpu = 0, taken = 0; cpu < CPU_SETSIZE && taken < 2; ++cpu)
        if (CPU_ISSET(cpu, &all)) CPU_SET(cpu, &two), ++taken;
    const int threads = cv::getNumThreads();
    const Case c{"tall", 16, 16, 96, 40, 3, 3, 1, 1, 1, 1, true, ""};
    const cv::Mat input = inputFor(c);
    auto reference = convolutionNet(c);
    const cv::Mat expected = run(reference, input);
    auto bandsWith = [&](const cpu_set_t& set) {
        EXPECT_EQ(sched_setaffinity(0, sizeof(set), &set), 0);
        cv::setNumThreads(8);
        std::optional<DnnlConvolutionScope> scope(std::in_place);
        auto net = convolutionNet(c);
        const cv::Mat out = run(net, input);
        EXPECT_LE(cv::norm(out, expected, cv::NORM_INF), 1e-4 * (1.0 + cv::norm(expected, cv::NORM_INF)));
        return net.getLayer("conv").dynamicCast<DnnlConvolutionLayer>()->bands();
    };
    const int limited = CPU_COUNT(&two) == 2 ? bandsWith(two) : 2;
    const int free = bandsWith(all);
    cv::setNumThreads(threads);
    EXPECT_EQ(limited, 2);
    EXPECT_EQ(free, std::min(8, CPU_COUNT(&all)));
}

TEST(DnnlConvolutionScopeTest, OnlyNetworksMadeInsideAScopeUseOneDnn) {
    const Case c{"plain", 4, 4, 8, 8, 3, 3, 1, 1, 1, 1, true, ""};
    const cv::Mat input = inputFor(c);
    {
        DnnlConvolutionScope scope;
        auto inside = convolutionNet(c);
        run(inside, input);
        EXPECT_TRUE(inside.getLayer("conv").dynamicCast<DnnlConvolutionLayer>());
    }
    auto outside = convolutionNet(c);
    run(outside, input);
    EXPECT_FALSE(outside.getLayer("conv").dynamicCast<DnnlConvolutionLayer>());
    EXPECT_TRUE(outside.getLayer("conv").dynamicCast<cv::dnn::ConvolutionLayer>());
}

}  // namespace
}  // namespace velorin::ml
