// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Typed wrappers of the three segmentation models. The three families share
// one layout and differ only in their names (and the size of the "src"
// picture their model file declares):
//   PersonSegmentL  320 x 180    PersonSegmentM  640 x 360    PersonSegment  1280 x 720
//
// Input features: "src" (the frame scaled to the model's size, BGRA) and the
// recurrent state "r1i" to "r4i", absent before the first prediction and
// after a quality change. Output features: "pha" (the alpha matte, one byte
// a pixel, 255 = person), "fgr" (not read; the build's model files leave
// the foreground out, so `fgr()` answers nothing), "r1o" to "r4o" (the state
// for the next frame).

#include <array>
#include <memory>
#include <optional>
#include <set>
#include <string>

#include "platform/ml/Model.h"

namespace velorin {

class PersonSegmentInput {
public:
    explicit PersonSegmentInput(media::PixelBufferRef src, ml::MultiArrayRef r1i = nullptr,
                                ml::MultiArrayRef r2i = nullptr, ml::MultiArrayRef r3i = nullptr,
                                ml::MultiArrayRef r4i = nullptr);

    const media::PixelBufferRef& src() const { return src_; }
    const ml::MultiArrayRef& r1i() const { return state_[0]; }
    const ml::MultiArrayRef& r2i() const { return state_[1]; }
    const ml::MultiArrayRef& r3i() const { return state_[2]; }
    const ml::MultiArrayRef& r4i() const { return state_[3]; }

    // "src", "r1i", "r2i", "r3i", "r4i".
    std::set<std::string> featureNames() const;
    // A picture for "src", an array for a present recurrent input, nothing
    // for an absent one or any other name.
    std::optional<ml::FeatureValue> featureValueForName(const std::string& name) const;
    // The present features, as the model takes them.
    ml::FeatureMap features() const;

private:
    media::PixelBufferRef src_;
    std::array<ml::MultiArrayRef, 4> state_;
};

class PersonSegmentOutput {
public:
    explicit PersonSegmentOutput(ml::FeatureMap provider);

    const ml::FeatureMap& provider() const { return provider_; }
    std::set<std::string> featureNames() const;
    std::optional<ml::FeatureValue> featureValueForName(const std::string& name) const;

    // Each reads its feature once and keeps it (an output serves one thread).
    media::PixelBufferRef pha() const;
    media::PixelBufferRef fgr() const;
    ml::MultiArrayRef r1o() const { return state(0); }
    ml::MultiArrayRef r2o() const { return state(1); }
    ml::MultiArrayRef r3o() const { return state(2); }
    ml::MultiArrayRef r4o() const { return state(3); }

private:
    ml::MultiArrayRef state(int index) const;

    ml::FeatureMap provider_;
    mutable std::optional<media::PixelBufferRef> pha_;
    mutable std::optional<media::PixelBufferRef> fgr_;
    mutable std::array<std::optional<ml::MultiArrayRef>, 4> state_;
};

// The model around one loaded file.
class PersonSegmentModel {
public:
    virtual ~PersonSegmentModel() = default;
    const ml::Model& model() const { return *model_; }

    // The prediction, or nothing with the reason in `error`.
    std::optional<PersonSegmentOutput> prediction(const PersonSegmentInput& input, std::string* error = nullptr);

protected:
    explicit PersonSegmentModel(std::unique_ptr<ml::Model> model) : model_(std::move(model)) {}
    // The model of `folder`, or nothing with the reason in `error`.
    static std::unique_ptr<ml::Model> loadModel(const std::string& folder, const ml::ModelConfiguration& configuration,
                                                std::string* error);

private:
    std::unique_ptr<ml::Model> model_;
};

// One family: the model class of one quality.
template <class Family>
class PersonSegmentFamily : public PersonSegmentModel {
public:
    static std::unique_ptr<Family> load(const std::string& folder, const ml::ModelConfiguration& configuration,
                                        std::string* error = nullptr) {
        auto model = loadModel(folder, configuration, error);
        if (!model) return nullptr;
        return std::unique_ptr<Family>(new Family(std::move(model)));
    }

protected:
    using PersonSegmentModel::PersonSegmentModel;
};

class PersonSegmentL final : public PersonSegmentFamily<PersonSegmentL> {
    friend class PersonSegmentFamily<PersonSegmentL>;
    using PersonSegmentFamily::PersonSegmentFamily;
};
class PersonSegmentM final : public PersonSegmentFamily<PersonSegmentM> {
    friend class PersonSegmentFamily<PersonSegmentM>;
    using PersonSegmentFamily::PersonSegmentFamily;
};
class PersonSegment final : public PersonSegmentFamily<PersonSegment> {
    friend class PersonSegmentFamily<PersonSegment>;
    using PersonSegmentFamily::PersonSegmentFamily;
};

using PersonSegmentLInput = PersonSegmentInput;
using PersonSegmentMInput = PersonSegmentInput;
using PersonSegmentLOutput = PersonSegmentOutput;
using PersonSegmentMOutput = PersonSegmentOutput;

}  // namespace velorin
