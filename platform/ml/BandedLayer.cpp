// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ml/BandedLayer.h"

#include <opencv2/dnn/all_layers.hpp>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "platform/ml/RunningThreads.h"

namespace velorin::ml {
namespace {

// Wraps an OpenCV layer and decides in each forward() whether it runs whole, as one band or as
// several. create() finds the layer type in the table below, makes OpenCV's layer and hands it to
// the wrapper, which passes shape, setup and activation calls on to it. forward() asks ownLoop()
// for a loop of our own, then elementBands(), channelBands() or rowBands() for a number of bands,
// 0 meaning that the tensors cannot be cut that way. Bands write disjoint parts of the outputs, so
// they take no locks.
struct Kind {
    const char* type;
    cv::Ptr<cv::dnn::Layer> (*create)(cv::dnn::LayerParams&);
    bool perChannel;  // each output channel from the same channel of the inputs
};

// Both create() and kinds() walk this table, so a new row is enough for a type to be wrapped. The
// band rules are not here: channelBands(), rowBands() and ownLoop() compare the type's name
// themselves.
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

// One image without gaps between rows or planes: channel c then starts c planes after the data
// pointer, which the cuts below and our own loops count on.
bool plainTensor(const cv::Mat& m) { return m.dims == 4 && m.size[0] == 1 && m.isContinuous(); }

// Channels [first, last) of a plain tensor, in its memory.
cv::Mat channels(const cv::Mat& m, int first, int last) {
    const int sizes[] = {1, last - first, m.size[2], m.size[3]};
    // In bytes, as the data pointer is one of bytes: for planes of 8 x 16 floats it is 512, so a
    // cut from channel 3 starts 1536 bytes in.
    const std::size_t plane = static_cast<std::size_t>(m.size[2]) * m.size[3] * m.elemSize();
    // The header owns nothing: the tensor it was cut from must outlive it. The const is cast away
    // because inputs and outputs are cut by the same function.
    return cv::Mat(4, sizes, m.type(), const_cast<uchar*>(m.data) + first * plane);
}

// Rows [first, last) of a plain tensor of one channel, in its memory.
cv::Mat rows(const cv::Mat& m, int first, int last) {
    const int sizes[] = {1, 1, last - first, m.size[3]};
    // One row's bytes. Rows [first, last) are a single run of memory only because there is one
    // channel; with more, each channel would hold its own piece of them.
    const std::size_t row = static_cast<std::size_t>(m.size[3]) * m.elemSize();
    return cv::Mat(4, sizes, m.type(), const_cast<uchar*>(m.data) + first * row);
}

// Elements of the smallest share of an element-wise pass.
constexpr long kMinElementsABand = 4096;

std::string lowered(std::string s) {
    // Through unsigned char, since tolower is undefined for negative values other than EOF.
    for (auto& c : s) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return s;
}

// Elements [first, last) of a slice's input copied to the outputs, which
// take its floats one after another.
void copySlices(const float* from, std::vector<cv::Mat>& outputs, std::size_t first, std::size_t last) {
    // Where the current output begins in the input. With outputs of 6 and 4 elements, the band [5,
    // 10) puts element 5 at offset 5 of the first and elements 6 to 9 at offset 0 of the second.
    std::size_t at = 0;
    for (auto& m : outputs) {
        const std::size_t count = m.total();
        // The part of the band that falls into this output; begin is not below end when the two do
        // not meet, and nothing is copied.
        const std::size_t begin = std::max(first, at), end = std::min(last, at + count);
        if (begin < end) std::memcpy(m.ptr<float>() + (begin - at), from + begin, (end - begin) * sizeof(float));
        at += count;
    }
}

}  // namespace

const std::vector<std::string>& BandedLayer::kinds() {
    // Built once, at the first call; the initialization of a local static is thread-safe, and the
    // returned reference stays good for later calls.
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
            // OpenCV's layer is made first, from the same parameters; the wrapper then keeps it
            // together with a copy of them, which ownLoop() reads.
            auto inner = k.create(params);
            return cv::Ptr<cv::dnn::Layer>(new BandedLayer(inner, params, k.perChannel));
        }
    // CV_Error throws, so no path leaves this function without a layer.
    CV_Error(cv::Error::StsBadArg, "no banded form of layer type " + params.type);
}

