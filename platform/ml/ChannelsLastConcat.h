// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// OpenCV's concatenation along channels, able to write its tensor
// channels-last for the oneDNN convolution that alone reads it.
//
// The decoder's 3 x 3 convolutions read concatenations of an enlarged
// tensor, a skip connection and a picture or recurrent state. Written NCHW
// (as OpenCV concatenates), each would be reordered into oneDNN's blocked
// layout, its channels padded to the block, on every pass; written
// channels-last, the convolution reads the concatenation as it is. The
// values are the same floats either way. Until `setChannelsLastOutput`,
// OpenCV's own layer computes.

#include <opencv2/dnn.hpp>
#include <opencv2/dnn/all_layers.hpp>

namespace velorin::ml {

class ChannelsLastConcat : public cv::dnn::Layer {
public:
    static cv::Ptr<cv::dnn::Layer> create(cv::dnn::LayerParams& params);
    explicit ChannelsLastConcat(cv::dnn::LayerParams& params);

    bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, int requiredOutputs,
                         std::vector<cv::dnn::MatShape>& outputs,
                         std::vector<cv::dnn::MatShape>& internals) const override;
    void finalize(cv::InputArrayOfArrays inputs, cv::OutputArrayOfArrays outputs) override;
    void forward(cv::InputArrayOfArrays inputs, cv::OutputArrayOfArrays outputs,
                 cv::OutputArrayOfArrays internals) override;

    // Whether the concatenation can be written channels-last: along the
    // channels, without padding (the tensors themselves are checked on each
    // pass).
    bool canWriteChannelsLast() const;
    // The output blob is to hold the tensor channels-last (its shape still
    // reads NCHW). Set before the network is first run.
    void setChannelsLastOutput(bool on) { channelsLastOutput_ = on; }
    bool channelsLastOutput() const { return channelsLastOutput_; }

private:
    cv::Ptr<cv::dnn::ConcatLayer> inner_;
    bool channelsLastOutput_ = false;
};

}  // namespace velorin::ml
