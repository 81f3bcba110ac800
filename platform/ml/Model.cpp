// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/ml/Model.h"

#include <opencv2/core.hpp>
#include <opencv2/dnn.hpp>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <mutex>
#include <optional>

#include <nlohmann/json.hpp>

#include "platform/media/PixelBufferPool.h"
#include "platform/ml/ChannelsLastConcat.h"
#include "platform/ml/DnnlConvolutionLayer.h"
#include "platform/ml/GuidedMatte.h"
#include "platform/ml/LinearTaps.h"
#include "platform/ml/TensorRows.h"
#include "platform/ml/ThreadShares.h"

namespace velorin::ml {
namespace {

// Loads a network from a folder holding a JSON description and an ONNX graph, then runs it on
// named pictures and arrays. Loading checks the description first and prepares the taps and matte
// makers, so that a prediction only has to feed the inputs, run the graph once and convert its
// blobs. The order of the graph output names ties the two halves together: a plain output takes
// one name and a guided one two, and prediction walks them in that same order. One mutex
// serialises predictions, which share the network and its buffers.
void fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

// The largest tensor a description may declare (elements), far above any
// real model's and small enough that a corrupt file cannot ask for more.
constexpr std::size_t kMaxElements = std::size_t{1} << 28;

// Four sizes from 1 to 65536 holding at most kMaxElements, or nothing.
std::optional<std::vector<int>> parseShape(const nlohmann::json& j) {
    if (!j.is_array() || j.size() != 4) return std::nullopt;
    std::vector<int> shape;
    for (const auto& v : j) {
        // The range is tested on the 64-bit value before it is narrowed to int, so 4294967297 is
        // refused rather than turned into 1. A size written as 3.0 is refused too, since it is not
        // an integer in the JSON.
        if (!v.is_number_integer() || v.get<int64_t>() < 1 || v.get<int64_t>() > 65536) return std::nullopt;
        shape.push_back(static_cast<int>(v.get<int64_t>()));
    }
    if (MultiArray::countOf(shape) > kMaxElements) return std::nullopt;
    return shape;
}

bool isString(const nlohmann::json& j, const char* key) { return j.contains(key) && j[key].is_string(); }

std::optional<FeatureDescription> parseFeature(const nlohmann::json& j) {
    if (!j.is_object() || !isString(j, "name") || !j.contains("shape")) return std::nullopt;
    FeatureDescription d;
    d.name = j["name"].get<std::string>();
    auto shape = parseShape(j["shape"]);
    if (!shape) return std::nullopt;
    d.shape = std::move(*shape);
    const std::string kind = j.value("kind", "array");
    // A kind that is left out, or a string other than "image", means an array.
    d.kind = kind == "image" ? FeatureDescription::Kind::image : FeatureDescription::Kind::multiArray;
    d.optional = j.value("optional", false);
    const bool image = d.kind == FeatureDescription::Kind::image;
    // Picture conversion handles one picture at a time, so an image feature must have a batch size
    // of 1.
    if (image && d.shape[0] != 1) return std::nullopt;
    if (j.contains("graphShape")) {
        auto graph = parseShape(j["graphShape"]);
        // The same picture, no larger, in the graph.
        if (!image || !graph || (*graph)[0] != 1 || (*graph)[1] != d.shape[1] || (*graph)[2] > d.shape[2] ||
            (*graph)[3] > d.shape[3])
            return std::nullopt;
        // A picture of 1 x 3 x 1080 x 1920 may go into the graph as 1 x 3 x 288 x 512, but not
        // with another channel count or with either side enlarged.
        d.graphShape = std::move(*graph);
    }
    if (j.contains("guided")) {
        const auto& g = j["guided"];
        // A guided output is a one-channel matte, so it must be an image with a second size of 1.
        // Only the form is checked here; whether the named picture exists among the inputs is
        // settled in load, once all features are read.
        if (!image || d.shape[1] != 1 || !g.is_object() || !isString(g, "picture") || !isString(g, "scale") ||
            !isString(g, "offset") || !g.contains("shape"))
            return std::nullopt;
        auto coefficients = parseShape(g["shape"]);
        if (!coefficients || (*coefficients)[0] != 1 || (*coefficients)[1] != 1) return std::nullopt;
        d.guided = FeatureDescription::Guided{g["picture"].get<std::string>(), g["scale"].get<std::string>(),
                                              g["offset"].get<std::string>(), std::move(*coefficients)};
    }
    return d;
}

std::vector<int> dimsOf(const cv::Mat& m) { return std::vector<int>(m.size.p, m.size.p + m.dims); }

// The bands rows are shared out in: one a thread.
long bandsOf(long count) { return sharesOf(count / 16); }

// `row(y)` for every y in [0, rows), in one band of rows a thread.
template <class Row>
void forRowBands(long rows, const Row& row) {
    // Rows may run on several threads at once, so row(y) must write nothing that another row reads
    // or writes. The band number is dropped because these callers need no working rows of their
    // own.
    forShares(rows, bandsOf(rows), [&](int first, int last, long) {
        for (int y = first; y < last; ++y) row(y);
    });
}

// The bilinear taps from an image input's size to its graph's.
struct ScaledInput {
    LinearTaps columns, lines;
};

// A guided output's matte, its buffers and the graph outputs it reads.
struct GuidedOutput {
    GuidedMatte matte;
    // An index rather than a pointer, so prediction can find both the input's description and,
    // through its name, the picture that was fed.
    std::size_t picture = 0;  // index of the picture among the inputs
    // One entry a band, so that bands running together never share working rows.
    std::vector<GuidedMatte::BandRows> bands;
    std::shared_ptr<media::PixelBufferPool> pool;
};

// The null test comes first because the rest read through the image. The size compared is the
// described one, not the graph's, and a description without exactly three channels accepts no
// picture.
bool isPicture(const media::PixelBufferRef& image, const FeatureDescription& d) {
    return image && image->format() == media::PixelFormat::BGRA && image->width() == d.shape[3] &&
           image->height() == d.shape[2] && d.shape[1] == 3;
}

// BGRA pixels to planar RGB floats in [0, 1], scaled to the graph's size by
// `scaled` when there is one.
bool imageToBlob(const media::PixelBufferRef& image, const FeatureDescription& d, const ScaledInput* scaled,
                 cv::Mat& blob) {
    if (!isPicture(image, d)) return false;
    // With taps the blob takes the graph's smaller shape; without them it takes the picture's own.
    const auto& shape = scaled ? d.graphShape : d.shape;
    const int h = shape[2];
    const int w = shape[3];
    // create keeps the existing memory when shape and type are unchanged, which is what lets the
    // blob be reused from frame to frame.
    blob.create(4, shape.data(), CV_32F);
    float* r = blob.ptr<float>();
    // The three planes lie one after another in the blob: at 512 x 288, green starts 147456 floats
    // after red and blue 294912 after it.
    float* g = r + static_cast<std::size_t>(w) * h;
    float* b = g + static_cast<std::size_t>(w) * h;
    media::PixelBufferLock lock(image, media::PixelBuffer::readOnly);
    const uint8_t* base = image->baseAddress();
    const std::size_t stride = image->bytesPerRow();
    forRowBands(h, [&](long y) {
        const std::size_t o = static_cast<std::size_t>(y) * w;
        // Without taps the row maps one to one onto a picture row. With them, blob row y is
        // blended from two picture rows, which may be far from row y: the taps give their indices,
        // and the stride turns these into addresses.
        if (!scaled) {
            bgraRowToPlanes(base + y * stride, r + o, g + o, b + o, w);
            return;
        }
        const std::size_t i = static_cast<std::size_t>(y);
        scaledBgraRowToPlanes(base + scaled->lines.first[i] * stride, base + scaled->lines.second[i] * stride,
                              scaled->lines.weight[i], scaled->columns, r + o, g + o, b + o, w);
    });
    return true;
}

// The matte of `guided` from the graph's coefficient planes and the picture,
// in a buffer of its pool.
media::PixelBufferRef guidedToImage(GuidedOutput& guided, const cv::Mat& scale, const cv::Mat& offset,
                                    const media::PixelBufferRef& picture) {
    const auto& m = guided.matte;
    // The matte loop walks both planes as plain float rows of the coefficient width, so a
    // different size or type, or gaps between rows, would make it read the wrong memory. The graph
    // decides these shapes at run time, so they are compared with the description on each call.
    for (const cv::Mat* c : {&scale, &offset})
        if (c->dims != 4 || c->size[0] != 1 || c->size[1] != 1 || c->size[2] != m.coefficientHeight() ||
            c->size[3] != m.coefficientWidth() || c->type() != CV_32F || !c->isContinuous())
            return nullptr;
    // A missing pool and a pool that yields no buffer end the same way, with a null result that
    // the caller reports as a failed output.
    auto out = guided.pool ? guided.pool->createPixelBuffer() : nullptr;
    if (!out) return nullptr;
    media::PixelBufferLock lock(picture, media::PixelBuffer::readOnly);
    const uint8_t* base = picture->baseAddress();
    const std::size_t stride = picture->bytesPerRow();
    uint8_t* matte = out->baseAddress();
    const std::size_t matteStride = out->bytesPerRow();
    const long bands = bandsOf(m.height());
    // The list only grows, and it does so before the bands start: resizing it while they run would
    // move the rows they are writing. Rows made for an earlier frame stay and are used again.
    if (guided.bands.size() < static_cast<std::size_t>(bands)) guided.bands.resize(static_cast<std::size_t>(bands));
    forShares(m.height(), bands, [&](int first, int last, long band) {
        m.compute(scale.ptr<float>(), offset.ptr<float>(), base, stride, matte, matteStride, first, last,
                  guided.bands[static_cast<std::size_t>(band)]);
    });
    return out;
}

media::PixelBufferRef blobToImage(const cv::Mat& m) {
    // Only a single one-channel float plane can become a picture here; other blobs give null.
    // Unlike a guided matte, the result is a newly created buffer and does not come from a pool.
    if (m.dims != 4 || m.size[0] != 1 || m.size[1] != 1 || m.type() != CV_32F) return nullptr;
    const int h = m.size[2];
    const int w = m.size[3];
    auto out = media::PixelBuffer::create(w, h, media::PixelFormat::oneComponent8);
    if (!out) return nullptr;
    const float* src = m.ptr<float>();
    uint8_t* base = out->baseAddress();
    const std::size_t stride = out->bytesPerRow();
    forRowBands(h, [&](long y) { unitRowToBytes(src + static_cast<std::size_t>(y) * w, base + y * stride, w); });
    return out;
}

}  // namespace

struct Model::Impl {
    // The network keeps its inputs and blobs between calls, so it must be used by one prediction
    // at a time.
    cv::dnn::Net net;
    std::vector<FeatureDescription> inputs;
    std::vector<FeatureDescription> outputs;
    // The graph's outputs: one for each output, two for a guided one.
    std::vector<cv::String> outputNames;
    // Per input, kept from one prediction to the next: the picture's planes
    // and the zeros of a left-out input, so a frame allocates neither.
    std::vector<cv::Mat> blobs;
    std::vector<cv::Mat> zeros;
    // The graph's outputs of the last prediction: each layer's, the first
    // of them the one asked for, the network's own blobs (no copies) read
    // before the next prediction and released after each.
    std::vector<std::vector<cv::Mat>> results;
    // Per input, the taps of a picture the graph takes scaled.
    std::vector<std::optional<ScaledInput>> scaled;
    // Per output, what makes a guided matte.
    std::vector<std::optional<GuidedOutput>> guided;
    // Held for the whole of a prediction, since the network, the blobs, the results and the matte
    // bands are all reused by the next one. The feature lists are read without it because they do
    // not change after loading.
    std::mutex mutex;
};

Model::Model(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
// Defined here, where Impl is complete, because destroying the unique_ptr needs the full type.
Model::~Model() = default;

const std::vector<FeatureDescription>& Model::inputs() const { return impl_->inputs; }
const std::vector<FeatureDescription>& Model::outputs() const { return impl_->outputs; }

const FeatureDescription* Model::input(const std::string& name) const {
    // The first feature of that name wins. The pointer leads into the model's own list, so it is
    // valid only while the model lives.
    for (const auto& d : impl_->inputs)
        if (d.name == name) return &d;
    return nullptr;
}

std::unique_ptr<Model> Model::load(const std::string& folder, const ModelConfiguration& configuration,
                                   std::string* error) {
    auto impl = std::make_unique<Impl>();
    std::ifstream in(folder + "/model.json");
    if (!in) {
        fail(error, "no model description in " + folder);
        return nullptr;
    }
    // With exceptions turned off, malformed JSON comes back as a discarded value, which is why the
    // next test begins with is_discarded.
    nlohmann::json description = nlohmann::json::parse(in, nullptr, false);
    if (description.is_discarded() || !description.is_object() || !description.contains("graph") ||
        !description["graph"].is_string() || !description.contains("inputs") || !description["inputs"].is_array() ||
        !description.contains("outputs") || !description["outputs"].is_array()) {
        fail(error, "unreadable model description in " + folder);
        return nullptr;
    }
    const std::string graph = description["graph"].get<std::string>();
    // The graph must be a plain file name in the same folder: "net.onnx" passes, "sub/net.onnx"
    // does not.
    if (graph.empty() || graph.find('/') != std::string::npos || graph == "." || graph == "..") {
        fail(error, "model description names a graph outside its folder");
        return nullptr;
    }
    for (const auto* list : {&description["inputs"], &description["outputs"]}) {
        for (const auto& j : *list) {
            auto d = parseFeature(j);
            if (!d) {
                fail(error, "unreadable feature in the model description");
                return nullptr;
            }
            (list == &description["inputs"] ? impl->inputs : impl->outputs).push_back(std::move(*d));
        }
    }
    if (impl->outputs.empty()) {
        fail(error, "the model description has no outputs");
        return nullptr;
    }
    for (const auto& d : impl->inputs) {
        // An entry is added for each input, even one that needs no scaling, so that scaled and
        // inputs share their indices. A graph shape equal to the picture's leaves the entry empty,
        // and rows are then converted without blending.
        auto& scaled = impl->scaled.emplace_back();
        if (!d.graphShape.empty() && d.graphShape != d.shape)
            scaled = ScaledInput{LinearTaps::make(d.shape[3], d.graphShape[3]),
                                 LinearTaps::make(d.shape[2], d.graphShape[2])};
    }
    for (const auto& d : impl->outputs) {
        // guided stays parallel to outputs, but outputNames does not: a guided output followed by
        // a plain one gives scale, offset and then the plain name, three names for two outputs.
        // Prediction relies on exactly this order.
        auto& guided = impl->guided.emplace_back();
        if (!d.guided) {
            impl->outputNames.push_back(d.name);
            continue;
        }
        auto picture = std::find_if(impl->inputs.begin(), impl->inputs.end(),
                                    [&](const FeatureDescription& i) { return i.name == d.guided->picture; });
        // The matte is computed with one picture pixel for each matte pixel, so the two sizes must
        // agree. It is the input's full size that counts, even when the graph takes that picture
        // scaled down.
        if (picture == impl->inputs.end() || picture->kind != FeatureDescription::Kind::image ||
            picture->shape[2] != d.shape[2] || picture->shape[3] != d.shape[3]) {
            fail(error, "output " + d.name + " is guided by no picture input of its size");
            return nullptr;
        }
        const auto& small = d.guided->shape;
        media::PixelBufferPool::Attributes attributes;
        attributes.width = d.shape[3];
        attributes.height = d.shape[2];
        attributes.format = media::PixelFormat::oneComponent8;
        // Shapes are ordered batch, channels, height, width, so index 3 is the width and index 2
        // the height, for the matte and the coefficients alike.
        guided = GuidedOutput{GuidedMatte(d.shape[3], d.shape[2], small[3], small[2]),
                              static_cast<std::size_t>(picture - impl->inputs.begin()),
                              {},
                              media::PixelBufferPool::create(attributes)};
        impl->outputNames.push_back(d.guided->scale);
        impl->outputNames.push_back(d.guided->offset);
    }
    try {
        // Declared outside the if so that the scope lasts through both reading the graph and
        // making its layers; inside it, the scope would end before either.
        std::optional<DnnlConvolutionScope> dnnl;
        if (configuration.dnnlConvolutions) dnnl.emplace();
        impl->net = cv::dnn::readNetFromONNX(folder + "/" + graph);
        // Every layer made now, while the scope decides what a convolution is.
        for (const auto& name : impl->net.getLayerNames()) impl->net.getLayer(name);
        if (configuration.dnnlConvolutions) {
            // Linking needs the finished layers and the complete list of output names, so it comes
            // after both.
            linkChannelsLast(impl->net, impl->outputNames);
            linkEnlargements(impl->net, impl->outputNames);
            linkRowReaders(impl->net);
        }
    } catch (const cv::Exception& e) {
        fail(error, std::string("cannot load the model graph: ") + e.what());
        return nullptr;
    }
    if (impl->net.empty()) {
        fail(error, "cannot load the model graph " + graph);
        return nullptr;
    }
    impl->net.setPreferableBackend(cv::dnn::DNN_BACKEND_OPENCV);
    impl->net.setPreferableTarget(cv::dnn::DNN_TARGET_CPU);
    // OpenCV's thread count is a setting of the whole process, not of this network: loading a
    // model with a positive count changes it for others too, and zero or less leaves it as it is.
    if (configuration.threads > 0) cv::setNumThreads(configuration.threads);
    return std::unique_ptr<Model>(new Model(std::move(impl)));
}

std::optional<FeatureMap> Model::prediction(const FeatureMap& inputs, std::string* error) {
    std::lock_guard lock(impl_->mutex);
    impl_->blobs.resize(impl_->inputs.size());
    impl_->zeros.resize(impl_->inputs.size());
    for (std::size_t i = 0; i < impl_->inputs.size(); ++i) {
        const auto& d = impl_->inputs[i];
        cv::Mat& blob = impl_->blobs[i];
        auto it = inputs.find(d.name);
        // An entry with neither a picture nor an array counts as left out. One holding the wrong
        // kind for its input gets past this test and fails in the branch for that kind instead.
        if (it == inputs.end() || (!it->second.image && !it->second.multiArray)) {
            if (!d.optional) {
                fail(error, "missing input " + d.name);
                return std::nullopt;
            }
            if (impl_->zeros[i].empty()) impl_->zeros[i] = cv::Mat::zeros(4, d.shape.data(), CV_32F);
            impl_->net.setInput(impl_->zeros[i], d.name);
            continue;
        } else if (d.kind == FeatureDescription::Kind::image) {
            if (!imageToBlob(it->second.image, d, impl_->scaled[i] ? &*impl_->scaled[i] : nullptr, blob)) {
                fail(error, "input " + d.name + " is not a BGRA picture of the model's size");
                return std::nullopt;
            }
        } else {
            const auto& array = it->second.multiArray;
            // The shape must match exactly, because the header made below trusts it for how many
            // floats to read from the array.
            if (!array || array->shape() != d.shape) {
                fail(error, "input " + d.name + " has the wrong shape");
                return std::nullopt;
            }
            // The header only reads the array; setInput copies it.
            impl_->net.setInput(cv::Mat(4, d.shape.data(), CV_32F, const_cast<float*>(array->data())), d.name);
            continue;
        }
        impl_->net.setInput(blob, d.name);
    }
    auto& layerOutputs = impl_->results;
    try {
        // All the names are asked for in one call, so the scale and offset of a guided output come
        // from the same run.
        impl_->net.forward(layerOutputs, impl_->outputNames);
    } catch (const cv::Exception& e) {
        fail(error, std::string("prediction failed: ") + e.what());
        return std::nullopt;
    }
    // The network's blobs stay theirs: no header of them outlives this call.
    struct Release {
        std::vector<std::vector<cv::Mat>>& outputs;
        // Runs on each return below, failed or not. The images and arrays in the returned map hold
        // their own memory, so clearing the headers does not touch them.
        ~Release() {
            for (auto& o : outputs) o.clear();
        }
    } release{layerOutputs};
    // Each name must have given at least one blob, because result takes the front of its list
    // without looking.
    if (layerOutputs.size() != impl_->outputNames.size() ||
        std::any_of(layerOutputs.begin(), layerOutputs.end(), [](const auto& o) { return o.empty(); })) {
        fail(error, "prediction gave the wrong number of outputs");
        return std::nullopt;
    }
    auto result = [&](std::size_t at) -> const cv::Mat& { return layerOutputs[at].front(); };
    FeatureMap out;
    // i counts described outputs and at counts graph outputs; at moves ahead by one more for each
    // guided output passed.
    for (std::size_t i = 0, at = 0; i < impl_->outputs.size(); ++i) {
        const auto& d = impl_->outputs[i];
        if (auto& guided = impl_->guided[i]) {
            // The matte is guided by the full-size picture the caller passed, not by the scaled
            // blob. If that picture was an optional input and was left out, value.image stays null
            // and the prediction fails below.
            auto picture = inputs.find(impl_->inputs[guided->picture].name);
            FeatureValue value;
            if (picture != inputs.end() && picture->second.image)  // checked when it was fed
                value.image = guidedToImage(*guided, result(at), result(at + 1), picture->second.image);
            at += 2;
            if (!value.image) {
                fail(error, "output " + d.name + " has no picture or coefficients of the wrong shape");
                return std::nullopt;
            }
            out.emplace(d.name, std::move(value));
            continue;
        }
        const cv::Mat& m = result(at++);
        // The whole shape is compared before conversion, so callers can rely on the described
        // sizes.
        if (m.type() != CV_32F || dimsOf(m) != d.shape) {
            fail(error, "output " + d.name + " has the wrong shape");
            return std::nullopt;
        }
        FeatureValue value;
        if (d.kind == FeatureDescription::Kind::image) {
            value.image = blobToImage(m);
            if (!value.image) {
                fail(error, "output " + d.name + " is not a one-channel picture");
                return std::nullopt;
            }
        } else {
            // Copying from p to p + total needs the floats without gaps, so a blob with gaps is
            // packed first. The vector then owns its copy, which keeps the array valid after the
            // network's blobs are released or overwritten.
            const cv::Mat c = m.isContinuous() ? m : m.clone();
            const float* p = c.ptr<float>();
            value.multiArray = std::make_shared<MultiArray>(d.shape, std::vector<float>(p, p + c.total()));
        }
        out.emplace(d.name, std::move(value));
    }
    return out;
}

}  // namespace velorin::ml
