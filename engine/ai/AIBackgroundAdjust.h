// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The AI background effect (category 3, fourth in the chain): hands each
// frame to the shared segmentation runner; the result comes later from the
// matte compositor's worker, reported through this effect.
//
// The runner reports through the effect prepared last (its result delegate),
// since it is shared by every scene's effect; each result goes with the
// channel of the frame it came from. The effect's channel is that of its
// newest frame, none once it was removed.

#include <memory>
#include <mutex>

#include "engine/adjust/IAdjust.h"
#include "engine/ai/InferenceOutputDelegate.h"
#include "engine/ai/QDDetector.h"

namespace velorin {

class AIBackgroundAdjust : public IAdjust,
                           public InferenceOutputDelegate,
                           public std::enable_shared_from_this<AIBackgroundAdjust> {
public:
    // localAdjust true; category 3 with a new AIAjsutLabel.
    explicit AIBackgroundAdjust(int sequenceID);

    void adjustWithChannel(const ChannelRef& channel, const media::PixelBufferRef& buffer) override;
    // The matte compositor writes every result into a buffer of its own.
    bool changesItsInput() const override { return false; }

    std::shared_ptr<QDDetector> qdDetector() const;

    const IAdjust& inferenceSender() const override { return *this; }
    bool inferenceActive() const override { return channel() != nullptr; }
    std::shared_ptr<AdjustResultDelegate> inferenceResultDelegate() const override { return delegate(); }

protected:
    void prepareStage() override;
    void removeStage() override;
    void acquireSharedResources() override;
    void releaseSharedResources() override;

private:
    // The setting, when it changed: blur (aiBlur only) and quality.
    void applyMetadata(QDDetector& detector);

    mutable std::mutex detectorMutex_;
    std::shared_ptr<QDDetector> qdDetector_;
};

}  // namespace velorin
