// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ml/DnnlConvolutionLayer.h"

#include <oneapi/dnnl/dnnl.hpp>

#include <algorithm>
#include <limits>
#include <optional>
#include <string>
#include <unordered_map>

#ifdef VELORIN_HAVE_OPENMP
#include <omp.h>
#endif

#include "platform/log/Log.h"
#include "platform/ml/BandedLayer.h"
#include "platform/ml/ChannelsLastConcat.h"
#include "platform/ml/ComputePath.h"
#include "platform/ml/RunningThreads.h"
#include "platform/ml/ThreadShares.h"

namespace velorin::ml {
namespace {

using Tag = dnnl::memory::format_tag;
using Type = dnnl::memory::data_type;

std::mutex& registryMutex() {
    static std::mutex mutex;
    return mutex;
}

// Each share runs on one of OpenCV's threads, so oneDNN itself must not
// start OpenMP teams: its calls on this thread stay on this thread. (Idle
// OpenMP workers spin for milliseconds, which starves everything else on a
// busy machine.)
void runOnThisThreadOnly() {
#ifdef VELORIN_HAVE_OPENMP
    if (omp_get_max_threads() != 1) omp_set_num_threads(1);
#endif
}

// Output rows of the smallest band a thread takes.
constexpr long kMinRows = 4;
// Winograd tiles a thread below which the threads share the outputs.
constexpr int kFewTilesAThread = 16;
// Weights that are large, and output pixels a thread below which the
// threads share such a convolution's outputs.
constexpr std::size_t kLargeWeights = std::size_t{256} << 10;
constexpr long kFewPixelsAThread = 256;

struct Eltwise {
    dnnl::algorithm algorithm = dnnl::algorithm::undef;
    float alpha = 0.0f;
    float beta = 0.0f;
};

// The oneDNN element-wise operation that computes `layer`, if there is one.
std::optional<Eltwise> eltwiseOf(const cv::Ptr<cv::dnn::ActivationLayer>& layer) {
    if (auto relu = layer.dynamicCast<cv::dnn::ReLULayer>())
        return Eltwise{dnnl::algorithm::eltwise_relu, relu->negativeSlope, 0.0f};
    if (auto relu6 = layer.dynamicCast<cv::dnn::ReLU6Layer>())
        return Eltwise{dnnl::algorithm::eltwise_clip, relu6->minValue, relu6->maxValue};
    // x * clamp(x / 6 + 1/2, 0, 1) in both libraries.
    if (layer.dynamicCast<cv::dnn::HardSwishLayer>()) return Eltwise{dnnl::algorithm::eltwise_hardswish};
    if (layer.dynamicCast<cv::dnn::SigmoidLayer>()) return Eltwise{dnnl::algorithm::eltwise_logistic};
    if (layer.dynamicCast<cv::dnn::TanHLayer>()) return Eltwise{dnnl::algorithm::eltwise_tanh};
    return std::nullopt;
}

// The same function for our own convolutions.
VectorActivation vectorActivationOf(const Eltwise& e) {
    using Kind = VectorActivation::Kind;
    switch (e.algorithm) {
        // Without a slope, max(x, 0): a clip with no upper bound.
        case dnnl::algorithm::eltwise_relu:
            return e.alpha == 0.0f ? VectorActivation{Kind::clip, 0.0f, std::numeric_limits<float>::infinity()}
                                   : VectorActivation{Kind::relu, e.alpha, 0.0f};
        case dnnl::algorithm::eltwise_clip: return {Kind::clip, e.alpha, e.beta};
        case dnnl::algorithm::eltwise_hardswish: return {Kind::hardSwish};
        case dnnl::algorithm::eltwise_logistic: return {Kind::sigmoid};
        case dnnl::algorithm::eltwise_tanh: return {Kind::tanh};
        default: return {};
    }
}

// The sizes and leading padding of a convolution's NCHW shapes, in the
// fields the planar and the Winograd convolutions share.
template <class Shape>
Shape geometryOf(const std::vector<int>& input, const std::vector<int>& output,
                 const cv::dnn::BaseConvolutionLayer& k) {
    Shape shape;
    shape.channels = input[1];
    shape.outputs = output[1];
    shape.height = input[2];
    shape.width = input[3];
    shape.outHeight = output[2];
    shape.outWidth = output[3];
    shape.padTop = static_cast<int>(k.pads_begin[0]);
    shape.padLeft = static_cast<int>(k.pads_begin[1]);
    return shape;
}

// Whether the blobs' bias, where they have one, is one float an output
// channel.
bool biasFits(const std::vector<cv::Mat>& blobs, int outputs) {
    return blobs.size() < 2 || (blobs[1].type() == CV_32F && blobs[1].isContinuous() &&
                                blobs[1].total() == static_cast<size_t>(outputs));
}

const float* biasOf(const std::vector<cv::Mat>& blobs) { return blobs.size() > 1 ? blobs[1].ptr<float>() : nullptr; }

dnnl::memory::dims pairOf(const std::vector<size_t>& v, long offset = 0) {
    return {static_cast<long>(v[0]) + offset, static_cast<long>(v[1]) + offset};
}

// Strides of a whole NCHW-shaped tensor stored channels-first or -last.
dnnl::memory::dims stridesOf(long channels, long height, long width, bool channelsLast) {
    if (channelsLast) return {channels * height * width, 1, width * channels, channels};
    return {channels * height * width, height * width, width, 1};
}

// Copies a float tensor of NCHW shape from one order into the other; `to`
// keeps its memory when it has the shape already.
void convertOrder(const cv::Mat& from, cv::Mat& to, bool toChannelsLast) {
    to.create(from.dims, from.size.p, CV_32F);
    const long n = from.size[0], c = from.size[1], h = from.size[2], w = from.size[3];
    const dnnl::engine engine(dnnl::engine::kind::cpu, 0);
    const dnnl::memory::dims dims{n, c, h, w};
    dnnl::memory source({dims, Type::f32, stridesOf(c, h, w, !toChannelsLast)}, engine,
                        const_cast<float*>(from.ptr<float>()));
    dnnl::memory destination({dims, Type::f32, stridesOf(c, h, w, toChannelsLast)}, engine, to.ptr<float>());
    dnnl::stream stream(engine);
    dnnl::reorder(source, destination).execute(stream, source, destination);
    stream.wait();
}

}  // namespace

struct DnnlConvolutionLayer::Primitive {
    // One band of output rows, computed by one thread with its own primitive
    // from the input rows it needs (the rows above and below the input become
    // the band's padding).
    struct Slice {
        dnnl::stream stream;
        dnnl::convolution_forward convolution;
        // Strided views of the band in OpenCV's blobs, at these offsets
        // (floats); the data handles are set on each pass.
        dnnl::memory userSource;
        dnnl::memory userDestination;
        std::size_t sourceOffset = 0;
        std::size_t destinationOffset = 0;
        // The band in the primitive's own layout: its own buffers with a
        // reorder each way, or (`direct...`) the blob's memory itself, a
        // channels-last band of rows being one run of floats.
        dnnl::memory source;
        dnnl::memory destination;
        dnnl::reorder toSource;
        dnnl::reorder fromDestination;
        bool directSource = false;
        bool directDestination = false;
        std::unordered_map<int, dnnl::memory> arguments;
    };

