// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The segmentation runner shared by every AI background effect.
//
// Frames are offered to its stage, whose worker (of background priority: the
// effects may fall behind, the sources and the composition keep pace) takes
// the newest one waiting: a frame offered while one waits takes its place.
// Each is scaled to the current model's input size and predicted with the
// recurrent state of the previous frame; the matte goes with the unscaled
// frame to the compositor's stage. At most one model is loaded at a time.
//
// setQuality() runs on every metadata change: it unpacks and loads the
// quality's model again each time, and drops the recurrent state only when
// the quality changes. It holds modelLock, as does each prediction, so a
// change waits for the prediction in progress.
//
// Without a model, or when a prediction or the scaling fails, a frame gives
// no matte (the effect then gives no frame: passing the raw frame would show
// the background the user hid). Each cause is logged once, not per frame.

#include <array>
#include <memory>
#include <mutex>
#include <string>

#include "core/SequenceTask.h"
#include "engine/adjust/FramePool.h"
#include "engine/ai/InferenceOutputDelegate.h"
#include "engine/ai/InputCameraData.h"
#include "engine/ai/MLP.h"
#include "engine/ai/ModelResolutionQuality.h"
#include "engine/ai/PersonSegment.h"
#include "engine/ai/SegmentFrame.h"
#include "engine/ai/Visio.h"

namespace velorin {

class QDDetector : public HandleDelegate<SegmentFrame, InputCameraDataRef>,
                   public OutputDelegate<InputCameraDataRef>,
                   public VisioDelegate,
                   public std::enable_shared_from_this<QDDetector> {
    struct Private {};

public:
    using Stage = SequenceTask<SegmentFrame, InputCameraDataRef>;

    // No model, quality low, no recurrent state, a stage of limit 4 and a
    // new compositor.
    static std::shared_ptr<QDDetector> create();
    // A frame scaled to a model's input size as each prediction takes it:
    // VImageConvert::scale's pixels, bands of rows on the worker threads, in
    // a buffer of `pool` (reused once the prediction lets go of it).
    static media::PixelBufferRef scaleToModel(const media::PixelBufferRef& frame, int width, int height,
                                              FramePool& pool);
    explicit QDDetector(Private);

    std::shared_ptr<InferenceOutputDelegate> delegate() const;
    void setDelegate(std::weak_ptr<InferenceOutputDelegate> delegate);
    std::shared_ptr<InferenceOutputDelegate> inferenceDelegate() const override { return delegate(); }

    const std::shared_ptr<Visio>& visio() const { return visio_; }
    const std::shared_ptr<Stage>& sequnceTask() const { return sequnceTask_; }

    void start();
    void stop();

    void setQuality(ModelResolutionQuality quality);
    ModelResolutionQuality currentQuality() const;
    int modelWidth() const;
    int modelHeight() const;
    // Whether a model is loaded and whether recurrent state is kept.
    bool hasModel() const;
    bool hasRecurrentState() const;
    // How many predictions ran, and how many of them were fed recurrent state.
    uint64_t predictionCount() const;
    uint64_t statefulPredictionCount() const;
    // How many times a model was loaded.
    uint64_t modelLoadCount() const;

    // Threads of the inference library; 0 (the default) keeps all cores.
    void setThreads(int threads) { threads_ = threads; }

    InputCameraDataRef handleEvent(const SegmentFrame& frame) override;
    void outputEvent(const InputCameraDataRef& item) override;

private:
    PersonSegmentModel* currentModel() const;
    PersonSegmentModel* currentModelFor(ModelResolutionQuality quality) const;
    // Logs `cause` unless it was the last one logged; success clears it.
    void logFailureOnce(const std::string& cause);

    // First, so that it goes last: once the models, buffers and stages are
    // freed, what the C library keeps of them goes back to the system.
    struct ReturnFreedMemory {
        ~ReturnFreedMemory();
    } returnFreedMemory_;

    mutable std::mutex delegateMutex_;
    std::weak_ptr<InferenceOutputDelegate> delegate_;

    mutable std::mutex modelLock_;
    std::unique_ptr<PersonSegmentL> modelLow_;
    std::unique_ptr<PersonSegmentM> modelMid_;
    std::unique_ptr<PersonSegment> model_;
    ModelResolutionQuality currentQuality_ = ModelResolutionQuality::low;
    std::array<ml::MultiArrayRef, 4> state_;
    int modelWidth_ = 0;
    int modelHeight_ = 0;
    uint64_t predictions_ = 0;
    uint64_t statefulPredictions_ = 0;
    uint64_t modelLoads_ = 0;
    std::string lastFailure_;
    std::atomic<int> threads_{0};

    MLP mlp_;
    FramePool modelInputPool_;
    const std::shared_ptr<Visio> visio_;
    const std::shared_ptr<Stage> sequnceTask_;
};

}  // namespace velorin