BandedLayer::BandedLayer(cv::Ptr<cv::dnn::Layer> inner, cv::dnn::LayerParams& params, bool perChannel)
    : inner_(std::move(inner)), params_(params), perChannel_(perChannel) {
    // Gives the wrapper its own name, type and blobs. The `type` tested throughout this class is
    // the one set here.
    setParamsFrom(params);
}

bool BandedLayer::getMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs, int requiredOutputs,
                                  std::vector<cv::dnn::MatShape>& outputs,
                                  std::vector<cv::dnn::MatShape>& internals) const {
    // The inner layer's scratch shapes are passed on as well: the network then allocates them, and
    // forward() gives up cutting when it finds any.
    return inner_->getMemoryShapes(inputs, requiredOutputs, outputs, internals);
}

bool BandedLayer::updateMemoryShapes(const std::vector<cv::dnn::MatShape>& inputs) {
    return inner_->updateMemoryShapes(inputs);
}

void BandedLayer::finalize(cv::InputArrayOfArrays inputs, cv::OutputArrayOfArrays outputs) {
    // Set up once, for the whole tensors. The bands call the inner layer with smaller tensors
    // without another finalize, so a kind may be marked perChannel only if its setup does not
    // depend on the number of channels.
    inner_->finalize(inputs, outputs);
}

bool BandedLayer::setActivation(const cv::Ptr<cv::dnn::ActivationLayer>& layer) {
    // The result must be remembered, since our own loops apply no activation: ownLoop() declines
    // every pass while activated_ is set.
    const bool fused = inner_->setActivation(layer);
    // OpenCV clears a fused activation with an empty one; a layer that holds
    // one already refuses another and keeps its own.
    if (layer.empty())
        activated_ = false;
    else if (fused)
        activated_ = true;
    return fused;
}

int BandedLayer::inputNameToIndex(cv::String inputName) { return inner_->inputNameToIndex(inputName); }

int BandedLayer::outputNameToIndex(const cv::String& outputName) { return inner_->outputNameToIndex(outputName); }

int64 BandedLayer::getFLOPS(const std::vector<cv::dnn::MatShape>& inputs,
                            const std::vector<cv::dnn::MatShape>& outputs) const {
    return inner_->getFLOPS(inputs, outputs);
}

// A result of 0 sends forward() on to rowBands(). Otherwise there are as many bands as running
// threads but no more than channels: 8 threads and 3 channels give 3.
int BandedLayer::channelBands(const std::vector<cv::Mat>& inputs, const std::vector<cv::Mat>& outputs) const {
    if (!perChannel_ || inputs.empty() || outputs.size() != 1 || !plainTensor(outputs[0])) return 0;
    const cv::Mat& out = outputs[0];
    const int count = out.size[1];
    // Resize and pooling change the height and width, so only a scale's are compared with the
    // output's.
    const bool sameSpatial = type == "Scale";
    for (std::size_t i = 0; i < inputs.size(); ++i) {
        const cv::Mat& in = inputs[i];
        // The same range [first, last) is cut from every tensor, so all need the output's channel
        // count.
        if (!plainTensor(in) || in.size[1] != count || in.type() != out.type()) return 0;
        // A scale's factors come as a second input of one value a channel.
        const bool factors = type == "Scale" && i == 1 && in.size[2] == 1 && in.size[3] == 1;
        if (sameSpatial && !factors && (in.size[2] != out.size[2] || in.size[3] != out.size[3])) return 0;
    }
    // Resize and pooling read one input; a scale's factors are an input, not weights.
    if ((type == "Resize" || type == "Pooling") && inputs.size() != 1) return 0;
    // Weights held as blobs are not cut along with the tensors: a later band would still see them
    // from the first channel on.
    if (type == "Scale" && (inputs.size() != 2 || !blobs.empty() || !inner_->blobs.empty())) return 0;
    // One channel: OpenCV shares the plane out among its threads itself.
    return count < 2 ? 0 : static_cast<int>(std::min<long>(runningThreads(), count));
}