    dnnl::engine engine{dnnl::engine::kind::cpu, 0};
    std::vector<Slice> slices;
    std::string implementation;
};

cv::Ptr<cv::dnn::Layer> DnnlConvolutionLayer::create(cv::dnn::LayerParams& params) {
    return cv::Ptr<cv::dnn::Layer>(new DnnlConvolutionLayer(params));
}

DnnlConvolutionLayer::DnnlConvolutionLayer(cv::dnn::LayerParams& params)
    : fallback_(cv::dnn::ConvolutionLayer::create(params)) {
    setParamsFrom(params);
}

DnnlConvolutionLayer::~DnnlConvolutionLayer() = default;

bool DnnlConvolutionLayer::getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, int requiredOutputs,
                                           std::vector<cv::dnn::MatShape>& outputs,
                                           std::vector<cv::dnn::MatShape>& internals) const {
    if (rowSource_ && inputs.size() > 1)  // the rest only keep the row source's inputs
        return fallback_->getMemoryShapes({inputs[0]}, requiredOutputs, outputs, internals);
    return fallback_->getMemoryShapes(inputs, requiredOutputs, outputs, internals);
}

int DnnlConvolutionLayer::bands() const {
    if (winograd_) return winogradShares_;
    if (projection_) return projectionBands_;
    return primitive_ ? static_cast<int>(primitive_->slices.size()) : 0;
}

std::string DnnlConvolutionLayer::implementation() const {
    if (winograd_) return "winograd_4x4:avx2";
    if (projection_) return "projection:avx2";
    return primitive_ ? primitive_->implementation : std::string();
}

bool DnnlConvolutionLayer::setActivation(const cv::Ptr<cv::dnn::ActivationLayer>& layer) {
    if (planar_ || projection_) return false;  // OpenCV runs the activation on its own
    // OpenCV clears a fused activation with an empty one when it sets the
    // network up again.
    const auto eltwise = layer.empty() ? std::nullopt : eltwiseOf(layer);
    if (!layer.empty() && !eltwise) return false;  // OpenCV runs it on its own
    auto previous = activation_;
    activation_ = layer;
    if (winograd_) {
        winograd_->setActivation(eltwise ? vectorActivationOf(*eltwise) : VectorActivation{});
        fallback_->setActivation(layer);
        return !layer.empty();
    }
    // OpenCV fuses after it has finalised the layers: the primitive is made
    // again with the activation inside, or kept as it was if oneDNN refuses.
    if (primitive_ && !buildPrimitive(inputShape_, outputShape_)) {
        activation_ = previous;
        buildPrimitive(inputShape_, outputShape_);
        return false;
    }
    fallback_->setActivation(layer);
    return !layer.empty();
}

