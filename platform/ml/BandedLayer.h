// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// OpenCV's small layers (resize, pooling, element-wise sums and products,
// per-channel scales, slices) run by one turn of the thread pool each.
//
// OpenCV's own layers split every call among all of its threads, whatever the
// tensor's size: for the many small tensors of a segmentation network the
// threads' start and wait cost more than the work, and more threads are
// slower. A `BandedLayer` holds OpenCV's layer and runs it
//   - on the calling thread alone, when its tensors are small;
//   - in bands of whole channels, one a thread, when each channel is
//     computed from the same channel of the inputs (resize, pooling, a scale
//     fed as a second input) and there are several;
//   - in bands of rows, for an element-wise layer of one channel;
//   - as OpenCV would, otherwise.
// Every element is computed by OpenCV's own code either way (inside a band,
// OpenCV's loops run on the band's thread), so the results are the same;
// except that a global average pooling, a scale by per-channel factors fed
// as an input, a sum, difference, product or quotient of tensors of one
// shape and a slice into consecutive channel ranges run loops of our own
// (LayerLoops.h) that give the same floats, the element-wise ones and the
// slice in bands of elements of any channel count (an element-wise layer
// with an activation fused into it is left to OpenCV).

#include <string>

#include <opencv2/dnn.hpp>

#include "platform/ml/LayerLoops.h"

namespace velorin::ml {

class BandedLayer : public cv::dnn::Layer {
public:
    // Layers whose inputs and outputs each hold fewer elements than this run
    // on the calling thread alone.
    static constexpr std::size_t kSerialElements = std::size_t{1} << 16;

    // OpenCV's layer of `params.type` (one of `kinds()`), held by a new one.
    static cv::Ptr<cv::dnn::Layer> create(cv::dnn::LayerParams& params);
    // The layer types this wraps.
    static const std::vector<std::string>& kinds();

    BandedLayer(cv::Ptr<cv::dnn::Layer> inner, cv::dnn::LayerParams& params, bool perChannel);

    bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, int requiredOutputs,
                         std::vector<cv::dnn::MatShape>& outputs,
                         std::vector<cv::dnn::MatShape>& internals) const override;
    bool updateMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs) override;
    void finalize(cv::InputArrayOfArrays inputs, cv::OutputArrayOfArrays outputs) override;
    void forward(cv::InputArrayOfArrays inputs, cv::OutputArrayOfArrays outputs,
                 cv::OutputArrayOfArrays internals) override;
    bool setActivation(const cv::Ptr<cv::dnn::ActivationLayer>& layer) override;
    int inputNameToIndex(cv::String inputName) override;
    int outputNameToIndex(const cv::String& outputName) override;
    int64 getFLOPS(const std::vector<cv::dnn::MatShape>& inputs,
                   const std::vector<cv::dnn::MatShape>& outputs) const override;

    const cv::Ptr<cv::dnn::Layer>& inner() const { return inner_; }
    // The parameters OpenCV's layer was made with.
    const cv::dnn::LayerParams& params() const { return params_; }
    // The one layer that reads this one's output computes it on its own
    // from this one's input (ChannelsLastConcat.h): the pass does nothing.
    // Set before the network is first run.
    void setSkipped(bool on) { skipped_ = on; }
    bool skipped() const { return skipped_; }
    // How the last pass ran: 0 as OpenCV would (or by one call of our own
    // loop), 1 on the calling thread alone, more in that many bands (of
    // channels, rows or elements).
    int lastBands() const { return lastBands_; }

private:
    // Which of our own loops computes a pass, if one does (and for
    // `combine`, its operation).
    struct Own {
        enum Kind { none, means, scale, combine, copy };
        Kind kind = none;
        ElementOperation operation = ElementOperation::sum;
    };
    Own ownLoop(const std::vector<cv::Mat>& inputs, const std::vector<cv::Mat>& outputs) const;
    // Band `band` of `bands` (of channels, or of elements) by our own loop.
    void runOwn(const Own& own, const std::vector<cv::Mat>& inputs, std::vector<cv::Mat>& outputs, int band,
                int bands) const;
    // Bands of elements for an element-wise pass or a slice (at least one).
    int elementBands(const std::vector<cv::Mat>& inputs) const;
    // Bands of channels the tensors allow: 0 when they cannot be cut so.
    int channelBands(const std::vector<cv::Mat>& inputs, const std::vector<cv::Mat>& outputs) const;
    // Bands of rows the tensors allow: 0 when they cannot be cut so.
    int rowBands(const std::vector<cv::Mat>& inputs, const std::vector<cv::Mat>& outputs) const;

    cv::Ptr<cv::dnn::Layer> inner_;
    cv::dnn::LayerParams params_;
    bool perChannel_;
    bool skipped_ = false;
    bool activated_ = false;  // OpenCV's layer applies a fused activation
    int lastBands_ = 0;
};

}  // namespace velorin::ml