BandedLayer::Own BandedLayer::ownLoop(const std::vector<cv::Mat>& inputs, const std::vector<cv::Mat>& outputs) const {
    // An activation OpenCV's layer applies as it writes is left to it.
    if (activated_ || inputs.empty() || outputs.empty() || !blobs.empty() || !inner_->blobs.empty()) return Own{};
    // Our loops read and write plain float memory through bare pointers, so one tensor of another
    // type or layout rules them out.
    for (const auto& m : inputs)
        if (!plainTensor(m) || m.type() != CV_32F) return Own{};
    for (const auto& m : outputs)
        if (!plainTensor(m) || m.type() != CV_32F) return Own{};
    const cv::Mat& out = outputs[0];
    const cv::Mat& in = inputs[0];
    if (type == "Pooling") {
        // A missing "pool" counts as "max", so only a layer that asks for the average gets here.
        // One output value a channel is also required.
        if (inputs.size() == 1 && outputs.size() == 1 && lowered(params_.get<cv::String>("pool", "max")) == "ave" &&
            params_.get<bool>("global_pooling", false) && out.size[1] == in.size[1] && out.size[2] == 1 &&
            out.size[3] == 1)
            return Own{Own::means};
        return Own{};
    }
    if (type == "Scale") {
        if (inputs.size() != 2 || outputs.size() != 1 || params_.get<bool>("bias_term", false)) return Own{};
        const cv::Mat& factors = inputs[1];
        // One factor a channel, and an output of the input's shape: runOwn() uses the same plane
        // offset for both.
        if (factors.size[1] == out.size[1] && factors.size[2] == 1 && factors.size[3] == 1 && in.size == out.size)
            return Own{Own::scale};
        return Own{};
    }
    if (type == "Eltwise") {
        if (outputs.size() != 1 || inputs.size() < 2) return Own{};
        // No broadcasting: runOwn() applies one element offset to every tensor.
        for (const auto& m : inputs)
            if (m.size != out.size) return Own{};
        const std::string operation = lowered(params_.get<cv::String>("operation", "sum"));
        // Only the coefficients 1 and -1 on two inputs are taken, as a difference. Others, such as
        // 0.5 and 0.5, are left to OpenCV's layer, and so are 1 and 1.
        if (params_.has("coeff")) {
            const auto& c = params_.get("coeff");
            if (operation == "sum" && inputs.size() == 2 && c.size() == 2 && c.get<double>(0) == 1.0 &&
                c.get<double>(1) == -1.0)
                return Own{Own::combine, ElementOperation::difference};
            return Own{};
        }
        // Sums and products fold over two or more inputs, a quotient takes exactly two; an
        // operation not named here, such as a maximum, yields no loop.
        if (operation == "sum") return Own{Own::combine, ElementOperation::sum};
        if (operation == "prod") return Own{Own::combine, ElementOperation::product};
        if (operation == "div" && inputs.size() == 2)
            return Own{Own::combine, ElementOperation::quotient};
        return Own{};
    }
    if (type == "Slice") {
        // Consecutive channel ranges from the first, covering the input.
        if (inputs.size() != 1 || params_.get<int>("axis", 1) != 1 || !params_.has("slice_point")) return Own{};
        // copySlices() lays the outputs end to end over the input, so their channels must add up
        // to the input's: 16 and 48 fit an input of 64, while 16 and 32 would leave a rest.
        int total = 0;
        for (const auto& m : outputs) {
            if (m.size[2] != in.size[2] || m.size[3] != in.size[3]) return Own{};
            total += m.size[1];
        }
        return total == in.size[1] ? Own{Own::copy} : Own{};
    }
    return Own{};
}

int BandedLayer::elementBands(const std::vector<cv::Mat>& inputs) const {
    // The first input stands for the pass: it is the whole of a slice's input and has the shape of
    // every tensor of an element-wise one. 100000 elements allow 24 shares of 4096, so 16 threads
    // give 16 bands; the result stays within 1 and 64.
    const long count = static_cast<long>(inputs[0].total());
    return static_cast<int>(std::clamp(std::min(runningThreads(), count / kMinElementsABand), 1L, 64L));
}