bool DnnlConvolutionLayer::buildPrimitive(const std::vector<int>& input, const std::vector<int>& output) {
    primitive_.reset();
    // oneDNN sizes its work for the threads it may use when it makes a
    // primitive: one, as when it runs.
    runOnThisThreadOnly();
    const auto& k = *fallback_;
    if (blobs.empty() || input.size() != 4 || output.size() != 4 || blobs[0].dims != 4 ||
        blobs[0].type() != CV_32F || !blobs[0].isContinuous() || !k.padMode.empty() || k.kernel_size.size() != 2 ||
        k.strides.size() != 2 || k.dilations.size() != 2 || k.pads_begin.size() != 2 || k.pads_end.size() != 2)
        return false;
    const cv::Mat& w = blobs[0];
    const int outputs = w.size[0];
    if (w.size[1] < 1 || input[1] % w.size[1] != 0) return false;
    const int groups = input[1] / w.size[1];
    if (outputs % groups != 0 || output[1] != outputs) return false;
    if (!biasFits(blobs, outputs)) return false;

    try {
        primitive_ = makePrimitive(input, output, groups, blobs.size() > 1);
    } catch (const dnnl::error& e) {
        log::info("Convolution " + name + " runs on OpenCV: " + e.what());
    }
    return primitive_ != nullptr;
}

