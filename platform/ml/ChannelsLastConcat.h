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
//
// The enlarged tensor is itself an enlargement (OpenCV's bilinear resize,
// sometimes cut to its first rows) of a tensor a quarter its size, written
// whole only to be read once here: such an input is enlarged by the
// concatenation itself, row by row into its own rows, and the resize and
// the cut do nothing (`linkEnlargements`).

#include <opencv2/dnn.hpp>
#include <opencv2/dnn/all_layers.hpp>

#include <vector>

#include "platform/ml/LinearTaps.h"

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

    // Input `input` is the bilinear enlargement with half-pixel centres of
    // the input `source` (one past the concatenated ones, connected for
    // this) to `height` x `width`, of which the concatenation takes the
    // first rows and columns. Set on a channels-last concatenation before
    // the network is first run.
    void enlargeInput(int input, int source, int height, int width);
    int enlargedInputs() const { return static_cast<int>(enlargements_.size()); }

    // Its reader, the convolution that alone reads it, makes the rows itself
    // as it reads them (`makeRow`), `readers` threads at once: the pass then
    // only takes its inputs, and the tensor is never written whole. Set by
    // the reader's finalize, which comes after this one's.
    void setMadeByReader(bool on, int readers);
    bool madeByReader() const { return madeByReader_; }
    // Row y of the current pass's concatenation, channels-last, into `row`;
    // `reader` (below `readers`) picks the calling thread's scratch.
    void makeRow(int y, float* row, int reader);
    // Whether `m`'s memory overlaps an input's the layer was finalized with
    // (OpenCV may give a later layer's output the memory of inputs no later
    // layer reads).
    bool overlapsInputs(const cv::Mat& m) const;

private:
    struct Enlargement {
        int input = 0, source = 0;
        int height = 0, width = 0;  // of the enlarged tensor before it is cut
        LinearTaps rows, columns;   // made for the source's size at finalize
    };
    // The concatenated inputs among all of them (the sources of the
    // enlargements follow them), and their number among `inputs` inputs.
    std::vector<cv::Mat> joined(const std::vector<cv::Mat>& inputs) const;
    std::size_t joinedCount(std::size_t inputs) const;
    const Enlargement* enlargementOf(int input) const;

    cv::Ptr<cv::dnn::ConcatLayer> inner_;
    bool channelsLastOutput_ = false;
    std::vector<Enlargement> enlargements_;
    // Per band (or reader thread), a row of an enlarged source blended down,
    // channels-last.
    std::vector<std::vector<float>> bandRows_;
    bool madeByReader_ = false;
    int readers_ = 0;
    // The inputs of the current pass, and the channels they make.
    std::vector<cv::Mat> pass_;
    int passChannels_ = 0;
    // The memory of the inputs at finalize.
    std::vector<std::pair<const uchar*, const uchar*>> inputMemory_;
};

// Hands each enlargement read by a channels-last concatenation alone (a
// bilinear resize with half-pixel centres of a convolution's output or a
// concatenation, the resize perhaps cut by a slice to its first rows and
// columns) to the concatenation, none of them among `outputs`. To be called
// after `linkChannelsLast` and before the network is first run. Answers the
// number of enlargements handed over.
int linkEnlargements(cv::dnn::Net& net, const std::vector<cv::String>& outputs);

// Hands each channels-last concatenation to the convolution that alone
// reads it, to make its rows as it reads them
// (DnnlConvolutionLayer::setRowSource), and connects the concatenation's
// inputs to that convolution too, so that OpenCV keeps their memory from
// other tensors until it has run. To be called after `linkEnlargements` and
// before the network is first run. Answers the number of convolutions.
int linkRowReaders(cv::dnn::Net& net);

}  // namespace velorin::ml
