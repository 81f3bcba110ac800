// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The record in which every effect setting and every camera command travels.
//
// A record is shared by reference: the stage that owns it, the panels that edit
// it and the chain all see the same object. It is written on the main thread
// and read on the chain's workers, so the scalars are atomic and the label is
// swapped whole under a small lock: a reader sees either the old or the new
// value, never a torn one.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <variant>

#include "engine/adjust/AdjustAction.h"
#include "engine/adjust/AdjustCategory.h"

namespace velorin {

class AIAjsutLabel;    // the AI background stage's setting
class ChromaKeyLabel;  // the chroma-key stage's hue range

// The kinds of label in use: none, Int (also on/off as 0 and 1), Float,
// String, and the two object labels.
using AdjustLabel = std::variant<std::monostate, int64_t, float, std::string, std::shared_ptr<AIAjsutLabel>,
                                 std::shared_ptr<ChromaKeyLabel>>;

class AdjustMetadata {
public:
    // valueChanged true, category and action 0, no label.
    AdjustMetadata() = default;
    AdjustMetadata(const AdjustMetadata&) = delete;
    AdjustMetadata& operator=(const AdjustMetadata&) = delete;

    // The setting changed and has not been acted on yet.
    bool valueChanged() const { return valueChanged_.load(); }
    void setValueChanged(bool changed) { valueChanged_.store(changed); }
    // Clears the flag and tells whether it was set, in one step, so that one
    // reader acts on a change once.
    bool takeValueChanged() { return valueChanged_.exchange(false); }

    AdjustCategory adjustCategory() const { return category_.load(); }
    void setAdjustCategory(AdjustCategory category) { category_.store(category); }
    AdjustAction adjustAction() const { return action_.load(); }
    void setAdjustAction(AdjustAction action) { action_.store(action); }

    AdjustLabel adjustLabel() const;
    void setAdjustLabel(AdjustLabel label);

    // The label as a phone command carries it: an Int as it is, a Float
    // truncated toward zero (0 when not finite or out of range), a String its
    // leading integer, anything else 0.
    int64_t integerLabel() const;
    // An Int or Float label as a single-precision number; nothing otherwise.
    std::optional<float> floatLabel() const;

private:
    std::atomic<bool> valueChanged_{true};
    std::atomic<AdjustCategory> category_{AdjustCategory::none};
    std::atomic<AdjustAction> action_{AdjustAction::none};
    mutable std::mutex labelMutex_;
    AdjustLabel label_;
};

using AdjustMetadataRef = std::shared_ptr<AdjustMetadata>;

}  // namespace velorin