std::unique_ptr<DnnlConvolutionLayer::Primitive> DnnlConvolutionLayer::makePrimitive(const std::vector<int>& input,
                                                                                     const std::vector<int>& output,
                                                                                     int groups, bool hasBias) const {
    const auto& k = *fallback_;
    const cv::Mat& w = blobs[0];
    const long outputs = w.size[0];
    const long n = input[0], channels = input[1], height = input[2], width = input[3];
    const long outHeight = output[2], outWidth = output[3];
    const long stride = static_cast<long>(k.strides[0]);
    const long reach = (static_cast<long>(k.kernel_size[0]) - 1) * static_cast<long>(k.dilations[0]) + 1;
    const long padTop = static_cast<long>(k.pads_begin[0]);
    auto p = std::make_unique<Primitive>();
    dnnl::stream stream(p->engine);
    const long threads = runningThreads();
    // A depthwise convolution whose kernel reaches further than a band's
    // rows (the dilated ones on the smallest picture) is shared out by
    // channels: in bands of rows, each band would move nearly the whole
    // input into the primitive's layout. (Bands of channels read and write
    // strided views, which costs more where the reach is short.)
    const bool depthwise = groups == channels && groups == outputs && groups > 1;
    const long bandRows = outHeight / std::max(1L, threads);
    const bool byChannels = depthwise && threads > 1 && reach - 1 > bandRows * stride;
    // A dense convolution of large weights on the smallest picture that
    // widens its input into NCHW, or on a single pixel, is shared out by
    // outputs: in bands of rows, each thread would read all of the weights
    // (from memory: the network's weights outgrow the caches) for its few
    // pixels, and a single pixel makes one band. (Each share reorders the
    // whole input, and channels-last bands of outputs of several pixels are
    // strided views to reorder into: elsewhere that costs more than it saves.)
    const std::size_t weightBytes = w.total() * sizeof(float);
    const long pixels = outHeight * outWidth;
    const bool byOutputs = groups == 1 && threads > 1 && weightBytes > kLargeWeights &&
                           (pixels == 1 || (!channelsLastOutput_ && outputs > channels &&
                                            pixels < kFewPixelsAThread * threads));
    const long shares = byChannels   ? std::clamp(std::min(threads, channels / 8), 1L, kMaxShares)
                        : byOutputs ? std::clamp(std::min(threads, outputs / 8), 1L, kMaxShares)
                                    : std::clamp(std::min(threads, outHeight / kMinRows), 1L, kMaxShares);
    const float* biasValues = hasBias ? blobs[1].ptr<float>() : nullptr;

    dnnl::primitive_attr attributes;
    attributes.set_scratchpad_mode(dnnl::scratchpad_mode::user);
    if (activation_) {
        if (auto eltwise = eltwiseOf(activation_)) {
            dnnl::post_ops ops;
            ops.append_eltwise(1.0f, eltwise->algorithm, eltwise->alpha, eltwise->beta);
            attributes.set_post_ops(ops);
        }
    }
    const auto strides = pairOf(k.strides);
    const auto dilations = pairOf(k.dilations, -1);  // oneDNN counts the holes
    const dnnl::memory::dims sourceStrides = stridesOf(channels, height, width, channelsLastInput_);
    const dnnl::memory::dims destinationStrides = stridesOf(outputs, outHeight, outWidth, channelsLastOutput_);
    // The weights of outputs [from, to): the whole for a band of rows.
    std::optional<dnnl::memory> weights;
    long weightsFrom = -1;
    auto weightsOf = [&](long from, long to, const dnnl::memory::desc& wanted) {
        if (weights && weightsFrom == from && weights->get_desc() == wanted) return;  // the bands share one copy
        const long count = to - from;
        const dnnl::memory::dims dims =
            groups > 1 ? dnnl::memory::dims{depthwise ? count : groups, depthwise ? 1 : outputs / groups, w.size[1],
                                            w.size[2], w.size[3]}
                       : dnnl::memory::dims{count, w.size[1], w.size[2], w.size[3]};
        const std::size_t perOutput = static_cast<std::size_t>(w.size[1]) * w.size[2] * w.size[3];
        dnnl::memory user({dims, Type::f32, groups > 1 ? Tag::goihw : Tag::oihw}, p->engine,
                          const_cast<float*>(w.ptr<float>() + from * perOutput));
        weights.emplace(wanted, p->engine);
        dnnl::reorder(user, *weights).execute(stream, user, *weights);
        stream.wait();
        weightsFrom = from;
    };
    // Share i's part of [0, count), rounded to eights (the last share takes the rest).
    auto eightsOf = [&](long count, long i) {
        return std::pair{count * i / shares / 8 * 8, i + 1 == shares ? count : count * (i + 1) / shares / 8 * 8};
    };
    for (long i = 0; i < shares; ++i) {
        const bool byRows = !byChannels && !byOutputs;
        const long first = byRows ? outHeight * i / shares : 0;
        const long last = byRows ? outHeight * (i + 1) / shares : outHeight;
        // The share's outputs, and the input channels they read.
        const auto [from, to] = byRows ? std::pair{0L, outputs} : eightsOf(outputs, i);
        const auto [sourceFrom, sourceTo] = byChannels ? std::pair{from, to} : std::pair{0L, channels};
        const long sourceChannels = sourceTo - sourceFrom;
        const long bandOutputs = to - from;
        const long bandGroups = byChannels ? bandOutputs : groups;
        const dnnl::memory::dims weightDims =
            bandGroups > 1
                ? dnnl::memory::dims{bandGroups, bandOutputs / bandGroups, w.size[1], w.size[2], w.size[3]}
                : dnnl::memory::dims{bandOutputs, w.size[1], w.size[2], w.size[3]};
        const dnnl::memory::desc weightsAny(weightDims, Type::f32, Tag::any);
        const dnnl::memory::desc biasDesc({bandOutputs}, Type::f32, Tag::x);
        // Input rows of the band, some of them padding.
        const long start = first * stride - padTop;
        const long end = (last - 1) * stride - padTop + reach;
        const long top = std::max(0L, start);
        const long bottom = std::min(height, end);
        const dnnl::memory::dims sourceDims{n, sourceChannels, bottom - top, width};
        const dnnl::memory::dims destinationDims{n, bandOutputs, last - first, outWidth};
        const dnnl::memory::dims padBegin{top - start, static_cast<long>(k.pads_begin[1])};
        const dnnl::memory::dims padEnd{end - bottom, static_cast<long>(k.pads_end[1])};
        const dnnl::memory::desc sourceDense(sourceDims, Type::f32, Tag::nhwc);
        const dnnl::memory::desc destinationDense(destinationDims, Type::f32, Tag::nhwc);
        const dnnl::memory::desc sourceAny(sourceDims, Type::f32, Tag::any);
        const dnnl::memory::desc destinationAny(destinationDims, Type::f32, Tag::any);
        auto describe = [&](const dnnl::memory::desc& source, const dnnl::memory::desc& destination) {
            // A zero bias description leaves the bias out.
            const dnnl::convolution_forward::desc desc(
                dnnl::prop_kind::forward_inference, dnnl::algorithm::convolution_direct, source, weightsAny,
                hasBias ? biasDesc : dnnl::memory::desc(), destination, strides, dilations, padBegin, padEnd);
            return dnnl::convolution_forward::primitive_desc(desc, attributes, p->engine);
        };
        // Channels-last sides are asked for as such, so the primitive works
        // in the blob itself, unless only oneDNN's reference code computes
        // that (as for most shapes below AVX-512). A channels-last input is
        // then tried with a channels-last output of the primitive's own,
        // reordered into the blob (oneDNN's direct AVX2 convolutions take
        // channels-last on both sides or neither); failing that, the
        // primitive takes its own layout and the reorders read and write the
        // blob channels-last.
        auto reference = [](const dnnl::convolution_forward::primitive_desc& d) {
            return std::string(d.impl_info_str()).rfind("ref", 0) == 0;
        };
        auto pd = describe(channelsLastInput_ ? sourceDense : sourceAny,
                           channelsLastOutput_ ? destinationDense : destinationAny);
        if (channelsLastInput_ && !channelsLastOutput_ && reference(pd)) pd = describe(sourceDense, destinationDense);
        if ((channelsLastInput_ || channelsLastOutput_) && reference(pd)) pd = describe(sourceAny, destinationAny);

        p->implementation = pd.impl_info_str();
        Primitive::Slice slice;
        slice.stream = dnnl::stream(p->engine);
        slice.convolution = dnnl::convolution_forward(pd);
        // Offsets of the band's first row and channel, in either order.
        slice.sourceOffset = static_cast<std::size_t>(top * width * (channelsLastInput_ ? channels : 1) +
                                                      sourceFrom * (channelsLastInput_ ? 1 : height * width));
        slice.destinationOffset = static_cast<std::size_t>(first * outWidth * (channelsLastOutput_ ? outputs : 1) +
                                                           from * (channelsLastOutput_ ? 1 : outHeight * outWidth));
        slice.userSource = dnnl::memory({sourceDims, Type::f32, sourceStrides}, p->engine, DNNL_MEMORY_NONE);
        slice.userDestination =
            dnnl::memory({destinationDims, Type::f32, destinationStrides}, p->engine, DNNL_MEMORY_NONE);
        // (A band of channels is no run of floats.)
        slice.directSource = channelsLastInput_ && n == 1 && !byChannels && pd.src_desc() == sourceDense;
        slice.directDestination = channelsLastOutput_ && n == 1 && byRows && pd.dst_desc() == destinationDense;
        if (slice.directSource) {
            slice.source = dnnl::memory(pd.src_desc(), p->engine, DNNL_MEMORY_NONE);
        } else {
            slice.source = dnnl::memory(pd.src_desc(), p->engine);
            slice.toSource = dnnl::reorder(slice.userSource, slice.source);
        }
        if (slice.directDestination) {
            slice.destination = dnnl::memory(pd.dst_desc(), p->engine, DNNL_MEMORY_NONE);
        } else {
            slice.destination = dnnl::memory(pd.dst_desc(), p->engine);
            slice.fromDestination = dnnl::reorder(slice.destination, slice.userDestination);
        }
        // The bands of rows share one copy of the weights when the
        // primitives agree on its layout, as they do for bands of one shape.
        weightsOf(from, to, pd.weights_desc());
        slice.arguments = {{DNNL_ARG_SRC, slice.source},
                           {DNNL_ARG_WEIGHTS, *weights},
                           {DNNL_ARG_DST, slice.destination},
                           {DNNL_ARG_SCRATCHPAD, dnnl::memory(pd.scratchpad_desc(), p->engine)}};
        if (biasValues) {
            dnnl::memory bias(biasDesc, p->engine);
            std::copy_n(biasValues + from, bandOutputs, static_cast<float*>(bias.get_data_handle()));
            slice.arguments.emplace(DNNL_ARG_BIAS, bias);
        }
        p->slices.push_back(std::move(slice));
    }
    return p;
}

