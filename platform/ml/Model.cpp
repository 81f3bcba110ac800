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

#include "platform/ml/DnnlConvolutionLayer.h"
#include "platform/ml/RunningThreads.h"
#include "platform/ml/TensorRows.h"

namespace velorin::ml {
namespace {

void fail(std::string* error, std::string text) {
    if (error) *error = std::move(text);
}

// The largest tensor a description may declare (elements), far above any
// real model's and small enough that a corrupt file cannot ask for more.
constexpr std::size_t kMaxElements = std::size_t{1} << 28;

std::optional<FeatureDescription> parseFeature(const nlohmann::json& j) {
    if (!j.is_object() || !j.contains("name") || !j["name"].is_string() || !j.contains("shape") ||
        !j["shape"].is_array() || j["shape"].size() != 4)
        return std::nullopt;
    FeatureDescription d;
    d.name = j["name"].get<std::string>();
    for (const auto& v : j["shape"]) {
        if (!v.is_number_integer() || v.get<int64_t>() < 1 || v.get<int64_t>() > 65536) return std::nullopt;
        d.shape.push_back(static_cast<int>(v.get<int64_t>()));
    }
    if (MultiArray::countOf(d.shape) > kMaxElements) return std::nullopt;
    const std::string kind = j.value("kind", "array");
    d.kind = kind == "image" ? FeatureDescription::Kind::image : FeatureDescription::Kind::multiArray;
    d.optional = j.value("optional", false);
    if (d.kind == FeatureDescription::Kind::image && d.shape[0] != 1) return std::nullopt;
    return d;
}

std::vector<int> dimsOf(const cv::Mat& m) { return std::vector<int>(m.size.p, m.size.p + m.dims); }

// `row(y)` for every y in [0, rows), in one band of rows a thread (at the
// largest size, the picture's planes are 11 MB).
template <class Row>
void forRowBands(long rows, const Row& row) {
    const long bands = std::clamp(std::min(runningThreads(), rows / 16), 1L, 64L);
    cv::parallel_for_(
        cv::Range(0, static_cast<int>(bands)),
        [&](const cv::Range& range) {
            for (long band = range.start; band < range.end; ++band)
                for (long y = rows * band / bands; y < rows * (band + 1) / bands; ++y) row(y);
        },
        static_cast<double>(bands));
}

// BGRA pixels to planar RGB floats in [0, 1].
bool imageToBlob(const media::PixelBufferRef& image, const FeatureDescription& d, cv::Mat& blob) {
    const int h = d.shape[2];
    const int w = d.shape[3];
    if (!image || image->format() != media::PixelFormat::BGRA || image->width() != w || image->height() != h ||
        d.shape[1] != 3)
        return false;
    blob.create(4, d.shape.data(), CV_32F);
    float* r = blob.ptr<float>();
    float* g = r + static_cast<std::size_t>(w) * h;
    float* b = g + static_cast<std::size_t>(w) * h;
    media::PixelBufferLock lock(image, media::PixelBuffer::readOnly);
    const uint8_t* base = image->baseAddress();
    const std::size_t stride = image->bytesPerRow();
    forRowBands(h, [&](long y) {
        const std::size_t o = static_cast<std::size_t>(y) * w;
        bgraRowToPlanes(base + y * stride, r + o, g + o, b + o, w);
    });
    return true;
}

media::PixelBufferRef blobToImage(const cv::Mat& m) {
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
    cv::dnn::Net net;
    std::vector<FeatureDescription> inputs;
    std::vector<FeatureDescription> outputs;
    std::vector<cv::String> outputNames;
    // Per input, kept from one prediction to the next: the picture's planes
    // and the zeros of a left-out input, so a frame allocates neither.
    std::vector<cv::Mat> blobs;
    std::vector<cv::Mat> zeros;
    std::mutex mutex;
};

Model::Model(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}
Model::~Model() = default;

const std::vector<FeatureDescription>& Model::inputs() const { return impl_->inputs; }
const std::vector<FeatureDescription>& Model::outputs() const { return impl_->outputs; }

const FeatureDescription* Model::input(const std::string& name) const {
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
    nlohmann::json description = nlohmann::json::parse(in, nullptr, false);
    if (description.is_discarded() || !description.is_object() || !description.contains("graph") ||
        !description["graph"].is_string() || !description.contains("inputs") || !description["inputs"].is_array() ||
        !description.contains("outputs") || !description["outputs"].is_array()) {
        fail(error, "unreadable model description in " + folder);
        return nullptr;
    }
    const std::string graph = description["graph"].get<std::string>();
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
    try {
        std::optional<DnnlConvolutionScope> dnnl;
        if (configuration.dnnlConvolutions) dnnl.emplace();
        impl->net = cv::dnn::readNetFromONNX(folder + "/" + graph);
        // Every layer made now, while the scope decides what a convolution is.
        for (const auto& name : impl->net.getLayerNames()) impl->net.getLayer(name);
        for (const auto& d : impl->outputs) impl->outputNames.push_back(d.name);
        if (configuration.dnnlConvolutions) linkChannelsLast(impl->net, impl->outputNames);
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
        if (it == inputs.end() || (!it->second.image && !it->second.multiArray)) {
            if (!d.optional) {
                fail(error, "missing input " + d.name);
                return std::nullopt;
            }
            if (impl_->zeros[i].empty()) impl_->zeros[i] = cv::Mat::zeros(4, d.shape.data(), CV_32F);
            impl_->net.setInput(impl_->zeros[i], d.name);
            continue;
        } else if (d.kind == FeatureDescription::Kind::image) {
            if (!imageToBlob(it->second.image, d, blob)) {
                fail(error, "input " + d.name + " is not a BGRA picture of the model's size");
                return std::nullopt;
            }
        } else {
            const auto& array = it->second.multiArray;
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
    std::vector<cv::Mat> results;
    try {
        impl_->net.forward(results, impl_->outputNames);
    } catch (const cv::Exception& e) {
        fail(error, std::string("prediction failed: ") + e.what());
        return std::nullopt;
    }
    if (results.size() != impl_->outputs.size()) {
        fail(error, "prediction gave the wrong number of outputs");
        return std::nullopt;
    }
    FeatureMap out;
    for (std::size_t i = 0; i < results.size(); ++i) {
        const auto& d = impl_->outputs[i];
        const cv::Mat& m = results[i];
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
            const cv::Mat c = m.isContinuous() ? m : m.clone();
            const float* p = c.ptr<float>();
            value.multiArray = std::make_shared<MultiArray>(d.shape, std::vector<float>(p, p + c.total()));
        }
        out.emplace(d.name, std::move(value));
    }
    return out;
}

}  // namespace velorin::ml
