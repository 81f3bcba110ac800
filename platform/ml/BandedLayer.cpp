// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ml/BandedLayer.h"

#include <opencv2/dnn/all_layers.hpp>

#include <algorithm>

#include "platform/ml/RunningThreads.h"

namespace velorin::ml {
namespace {

struct Kind {
    const char* type;
    cv::Ptr<cv::dnn::Layer> (*create)(cv::dnn::LayerParams&);
    bool perChannel;  // each output channel from the same channel of the inputs
};

const Kind kKinds[] = {
    {"Resize", [](cv::dnn::LayerParams& p) -> cv::Ptr<cv::dnn::Layer> { return cv::dnn::ResizeLayer::create(p); },
     true},
    {"Pooling", [](cv::dnn::LayerParams& p) -> cv::Ptr<cv::dnn::Layer> { return cv::dnn::PoolingLayer::create(p); },
     true},
    // OpenCV's element-wise layer keeps the channel count it was set up for.
    {"Eltwise", [](cv::dnn::LayerParams& p) -> cv::Ptr<cv::dnn::Layer> { return cv::dnn::EltwiseLayer::create(p); },
     false},
    {"Scale", [](cv::dnn::LayerParams& p) -> cv::Ptr<cv::dnn::Layer> { return cv::dnn::ScaleLayer::create(p); },
     true},
    {"Slice", [](cv::dnn::LayerParams& p) -> cv::Ptr<cv::dnn::Layer> { return cv::dnn::SliceLayer::create(p); },
     false},
};

bool plainTensor(const cv::Mat& m) { return m.dims == 4 && m.size[0] == 1 && m.isContinuous(); }

// Channels [first, last) of a plain tensor, in its memory.
cv::Mat channels(const cv::Mat& m, int first, int last) {
    const int sizes[] = {1, last - first, m.size[2], m.size[3]};
    const std::size_t plane = static_cast<std::size_t>(m.size[2]) * m.size[3] * m.elemSize();
    return cv::Mat(4, sizes, m.type(), const_cast<uchar*>(m.data) + first * plane);
}

// Rows [first, last) of a plain tensor of one channel, in its memory.
cv::Mat rows(const cv::Mat& m, int first, int last) {
    const int sizes[] = {1, 1, last - first, m.size[3]};
    const std::size_t row = static_cast<std::size_t>(m.size[3]) * m.elemSize();
    return cv::Mat(4, sizes, m.type(), const_cast<uchar*>(m.data) + first * row);
}

}  // namespace

const std::vector<std::string>& BandedLayer::kinds() {
    static const std::vector<std::string> names = [] {
        std::vector<std::string> v;
        for (const auto& k : kKinds) v.emplace_back(k.type);
        return v;
    }();
    return names;
}

cv::Ptr<cv::dnn::Layer> BandedLayer::create(cv::dnn::LayerParams& params) {
    for (const auto& k : kKinds)
        if (params.type == k.type) {
            auto inner = k.create(params);
            return cv::Ptr<cv::dnn::Layer>(new BandedLayer(inner, params, k.perChannel));
        }
    CV_Error(cv::Error::StsBadArg, "no banded form of layer type " + params.type);
}

BandedLayer::BandedLayer(cv::Ptr<cv::dnn::Layer> inner, cv::dnn::LayerParams& params, bool perChannel)
    : inner_(std::move(inner)), params_(params), perChannel_(perChannel) {
    setParamsFrom(params);
}

bool BandedLayer::getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, int requiredOutputs,
                                  std::vector<cv::dnn::MatShape>& outputs,
                                  std::vector<cv::dnn::MatShape>& internals) const {
    return inner_->getMemoryShapes(inputs, requiredOutputs, outputs, internals);
}

bool BandedLayer::updateMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs) {
    return inner_->updateMemoryShapes(inputs);
}

void BandedLayer::finalize(cv::InputArrayOfArrays inputs, cv::OutputArrayOfArrays outputs) {
    inner_->finalize(inputs, outputs);
}

bool BandedLayer::setActivation(const cv::Ptr<cv::dnn::ActivationLayer>& layer) {
    return inner_->setActivation(layer);
}

int BandedLayer::inputNameToIndex(cv::String inputName) { return inner_->inputNameToIndex(inputName); }

int BandedLayer::outputNameToIndex(const cv::String& outputName) { return inner_->outputNameToIndex(outputName); }

