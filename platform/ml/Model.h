// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A loaded model and its predictions.
//
// A model folder holds "model.json", which describes every input and output
// (name, kind, shape, whether an input may be left out), and the ONNX graph
// it names. Picture features are pixel buffers: an "image" input takes a
// BGRA buffer of the input's size and is fed as RGB floats in [0, 1], NCHW,
// scaled bilinearly on the way when the description gives the graph's input
// a smaller "graphShape"; an "image" output of one channel comes back as a
// one-byte-per-pixel buffer holding round(255 x value), clamped. A "guided"
// image output is not the graph's: the graph gives two coefficient planes
// and the matte is made from them and an input picture (GuidedMatte.h).
// Other features are MultiArrays of exactly the described shape. An
// optional input that is left out is fed as zeros.
//
// OpenCV's DNN module reads and runs the graph; its convolutions, nearly all
// of a segmentation model's work, are computed by oneDNN, and its small
// layers run in one turn of the thread pool each, unless the configuration
// says otherwise (see DnnlConvolutionLayer.h and BandedLayer.h).
//
// Predictions on one model are serialised by the model itself; the values
// handed back are copies that stay valid after the next prediction.

#include <memory>
#include <optional>
#include <string>
#include <unordered_map>
#include <vector>

#include "platform/media/PixelBuffer.h"
#include "platform/ml/MultiArray.h"

namespace velorin::ml {

struct FeatureValue {
    media::PixelBufferRef image;
    MultiArrayRef multiArray;
};

using FeatureMap = std::unordered_map<std::string, FeatureValue>;

struct FeatureDescription {
    enum class Kind { image, multiArray };
    std::string name;
    Kind kind = Kind::multiArray;
    std::vector<int> shape;  // NCHW for images
    bool optional = false;
    // An image input: the shape the graph takes it in (empty: `shape`).
    std::vector<int> graphShape;
    // An image output made from the graph's two coefficient outputs, both
    // of `shape` (one channel), and the image input `picture` of the same
    // size as the output.
    struct Guided {
        std::string picture, scale, offset;
        std::vector<int> shape;
    };
    std::optional<Guided> guided;
};

// Which processors a model may use. OpenCV runs every model on the CPU; the
// value is kept so callers can say what they want.
enum class ComputeUnits { all, cpuOnly };

struct ModelConfiguration {
    ComputeUnits computeUnits = ComputeUnits::all;
    // Worker threads of the inference library (process-wide); 0 keeps its default.
    int threads = 0;
    // Convolutions computed by oneDNN and small layers run in one turn of the
    // thread pool (false: every layer as OpenCV runs it).
    bool dnnlConvolutions = true;
};

class Model {
public:
    // The model of `folder`; nothing, with the reason in `error`, when the
    // description or the graph is missing or cannot be read.
    static std::unique_ptr<Model> load(const std::string& folder, const ModelConfiguration& configuration,
                                       std::string* error = nullptr);
    ~Model();
    Model(const Model&) = delete;
    Model& operator=(const Model&) = delete;

    const std::vector<FeatureDescription>& inputs() const;
    const std::vector<FeatureDescription>& outputs() const;
    const FeatureDescription* input(const std::string& name) const;

    // Every described output, or nothing with the reason in `error` (a
    // required input missing, a feature of the wrong kind or size, a failed
    // forward pass).
    std::optional<FeatureMap> prediction(const FeatureMap& inputs, std::string* error = nullptr);

private:
    struct Impl;
    explicit Model(std::unique_ptr<Impl> impl);
    std::unique_ptr<Impl> impl_;
};

}  // namespace velorin::ml