void DnnlConvolutionLayer::finalize(cv::InputArrayOfArrays inputsArray, cv::OutputArrayOfArrays outputsArray) {
    std::vector<cv::Mat> inputs, outputs;
    inputsArray.getMatVector(inputs);
    outputsArray.getMatVector(outputs);
    if (rowSource_ && inputs.size() > 1) inputs.resize(1);
    primitive_.reset();
    planar_.reset();
    projection_.reset();
    winograd_.reset();
    winogradShares_ = 0;
    makesRows_ = false;
    bool built = false;
    if (inputs.size() == 1 && outputs.size() == 1 && inputs[0].type() == CV_32F && outputs[0].type() == CV_32F) {
        inputShape_.assign(inputs[0].size.p, inputs[0].size.p + inputs[0].dims);
        outputShape_.assign(outputs[0].size.p, outputs[0].size.p + outputs[0].dims);
        planar_ = makePlanar(inputShape_, outputShape_);
        if (!planar_) projection_ = makeProjection(inputShape_, outputShape_);
        built = planar_ != nullptr || projection_ != nullptr || makeWinograd(inputShape_, outputShape_) ||
                buildPrimitive(inputShape_, outputShape_);
    }
    if (!built) fallback_->finalize(inputs, outputsArray);
    if (rowSource_) {
        // Not where OpenCV gave the output the memory of an input of the
        // concatenation, which the rows are made from as the output is written.
        makesRows_ = winograd_ && !winogradByOutputs_ && rowSource_->channelsLastOutput() &&
                     !rowSource_->overlapsInputs(outputs[0]);
        if (makesRows_)
            winogradShares_ = static_cast<int>(sharesOf(winograd_->tileRows()));
        rowSource_->setMadeByReader(makesRows_, winogradShares_);
    }
}