int64 BandedLayer::getFLOPS(const std::vector<cv::dnn::MatShape>& inputs,
                            const std::vector<cv::dnn::MatShape>& outputs) const {
    return inner_->getFLOPS(inputs, outputs);
}

int BandedLayer::channelBands(const std::vector<cv::Mat>& inputs, const std::vector<cv::Mat>& outputs) const {
    if (!perChannel_ || inputs.empty() || outputs.size() != 1 || !plainTensor(outputs[0])) return 0;
    const cv::Mat& out = outputs[0];
    const int count = out.size[1];
    const bool sameSpatial = type == "Scale";
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const cv::Mat& in = inputs[i];
        if (!plainTensor(in) || in.size[1] != count || in.type() != out.type()) return 0;
        // A scale's factors come as a second input of one value a channel.
        const bool factors = type == "Scale" && i == 1 && in.size[2] == 1 && in.size[3] == 1;
        if (sameSpatial && !factors && (in.size[2] != out.size[2] || in.size[3] != out.size[3])) return 0;
    }
    // Resize and pooling read one input; a scale's factors are an input, not weights.
    if ((type == "Resize" || type == "Pooling") && inputs.size() != 1) return 0;
    if (type == "Scale" && (inputs.size() != 2 || !blobs.empty() || !inner_->blobs.empty())) return 0;
    // One channel: OpenCV shares the plane out among its threads itself.
    return count < 2 ? 0 : static_cast<int>(std::min<long>(runningThreads(), count));
}

int BandedLayer::rowBands(const std::vector<cv::Mat>& inputs, const std::vector<cv::Mat>& outputs) const {
    // A one-channel element-wise layer: its rows are runs of the same length
    // in every tensor.
    if (type != "Eltwise" || inputs.empty() || outputs.size() != 1 || !plainTensor(outputs[0]) ||
        outputs[0].size[1] != 1)
        return 0;
    const cv::Mat& out = outputs[0];
    for (const auto& in : inputs)
        if (!plainTensor(in) || in.size != out.size || in.type() != out.type()) return 0;
    const long bands = std::min(runningThreads(), static_cast<long>(out.size[2]) / 4);
    return bands < 2 ? 0 : static_cast<int>(bands);
}

void BandedLayer::forward(cv::InputArrayOfArrays inputsArray, cv::OutputArrayOfArrays outputsArray,
                          cv::OutputArrayOfArrays internals) {
    if (skipped_) return;
    std::vector<cv::Mat> inputs, outputs;
    inputsArray.getMatVector(inputs);
    outputsArray.getMatVector(outputs);
    // The work grows with the larger side (a pooling reads far more than it writes).
    std::size_t in = 0, out = 0;
    for (const auto& m : inputs) in += m.total();
    for (const auto& m : outputs) out += m.total();
    const std::size_t elements = std::max(in, out);
    std::vector<cv::Mat> held;
    internals.getMatVector(held);
    int bands = elements < kSerialElements ? 1 : channelBands(inputs, outputs);
    bool byRows = false;
    if (bands == 0) {
        bands = rowBands(inputs, outputs);
        byRows = bands > 0;
    }
    if (bands > 1 && !held.empty()) bands = 0;  // scratch tensors are the whole layer's
    lastBands_ = bands;
    if (bands == 0) {
        inner_->forward(inputsArray, outputsArray, internals);
        return;
    }
    // Within OpenCV's parallel loop, its nested loops run on the calling
    // thread: one turn of the pool for the whole layer.
    cv::parallel_for_(
        cv::Range(0, bands),
        [&](const cv::Range& range) {
            for (int b = range.start; b < range.end; ++b) {
                if (bands == 1) {
                    inner_->forward(inputs, outputs, held);
                    continue;
                }
                const int count = outputs[0].size[byRows ? 2 : 1];
                const int first = count * b / bands;
                const int last = count * (b + 1) / bands;
                auto cut = [&](const cv::Mat& m) { return byRows ? rows(m, first, last) : channels(m, first, last); };
                std::vector<cv::Mat> in, out, scratch;
                for (const auto& m : inputs) in.push_back(cut(m));
                out.push_back(cut(outputs[0]));
                inner_->forward(in, out, scratch);
            }
        },
        bands);
}

}  // namespace velorin::ml