void BandedLayer::runOwn(const Own& own, const std::vector<cv::Mat>& inputs, std::vector<cv::Mat>& outputs,
                         int band, int bands) const {
    const cv::Mat& in = inputs[0];
    const int channels = outputs[0].size[1];
    // Multiplying before dividing makes each band end where the next begins. 10 channels in 4
    // bands are [0, 2), [2, 5), [5, 7) and [7, 10).
    const int firstChannel = channels * band / bands, lastChannel = channels * (band + 1) / bands;
    switch (own.kind) {
        case Own::means: {
            const std::size_t plane = static_cast<std::size_t>(in.size[2]) * in.size[3];
            // The output holds one float a channel, so it is indexed by channel and not by plane.
            planeMeans(in.ptr<float>() + firstChannel * plane, plane, lastChannel - firstChannel,
                       outputs[0].ptr<float>() + firstChannel);
            break;
        }
        case Own::scale: {
            const std::size_t plane = static_cast<std::size_t>(in.size[2]) * in.size[3];
            scaledPlanes(in.ptr<float>() + firstChannel * plane, inputs[1].ptr<float>() + firstChannel, plane,
                         lastChannel - firstChannel, outputs[0].ptr<float>() + firstChannel * plane);
            break;
        }
        case Own::combine: {
            const std::size_t count = outputs[0].total();
            // Cut by elements, regardless of channels: a band may begin in the middle of a row,
            // which is harmless as each element depends only on those at its own position.
            const std::size_t first = count * band / bands, last = count * (band + 1) / bands;
            float* out = outputs[0].ptr<float>() + first;
            // In the inputs' order, as OpenCV folds them.
            combineElements(own.operation, inputs[0].ptr<float>() + first, inputs[1].ptr<float>() + first, out,
                            last - first);
            // The output already holds the first two inputs combined and becomes the left operand:
            // for a, b and c it is a + b, then (a + b) + c.
            for (std::size_t i = 2; i < inputs.size(); ++i)
                combineElements(own.operation, out, inputs[i].ptr<float>() + first, out, last - first);
            break;
        }
        case Own::copy: {
            const std::size_t count = in.total();
            copySlices(in.ptr<float>(), outputs, count * band / bands, count * (band + 1) / bands);
            break;
        }
        case Own::none: break;
    }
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
    // At least four rows a band: 30 rows and 8 threads give 7 bands. Fewer than 8 rows cannot make
    // two, and the answer is 0.
    const long bands = std::min(runningThreads(), static_cast<long>(out.size[2]) / 4);
    return bands < 2 ? 0 : static_cast<int>(bands);
}

void BandedLayer::forward(cv::InputArrayOfArrays inputsArray, cv::OutputArrayOfArrays outputsArray,
                          cv::OutputArrayOfArrays internals) {
    // The output keeps whatever its memory held, so nothing may read it while the layer is
    // skipped.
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
    const Own own = ownLoop(inputs, outputs);
    const bool byElements = own.kind == Own::combine || own.kind == Own::copy;
    // Small passes get one band before any cut is tried. elementBands() returns at least 1, so
    // only the channel cut can yield 0 and lead to the row cut below.
    int bands = elements < kSerialElements ? 1 : byElements ? elementBands(inputs) : channelBands(inputs, outputs);
    bool byRows = false;
    if (bands == 0) {
        bands = rowBands(inputs, outputs);
        byRows = bands > 0;
    }
    if (bands > 1 && !held.empty()) bands = 0;  // scratch tensors are the whole layer's
    lastBands_ = bands;
    if (bands == 0) {
        // Reached with a loop of our own when the channels cannot be shared out, as for a large
        // global average of one channel: band 0 of 1 is the whole pass, on the calling thread.
        if (own.kind != Own::none)
            runOwn(own, inputs, outputs, 0, 1);
        else
            inner_->forward(inputsArray, outputsArray, internals);
        return;
    }
    // Within OpenCV's parallel loop, its nested loops run on the calling
    // thread: one turn of the pool for the whole layer.
    cv::parallel_for_(
        cv::Range(0, bands),
        [&](const cv::Range& range) {
            // A thread may be handed several bands at once; each is run by itself.
            for (int b = range.start; b < range.end; ++b) {
                if (own.kind != Own::none) {
                    runOwn(own, inputs, outputs, b, bands);
                    continue;
                }
                // A single band also runs inside the parallel loop, as this is what keeps OpenCV's
                // nested loops from waking other threads. It gets the whole tensors and the
                // scratch ones.
                if (bands == 1) {
                    inner_->forward(inputs, outputs, held);
                    continue;
                }
                // The dimension being cut: 2 for rows, 1 for channels.
                const int count = outputs[0].size[byRows ? 2 : 1];
                const int first = count * b / bands;
                const int last = count * (b + 1) / bands;
                auto cut = [&](const cv::Mat& m) { return byRows ? rows(m, first, last) : channels(m, first, last); };
                std::vector<cv::Mat> in, out, scratch;
                for (const auto& m : inputs) in.push_back(cut(m));
                out.push_back(cut(outputs[0]));
                // The bands call one inner layer object at the same time, each with its own
                // headers. Its scratch list can be empty, since more than one band is used only
                // when the layer asked for none.
                inner_->forward(in, out, scratch);
            }
        },
        bands);
}

}  // namespace velorin::ml
