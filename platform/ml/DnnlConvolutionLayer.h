// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Convolutions of OpenCV's networks computed by oneDNN.
//
// OpenCV imports the graph and runs every other layer; each convolution it
// creates while a `DnnlConvolutionScope` is alive is one of these layers,
// which hands the work to oneDNN primitives built once for its fixed shapes
// (weights reordered once, the input and output moved between OpenCV's NCHW
// and the primitives' blocked layout on each pass). The output rows are
// shared out in bands among OpenCV's threads (no more than the processors
// the process may use), one primitive each, so every layer runs on OpenCV's
// one thread pool. A following activation
// oneDNN has (ReLU, ReLU6, hard swish, sigmoid, tanh) is fused into the
// primitive; OpenCV runs any other on its own. Shapes or types oneDNN cannot take
// (weights fed as an input, padding modes, other than four dimensions or
// float) fall back to OpenCV's own convolution, as does a primitive oneDNN
// refuses to build. A convolution of one to four channels (one group,
// stride 1) runs on the NCHW planes themselves (PlanarConvolution.h), in the
// same bands, unless it is to hand over channels-last tensors of more than
// one channel. A dense 3 x 3 convolution of stride 1 that reads its input
// channels-last runs by Winograd's minimal filtering on AVX2 where the
// processor has it (WinogradConvolution.h), in bands of tile rows; a
// 1 x 1 convolution of a channels-last tensor to one to four planes runs on
// the pixels' runs of channels (ChannelsLastProjection.h).
//
// The primitives compute channels-last (NHWC). Between two of these layers
// with nothing but a per-element activation in between, the tensor can stay
// channels-last in OpenCV's blob (same size, other order), which saves the
// two reorders around it; so can a concatenation one of these alone reads
// (ChannelsLastConcat.h). `linkChannelsLast` finds those pairs.

#include <memory>
#include <mutex>
#include <string>

#include <opencv2/dnn.hpp>
#include <opencv2/dnn/all_layers.hpp>

#include "platform/ml/ChannelsLastProjection.h"
#include "platform/ml/PlanarConvolution.h"
#include "platform/ml/WinogradConvolution.h"

namespace velorin::ml {

class ChannelsLastConcat;

class DnnlConvolutionLayer : public cv::dnn::Layer {
public:
    static cv::Ptr<cv::dnn::Layer> create(cv::dnn::LayerParams& params);
    explicit DnnlConvolutionLayer(cv::dnn::LayerParams& params);
    ~DnnlConvolutionLayer() override;

    bool getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, int requiredOutputs,
                         std::vector<cv::dnn::MatShape>& outputs,
                         std::vector<cv::dnn::MatShape>& internals) const override;
    bool setActivation(const cv::Ptr<cv::dnn::ActivationLayer>& layer) override;
    void finalize(cv::InputArrayOfArrays inputs, cv::OutputArrayOfArrays outputs) override;
    void forward(cv::InputArrayOfArrays inputs, cv::OutputArrayOfArrays outputs,
                 cv::OutputArrayOfArrays internals) override;

    // Whether the last finalize built a oneDNN primitive (false: OpenCV's
    // convolution runs, or the planar one).
    bool usesDnnl() const { return primitive_ != nullptr; }
    // Whether the last finalize chose the planar convolution of few channels.
    bool usesPlanar() const { return planar_ != nullptr; }
    // Whether the last finalize chose the Winograd convolution, or the
    // projection to few planes.
    bool usesWinograd() const { return winograd_ != nullptr; }
    bool usesProjection() const { return projection_ != nullptr; }
    // oneDNN's name for the code it picked ("brgconv:avx512_core", "ref:any"
    // for its slow reference loops, ...), "winograd_4x4:avx2" for the
    // Winograd convolution, "projection:avx2" for the projection; empty when
    // OpenCV computes.
    std::string implementation() const;
    // Bands of output rows the threads share (0 when OpenCV computes).
    int bands() const;

