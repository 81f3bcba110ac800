// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the matte compositor needs of the AI background effect to report a
// finished frame on its behalf.

#include <memory>

#include "core/Channel.h"
#include "engine/adjust/AdjustResultDelegate.h"

namespace velorin {

class IAdjust;

class InferenceOutputDelegate {
public:
    virtual ~InferenceOutputDelegate() = default;
    // The effect itself, the sender of every result.
    virtual const IAdjust& inferenceSender() const = 0;
    // Whether results may still go out: not once the effect was removed
    // (until it takes a frame again). Each result goes with its own frame's
    // channel.
    virtual bool inferenceActive() const = 0;
    // Where the effect's results go.
    virtual std::shared_ptr<AdjustResultDelegate> inferenceResultDelegate() const = 0;
};

// The compositor's view of the segmentation runner: the effect to report for.
class VisioDelegate {
public:
    virtual ~VisioDelegate() = default;
    virtual std::shared_ptr<InferenceOutputDelegate> inferenceDelegate() const = 0;
};

}  // namespace velorin
