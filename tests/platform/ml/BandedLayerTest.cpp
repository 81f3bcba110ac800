// SPDX-License-Identifier: GPL-3.0-or-later
// OpenCV's small layers run serially or in bands of channels give exactly
// what OpenCV gives, small and large, with one thread and with many.

#include <gtest/gtest.h>
#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "platform/ml/BandedLayer.h"
#include "platform/ml/DnnlConvolutionLayer.h"
#include "platform/ml/RunningThreads.h"

namespace velorin::ml {
namespace {
// Its own names: test files are compiled together in batches.
namespace banded {

cv::Mat randomTensor(std::vector<int> shape, uint64_t seed) {
    cv::Mat m(4, shape.data(), CV_32F);
    cv::RNG(seed).fill(m, cv::RNG::UNIFORM, -2.0, 2.0);
    return m;
}

// How large tensors are shared out: not at all (as OpenCV runs them), by
// channels, by rows of a single channel, or by runs of elements whatever
// the channels (the layers that run loops of our own).
enum class Cut { none, channels, rowsOfOneChannel, elements };

struct Case {
    const char* name;
    std::function<cv::dnn::LayerParams()> params;
    int inputs;  // 1, or 2
    int outputs;
    Cut cut;  // how large tensors are shared out
    const char* activation = "";  // a layer type OpenCV fuses into the layer, or none
};

void PrintTo(const Case& c, std::ostream* out) { *out << c.name; }

cv::dnn::LayerParams resize(const char* interpolation, int height, int width) {
    cv::dnn::LayerParams p;
    p.type = "Resize";
    p.set("interpolation", interpolation);
    p.set("height", height);
    p.set("width", width);
    p.set("half_pixel_centers", std::string(interpolation) != "nearest");
    return p;
}

cv::dnn::LayerParams pooling(bool global) {
    cv::dnn::LayerParams p;
    p.type = "Pooling";
    p.set("pool", "ave");
    if (global) {
        p.set("global_pooling", true);
    } else {
        const int kernel[] = {3, 3}, stride[] = {2, 2}, pad[] = {1, 1};
        p.set("kernel_size", cv::dnn::DictValue::arrayInt(kernel, 2));
        p.set("stride", cv::dnn::DictValue::arrayInt(stride, 2));
        p.set("pad", cv::dnn::DictValue::arrayInt(pad, 2));
        p.set("ave_pool_padded_area", false);
    }
    return p;
}

cv::dnn::LayerParams eltwise(const char* operation) {
    cv::dnn::LayerParams p;
    p.type = "Eltwise";
    p.set("operation", operation);
    return p;
}

// The first input less the second, as the ONNX importer writes a Sub.
cv::dnn::LayerParams difference() {
    cv::dnn::LayerParams p = eltwise("sum");
    const float coefficients[] = {1.0f, -1.0f};
    p.set("coeff", cv::dnn::DictValue::arrayReal(coefficients, 2));
    return p;
}

cv::dnn::LayerParams scaleByInput() {
    cv::dnn::LayerParams p;
    p.type = "Scale";
    p.set("axis", 1);
    p.set("bias_term", false);
    return p;
}

// The first and second halves along `axis` of `extent`: of the channels
// (axis 1, as the ONNX importer writes a Split), or upper and lower halves
// (axis 2).
cv::dnn::LayerParams sliceInHalves(int axis, int extent) {
    cv::dnn::LayerParams p;
    p.type = "Slice";
    p.set("axis", axis);
    const int point[] = {extent / 2};
    p.set("slice_point", cv::dnn::DictValue::arrayInt(point, 1));
    return p;
}

const Case kCases[] = {
    {"bilinearResize", [] { return resize("bilinear", 0, 0); }, 1, 1, Cut::channels},
    {"nearestResize", [] { return resize("nearest", 0, 0); }, 1, 1, Cut::channels},
    {"averagePooling", [] { return pooling(false); }, 1, 1, Cut::channels},
    {"globalPooling", [] { return pooling(true); }, 1, 1, Cut::channels},
    {"scaleBySecondInput", scaleByInput, 2, 1, Cut::channels},
    {"sum", [] { return eltwise("sum"); }, 2, 1, Cut::elements},
    {"product", [] { return eltwise("prod"); }, 2, 1, Cut::elements},
    {"difference", difference, 2, 1, Cut::elements},
    {"quotient", [] { return eltwise("div"); }, 2, 1, Cut::elements},
    {"maximum", [] { return eltwise("max"); }, 2, 1, Cut::rowsOfOneChannel},
    // OpenCV applies the activation as it writes the product.
    {"productThenTanh", [] { return eltwise("prod"); }, 2, 1, Cut::rowsOfOneChannel, "TanH"},
    {"slice", [] { return sliceInHalves(2, 0); }, 1, 2, Cut::none},
};

// Slices into channel ranges, of tensors of several channels.
const Case kChannelSlice = {"sliceOfChannels", [] { return sliceInHalves(1, 0); }, 1, 2, Cut::elements};

struct Size {
    const char* name;
    int channels, height, width;
    bool large;  // above the serial limit
};

void PrintTo(const Size& size, std::ostream* out) { *out << size.name; }

const Size kSizes[] = {{"small", 24, 9, 15, false}, {"large", 40, 68, 120, true}, {"oneLargeChannel", 1, 360, 640, true}};

// The bands a pass takes with `threads` threads: -1 for two or more (as
// many as the processors this thread may use allow).
int expectedBands(const Case& c, const Size& size, int threads) {
    if (!size.large) return 1;
    if (c.cut == Cut::elements) return threads == 1 ? 1 : threads == 2 ? 2 : -1;
    const bool cut = size.channels > 1 ? c.cut == Cut::channels : c.cut == Cut::rowsOfOneChannel;
    if (!cut) return 0;  // as OpenCV runs it
    if (threads == 1) return size.channels > 1 ? 1 : 0;
    return threads == 2 ? 2 : -1;
}

// A network of one layer made from `c` for tensors of `size`.
cv::dnn::Net oneLayerNet(const Case& c, const Size& size) {
    cv::dnn::LayerParams p = c.params();
    p.name = "layer";
    if (p.type == "Resize") {
        p.set("height", size.height * 2 - 1);
        p.set("width", size.width * 2 + 1);
    }
    if (p.type == "Slice") {
        const int axis = p.get<int>("axis");
        p = sliceInHalves(axis, axis == 1 ? size.channels : size.height);
        p.name = "layer";
    }
    cv::dnn::Net net;
    net.setInputsNames(c.inputs == 2 ? std::vector<cv::String>{"data", "second"} : std::vector<cv::String>{"data"});
    const int id = net.addLayer(p.name, p.type, p);
    for (int i = 0; i < c.inputs; ++i) net.connect(0, i, id, i);
    if (*c.activation) {
        cv::dnn::LayerParams activation;
        activation.name = "activation";
        activation.type = c.activation;
        net.connect(id, 0, net.addLayer(activation.name, activation.type, activation), 0);
    }
    // Each further output through a layer of its own name.
    for (int i = 1; i < c.outputs; ++i) {
        cv::dnn::LayerParams copy;
        copy.name = "output" + std::to_string(i);
        copy.type = "Identity";
        net.connect(id, i, net.addLayer(copy.name, copy.type, copy), 0);
    }
    net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    return net;
}

std::vector<cv::Mat> runNet(cv::dnn::Net& net, const Case& c, const std::vector<cv::Mat>& inputs) {
    net.setInput(inputs[0], "data");
    if (c.inputs == 2) net.setInput(inputs[1], "second");
    std::vector<cv::String> names;
    for (int i = 0; i < c.outputs; ++i)
        names.push_back(i > 0 ? "output" + std::to_string(i) : *c.activation ? "activation" : "layer");
    std::vector<cv::Mat> out;
    net.forward(out, names);
    for (auto& m : out) m = m.clone();
    return out;
}

class BandedLayerTest : public ::testing::TestWithParam<std::tuple<Case, Size>> {};

TEST_P(BandedLayerTest, GivesExactlyOpenCVsResult) {
    const auto& [c, size] = GetParam();
    std::vector<cv::Mat> inputs{randomTensor({1, size.channels, size.height, size.width}, 3)};
    if (c.inputs == 2) {
        // A scale's factors are one value a channel; the others take the same shape.
        std::vector<int> shape{1, size.channels, size.height, size.width};
        if (std::string(c.name) == "scaleBySecondInput") shape = {1, size.channels, 1, 1};
        inputs.push_back(randomTensor(shape, 5));
    }
    auto reference = oneLayerNet(c, size);
    const auto expected = runNet(reference, c, inputs);
    const int threads = cv::getNumThreads();
    for (int count : {1, 3, 16}) {
        SCOPED_TRACE("threads " + std::to_string(count));
        cv::setNumThreads(count);
        std::optional<DnnlConvolutionScope> scope(std::in_place);
        auto net = oneLayerNet(c, size);
        const auto actual = runNet(net, c, inputs);
        scope.reset();
        auto layer = net.getLayer("layer").dynamicCast<BandedLayer>();
        ASSERT_TRUE(layer);
        ASSERT_EQ(actual.size(), expected.size());
        for (std::size_t i = 0; i < actual.size(); ++i) {
            ASSERT_EQ(actual[i].size, expected[i].size);
            EXPECT_EQ(cv::norm(actual[i], expected[i], cv::NORM_INF), 0.0);
        }
        // The bands are as many as the threads that can run at once: those
        // asked for, no more than the cores this process may use.
        const int bands = expectedBands(c, size, static_cast<int>(ml::runningThreads()));
        if (bands >= 0)
            EXPECT_EQ(layer->lastBands(), bands);
        else
            EXPECT_GE(layer->lastBands(), 2);
    }
    cv::setNumThreads(threads);
}

std::string caseName(const ::testing::TestParamInfo<std::tuple<Case, Size>>& info) {
    return std::string(std::get<0>(info.param).name) + "_" + std::get<1>(info.param).name;
}

INSTANTIATE_TEST_SUITE_P(Layers, BandedLayerTest, ::testing::Combine(::testing::ValuesIn(kCases), ::testing::ValuesIn(kSizes)),
                         caseName);
INSTANTIATE_TEST_SUITE_P(ChannelSlices, BandedLayerTest,
                         ::testing::Combine(::testing::Values(kChannelSlice), ::testing::Values(kSizes[0], kSizes[1])),
                         caseName);

TEST(BandedLayerScopeTest, OnlyNetworksMadeInsideAScopeWrapOpenCVsLayers) {
    const Size size{"small", 4, 6, 6, false};
    const Case& c = kCases[0];
    {
        DnnlConvolutionScope scope;
        auto inside = oneLayerNet(c, size);
        EXPECT_TRUE(inside.getLayer("layer").dynamicCast<BandedLayer>());
    }
    auto outside = oneLayerNet(c, size);
    EXPECT_FALSE(outside.getLayer("layer").dynamicCast<BandedLayer>());
}

}  // namespace banded
}  // namespace
}  // namespace velorin::ml