void DnnlConvolutionLayer::forward(cv::InputArrayOfArrays inputsArray, cv::OutputArrayOfArrays outputsArray,
                                   cv::OutputArrayOfArrays internals) {
    std::vector<cv::Mat> inputs, outputs;
    inputsArray.getMatVector(inputs);
    outputsArray.getMatVector(outputs);
    if (rowSource_ && inputs.size() > 1) inputs.resize(1);
    if (planar_) {
        forwardPlanar(inputs[0], outputs[0]);
        return;
    }
    if (projection_) {
        forwardProjection(inputs[0], outputs[0]);
        return;
    }
    if (winograd_) {
        forwardWinograd(inputs[0], outputs[0]);
        return;
    }
    if (!primitive_) {
        forwardOnOpenCv(inputs, outputs, internals);
        return;
    }
    float* source = const_cast<float*>(inputs[0].ptr<float>());
    float* destination = outputs[0].ptr<float>();
    auto& slices = primitive_->slices;
    std::mutex failureMutex;
    std::string failure;
    auto run = [&](const cv::Range& range) {
        runOnThisThreadOnly();
        for (int i = range.start; i < range.end; ++i) {
            auto& slice = slices[i];
            try {
                if (slice.directSource) {
                    slice.source.set_data_handle(source + slice.sourceOffset);
                } else {
                    slice.userSource.set_data_handle(source + slice.sourceOffset);
                    slice.toSource.execute(slice.stream, slice.userSource, slice.source);
                }
                if (slice.directDestination) slice.destination.set_data_handle(destination + slice.destinationOffset);
                slice.convolution.execute(slice.stream, slice.arguments);
                if (!slice.directDestination) {
                    slice.userDestination.set_data_handle(destination + slice.destinationOffset);
                    slice.fromDestination.execute(slice.stream, slice.destination, slice.userDestination);
                }
                slice.stream.wait();
            } catch (const dnnl::error& e) {
                std::lock_guard lock(failureMutex);
                failure = e.what();
            }
        }
    };
    const int shares = static_cast<int>(slices.size());
    cv::parallel_for_(cv::Range(0, shares), run, shares);
    if (!failure.empty()) CV_Error(cv::Error::StsError, "oneDNN convolution failed: " + failure);
}

std::unique_ptr<PlanarConvolution> DnnlConvolutionLayer::makePlanar(const std::vector<int>& input,
                                                                   const std::vector<int>& output) const {
    const auto& k = *fallback_;
    if (activation_ || blobs.empty() || input.size() != 4 || output.size() != 4 || input[0] != 1 ||
        // A tensor of one channel is the same run of floats in either order.
        (channelsLastInput_ && input[1] != 1) || (channelsLastOutput_ && output[1] != 1) || blobs[0].dims != 4 ||
        blobs[0].type() != CV_32F ||
        !blobs[0].isContinuous() || !k.padMode.empty() || k.kernel_size.size() != 2 || k.strides.size() != 2 ||
        k.dilations.size() != 2 || k.pads_begin.size() != 2)
        return nullptr;
    const cv::Mat& w = blobs[0];
    if (w.size[1] != input[1] || w.size[0] != output[1] ||
        !PlanarConvolution::suits(input[1], output[1], 1, static_cast<int>(k.strides[0]),
                                  static_cast<int>(k.strides[1])))
        return nullptr;
    if (!biasFits(blobs, output[1])) return nullptr;
    auto shape = geometryOf<PlanarConvolutionShape>(input, output, k);
    shape.kernelHeight = static_cast<int>(k.kernel_size[0]);
    shape.kernelWidth = static_cast<int>(k.kernel_size[1]);
    shape.dilationHeight = static_cast<int>(k.dilations[0]);
    shape.dilationWidth = static_cast<int>(k.dilations[1]);
    if (w.size[2] != shape.kernelHeight || w.size[3] != shape.kernelWidth) return nullptr;
    return std::make_unique<PlanarConvolution>(shape, w.ptr<float>(), biasOf(blobs));
}

void DnnlConvolutionLayer::forwardPlanar(const cv::Mat& input, cv::Mat& output) const {
    const float* source = input.ptr<float>();
    float* destination = output.ptr<float>();
    const long rows = planar_->shape().outHeight;
    const long shares = sharesOf(rows / kMinRows);
    forShares(rows, shares, [&](int first, int last, long) { planar_->compute(source, destination, first, last); });
}

