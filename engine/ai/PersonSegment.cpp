// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/ai/PersonSegment.h"

namespace velorin {
namespace {

// Translates between named model features and typed accessors. An input bundles the picture with
// up to four recurrent arrays and becomes a feature map; prediction() runs the model on that map
// and wraps the result in an output, whose arrays the caller passes into the next input. Both name
// tables are indexed by state slot, so their order must match.
constexpr std::array<const char*, 4> kStateInputs = {"r1i", "r2i", "r3i", "r4i"};
constexpr std::array<const char*, 4> kStateOutputs = {"r1o", "r2o", "r3o", "r4o"};

}  // namespace

PersonSegmentInput::PersonSegmentInput(media::PixelBufferRef src, ml::MultiArrayRef r1i, ml::MultiArrayRef r2i,
                                       ml::MultiArrayRef r3i, ml::MultiArrayRef r4i)
    : src_(std::move(src)), state_{std::move(r1i), std::move(r2i), std::move(r3i), std::move(r4i)} {}

std::set<std::string> PersonSegmentInput::featureNames() const { return {"src", "r1i", "r2i", "r3i", "r4i"}; }

// A null recurrent array is reported as absent, not as an empty value.
std::optional<ml::FeatureValue> PersonSegmentInput::featureValueForName(const std::string& name) const {
    if (name == "src") return ml::FeatureValue{src_, nullptr};
    for (std::size_t i = 0; i < kStateInputs.size(); ++i)
        if (name == kStateInputs[i] && state_[i]) return ml::FeatureValue{nullptr, state_[i]};
    return std::nullopt;
}

// Absent state is left out of the map: before any state exists it holds "src" alone.
ml::FeatureMap PersonSegmentInput::features() const {
    ml::FeatureMap map;
    for (const auto& name : featureNames())
        if (auto value = featureValueForName(name)) map.emplace(name, std::move(*value));
    return map;
}

PersonSegmentOutput::PersonSegmentOutput(ml::FeatureMap provider) : provider_(std::move(provider)) {}

std::set<std::string> PersonSegmentOutput::featureNames() const {
    std::set<std::string> names;
    for (const auto& [name, value] : provider_) names.insert(name);
    return names;
}

std::optional<ml::FeatureValue> PersonSegmentOutput::featureValueForName(const std::string& name) const {
    auto it = provider_.find(name);
    if (it == provider_.end()) return std::nullopt;
    return it->second;
}

media::PixelBufferRef PersonSegmentOutput::pha() const {
    // The outer optional means "already looked up", so a missing feature is remembered as null and
    // not searched again.
    if (!pha_) pha_ = provider_.count("pha") ? provider_.at("pha").image : nullptr;
    return *pha_;
}

media::PixelBufferRef PersonSegmentOutput::fgr() const {
    if (!fgr_) fgr_ = provider_.count("fgr") ? provider_.at("fgr").image : nullptr;
    return *fgr_;
}

ml::MultiArrayRef PersonSegmentOutput::state(int index) const {
    // `index` must be 0 to 3; it is not checked. As with pha(), a missing array is cached as null.
    auto& slot = state_[static_cast<std::size_t>(index)];
    if (!slot) {
        auto it = provider_.find(kStateOutputs[static_cast<std::size_t>(index)]);
        slot = it == provider_.end() ? nullptr : it->second.multiArray;
    }
    return *slot;
}

std::unique_ptr<ml::Model> PersonSegmentModel::loadModel(const std::string& folder,
                                                         const ml::ModelConfiguration& configuration,
                                                         std::string* error) {
    return ml::Model::load(folder, configuration, error);
}

std::optional<PersonSegmentOutput> PersonSegmentModel::prediction(const PersonSegmentInput& input, std::string* error) {
    // On failure the reason is left in `error` by the model; on success the output takes over the
    // feature map.
    auto features = model_->prediction(input.features(), error);
    if (!features) return std::nullopt;
    return PersonSegmentOutput(std::move(*features));
}

}  // namespace velorin