    // The input blob holds the tensor channels-last (its shape still reads
    // NCHW), or the output blob is to hold it so. Set before the network is
    // first run; OpenCV's fallback convolution converts on its own.
    void setChannelsLastInput(bool on) { channelsLastInput_ = on; }
    void setChannelsLastOutput(bool on) { channelsLastOutput_ = on; }
    bool channelsLastInput() const { return channelsLastInput_; }
    bool channelsLastOutput() const { return channelsLastOutput_; }
    // The input is the channels-last concatenation `concat`, read by this
    // layer alone: by Winograd shared out in tile rows, it makes the
    // concatenation's rows itself as it reads them, each thread its own
    // (the whole tensor, which would go out to memory and back, is never
    // written). Set before the network is first run.
    void setRowSource(const cv::Ptr<ChannelsLastConcat>& concat) { rowSource_ = concat; }
    // Whether the last finalize chose to make the rows.
    bool makesRows() const { return makesRows_; }

private:
    struct Primitive;
    // Makes the primitive for these NCHW shapes; false leaves OpenCV's
    // convolution to run.
    bool buildPrimitive(const std::vector<int>& input, const std::vector<int>& output);
    std::unique_ptr<Primitive> makePrimitive(const std::vector<int>& input, const std::vector<int>& output,
                                             int groups, bool hasBias) const;
    void forwardOnOpenCv(std::vector<cv::Mat>& inputs, std::vector<cv::Mat>& outputs,
                         cv::OutputArrayOfArrays internals);

    // The planar convolution for these shapes, or none.
    std::unique_ptr<PlanarConvolution> makePlanar(const std::vector<int>& input, const std::vector<int>& output) const;
    void forwardPlanar(const cv::Mat& input, cv::Mat& output) const;
    // Makes the Winograd convolution where it suits these shapes, and chooses
    // how the threads share it out; whether it did.
    bool makeWinograd(const std::vector<int>& input, const std::vector<int>& output);
    std::unique_ptr<ChannelsLastProjection> makeProjection(const std::vector<int>& input,
                                                           const std::vector<int>& output) const;
    void forwardProjection(const cv::Mat& input, cv::Mat& output);
    void forwardWinograd(const cv::Mat& input, cv::Mat& output);

    cv::Ptr<cv::dnn::BaseConvolutionLayer> fallback_;
    std::unique_ptr<PlanarConvolution> planar_;
    std::unique_ptr<WinogradConvolution> winograd_;
    std::unique_ptr<ChannelsLastProjection> projection_;
    int projectionBands_ = 0;
    int winogradShares_ = 0;
    bool winogradByOutputs_ = false;  // the shares are groups of outputs, else tiles (or tile rows)
    cv::Ptr<ChannelsLastConcat> rowSource_;
    bool makesRows_ = false;
    cv::Ptr<cv::dnn::ActivationLayer> activation_;
    std::unique_ptr<Primitive> primitive_;
    std::vector<int> inputShape_;
    std::vector<int> outputShape_;
    bool channelsLastInput_ = false;
    bool channelsLastOutput_ = false;
    // The fallback's NCHW tensors beside channels-last blobs.
    cv::Mat planarInput_;
    cv::Mat planarOutput_;
};

// Marks each pair of oneDNN convolutions of `net` where the first one's
// output reaches the second alone, through per-element activations only
// (which do not mind the order), and is none of `outputs` (the layers whose
// blobs the caller reads): the first writes channels-last, the second reads
// it so. A concatenation along channels read by one convolution alone, and
// none of `outputs`, is paired with it the same way. To be called after the
// network is read and before its first run. Answers the number of pairs.
int linkChannelsLast(cv::dnn::Net& net, const std::vector<cv::String>& outputs);

// While one lives, networks read by this thread or any other get their
// convolutions from `DnnlConvolutionLayer`, their concatenations from
// `ChannelsLastConcat`, and their resize, pooling,
// element-wise, scale and slice layers from OpenCV inside a `BandedLayer`. Scopes are serialised: OpenCV's
// layer registry is process-wide, so the replacement is in place only while
// a network is read.
class DnnlConvolutionScope {
public:
    DnnlConvolutionScope();
    ~DnnlConvolutionScope();
    DnnlConvolutionScope(const DnnlConvolutionScope&) = delete;
    DnnlConvolutionScope& operator=(const DnnlConvolutionScope&) = delete;

private:
    std::unique_lock<std::mutex> lock_;
};

}  // namespace velorin::ml