std::unique_ptr<ChannelsLastProjection> DnnlConvolutionLayer::makeProjection(const std::vector<int>& input,
                                                                           const std::vector<int>& output) const {
    const auto& k = *fallback_;
    // Channels-last in, planes out (or one plane, the same floats either way).
    if (activation_ || !channelsLastInput_ || (channelsLastOutput_ && output[1] != 1) ||
        !ChannelsLastProjection::available() || blobs.empty() || input.size() != 4 || output.size() != 4 ||
        input[0] != 1 || blobs[0].dims != 4 || blobs[0].type() != CV_32F || !blobs[0].isContinuous() ||
        !k.padMode.empty() || k.kernel_size.size() != 2 || k.strides.size() != 2 || k.pads_begin.size() != 2 ||
        k.pads_end.size() != 2)
        return nullptr;
    const cv::Mat& w = blobs[0];
    if (w.size[0] != output[1] || w.size[1] != input[1] || w.size[2] != 1 || w.size[3] != 1 || k.strides[0] != 1 ||
        k.strides[1] != 1 || k.pads_begin[0] != 0 || k.pads_begin[1] != 0 || k.pads_end[0] != 0 ||
        k.pads_end[1] != 0 || output[2] != input[2] || output[3] != input[3] ||
        !ChannelsLastProjection::suits(input[1], output[1]))
        return nullptr;
    if (!biasFits(blobs, output[1])) return nullptr;
    return std::make_unique<ChannelsLastProjection>(input[1], output[1], input[2] * input[3], w.ptr<float>(),
                                                    biasOf(blobs));
}

void DnnlConvolutionLayer::forwardProjection(const cv::Mat& input, cv::Mat& output) {
    const float* source = input.ptr<float>();
    float* destination = output.ptr<float>();
    const long pixels = projection_->pixels();
    const long shares = sharesOf(pixels / 1024);
    projectionBands_ = static_cast<int>(shares);
    forShares(pixels, shares,
              [&](int first, int last, long) { projection_->compute(source, destination, first, last); });
}

bool DnnlConvolutionLayer::makeWinograd(const std::vector<int>& input, const std::vector<int>& output) {
    const auto& k = *fallback_;
    if (!channelsLastInput_ || !WinogradConvolution::available() || blobs.empty() || input.size() != 4 ||
        output.size() != 4 || input[0] != 1 || blobs[0].dims != 4 || blobs[0].type() != CV_32F ||
        !blobs[0].isContinuous() || !k.padMode.empty() || k.kernel_size.size() != 2 || k.strides.size() != 2 ||
        k.dilations.size() != 2 || k.pads_begin.size() != 2 || k.pads_end.size() != 2)
        return false;
    const cv::Mat& w = blobs[0];
    if (w.size[0] != output[1] || w.size[1] != input[1] ||
        !WinogradConvolution::suits(input[1], output[1], 1, static_cast<int>(k.kernel_size[0]),
                                    static_cast<int>(k.kernel_size[1]), static_cast<int>(k.strides[0]),
                                    static_cast<int>(k.strides[1]), static_cast<int>(k.dilations[0]),
                                    static_cast<int>(k.dilations[1])) ||
        w.size[2] != 3 || w.size[3] != 3)
        return false;
    if (!biasFits(blobs, output[1])) return false;
    std::optional<Eltwise> eltwise;
    if (activation_) {
        eltwise = eltwiseOf(activation_);
        if (!eltwise) return false;
    }
    const auto shape = geometryOf<WinogradShape>(input, output, k);
    // Every output pixel's 3 x 3 inputs lie in the input or its padding.
    if (shape.outHeight != shape.height + shape.padTop + static_cast<int>(k.pads_end[0]) - 2 ||
        shape.outWidth != shape.width + shape.padLeft + static_cast<int>(k.pads_end[1]) - 2)
        return false;
    winograd_ = std::make_unique<WinogradConvolution>(shape, w.ptr<float>(), biasOf(blobs));
    if (eltwise) winograd_->setActivation(vectorActivationOf(*eltwise));
    // The smallest picture's layers have a few tiles a thread and large
    // weights, which come from memory each frame: shared out by tiles, each
    // thread would read all of them for its few tiles, so there the threads
    // take the outputs between them instead (transforming the whole input
    // each). (From some 30 tiles a thread on, the tiles share better.)
    const long threads = runningThreads();
    const int tiles = winograd_->tiles();
    winogradByOutputs_ = threads > 1 && winograd_->weightBytes() > kLargeWeights && tiles < kFewTilesAThread * threads;
    const long shares = winogradByOutputs_ ? std::min<long>(threads, winograd_->outputGroups())
                                           : std::min<long>(threads, tiles / 6);
    winogradShares_ = static_cast<int>(std::clamp(shares, 1L, kMaxShares));
    return true;
}

void DnnlConvolutionLayer::forwardWinograd(const cv::Mat& input, cv::Mat& output) {
    const float* source = input.ptr<float>();
    float* destination = output.ptr<float>();
    if (makesRows_) {
        forShares(winograd_->tileRows(), winogradShares_, [&](int first, int last, long share) {
            winograd_->computeFromRows(
                [&](int y, float* row) { rowSource_->makeRow(y, row, static_cast<int>(share)); }, destination,
                channelsLastOutput_, first, last);
        });
        return;
    }
    const int tiles = winograd_->tiles(), groups = winograd_->outputGroups();
    forShares(winogradByOutputs_ ? groups : tiles, winogradShares_, [&](int first, int last, long) {
        if (winogradByOutputs_)
            winograd_->compute(source, destination, channelsLastOutput_, 0, tiles, first, last);
        else
            winograd_->compute(source, destination, channelsLastOutput_, first, last, 0, groups);
    });
}

void DnnlConvolutionLayer::forwardOnOpenCv(std::vector<cv::Mat>& inputs, std::vector<cv::Mat>& outputs,
                                           cv::OutputArrayOfArrays internals) {
    if (!channelsLastInput_ && !channelsLastOutput_) {
        fallback_->forward(inputs, outputs, internals);
        return;
    }
    // OpenCV's convolution reads and writes NCHW only.
    std::vector<cv::Mat> planarInputs = inputs;
    if (channelsLastInput_) {
        convertOrder(inputs[0], planarInput_, false);
        planarInputs[0] = planarInput_;
    }
    std::vector<cv::Mat> planarOutputs = outputs;
    if (channelsLastOutput_) {
        planarOutput_.create(outputs[0].dims, outputs[0].size.p, CV_32F);
        planarOutputs[0] = planarOutput_;
    }
    fallback_->forward(planarInputs, planarOutputs, internals);
    if (channelsLastOutput_) convertOrder(planarOutput_, outputs[0], true);  // into the blob's memory
}

namespace {

// A layer that computes each element from that element alone.
bool perElement(const cv::Ptr<cv::dnn::Layer>& layer) {
    auto activation = layer.dynamicCast<cv::dnn::ActivationLayer>();
    return activation && eltwiseOf(activation).has_value();
}

}  // namespace

int linkChannelsLast(cv::dnn::Net& net, const std::vector<cv::String>& outputs) {
    const auto names = net.getLayerNames();
    std::unordered_map<int, std::vector<int>> consumers;
    std::unordered_map<int, int> inputCount;
    for (const auto& name : names) {
        const int id = net.getLayerId(name);
        const auto producers = net.getLayerInputs(id);
        inputCount[id] = static_cast<int>(producers.size());
        for (const auto& producer : producers) consumers[net.getLayerId(producer->name)].push_back(id);
    }
    auto isOutput = [&](int id) {
        return std::find(outputs.begin(), outputs.end(), net.getLayer(id)->name) != outputs.end();
    };
    int links = 0;
    for (const auto& name : names) {
        const int first = net.getLayerId(name);
        // A concatenation the convolution alone reads.
        if (auto concat = net.getLayer(first).dynamicCast<ChannelsLastConcat>()) {
            const auto& next = consumers[first];
            if (!concat->canWriteChannelsLast() || isOutput(first) || next.size() != 1 || inputCount[next[0]] != 1)
                continue;
            if (auto consumer = net.getLayer(next[0]).dynamicCast<DnnlConvolutionLayer>()) {
                concat->setChannelsLastOutput(true);
                consumer->setChannelsLastInput(true);
                ++links;
            }
            continue;
        }
        auto producer = net.getLayer(first).dynamicCast<DnnlConvolutionLayer>();
        if (!producer) continue;
        for (int at = first;;) {
            const auto& next = consumers[at];
            if (isOutput(at) || next.size() != 1 || inputCount[next[0]] != 1) break;
            auto layer = net.getLayer(next[0]);
            if (auto consumer = layer.dynamicCast<DnnlConvolutionLayer>()) {
                producer->setChannelsLastOutput(true);
                consumer->setChannelsLastInput(true);
                ++links;
                break;
            }
            if (!perElement(layer)) break;
            at = next[0];
        }
    }
    return links;
}

DnnlConvolutionScope::DnnlConvolutionScope() : lock_(registryMutex()) {
    logComputePathOnce();
    cv::dnn::LayerFactory::registerLayer("Convolution", &DnnlConvolutionLayer::create);
    cv::dnn::LayerFactory::registerLayer("Concat", &ChannelsLastConcat::create);
    for (const auto& kind : BandedLayer::kinds()) cv::dnn::LayerFactory::registerLayer(kind, &BandedLayer::create);
}

DnnlConvolutionScope::~DnnlConvolutionScope() {
    cv::dnn::LayerFactory::unregisterLayer("Convolution");
    cv::dnn::LayerFactory::unregisterLayer("Concat");
    for (const auto& kind : BandedLayer::kinds()) cv::dnn::LayerFactory::unregisterLayer(kind);
}

}  // namespace velorin::ml
