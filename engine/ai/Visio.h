// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The matte compositor: writes the segmentation matte into the alpha byte of
// the camera frame (the person over a transparent background) and, with a
// blur strength above 0, blends that cut-out over a box-blurred copy of the
// frame. It runs on its own stage, whose worker (of background priority)
// takes the newest matte waiting, and reports each finished frame to the
// adjust chain on behalf of the AI background effect, on its worker.
// Cutting out and blurring share each frame's rows out in bands among the
// worker threads (dispatch::concurrentPerform), which the worker waits for.

#include <atomic>
#include <memory>

#include "core/SequenceTask.h"
#include "engine/composition/ImageMerge.h"
#include "engine/ai/InferenceOutputDelegate.h"
#include "engine/ai/InputCameraData.h"
#include "platform/imaging/Buffer.h"
#include "engine/adjust/FramePool.h"

namespace velorin {

class Visio : public HandleDelegate<InputCameraDataRef>,
              public OutputDelegate<InputCameraDataRef>,
              public std::enable_shared_from_this<Visio> {
public:
    using Stage = SequenceTask<InputCameraDataRef>;

    Visio();

    // Blur strength; above 0 selects the blurred background. Written by the
    // chain's worker, read once per frame here.
    float blur() const { return blur_.load(std::memory_order_acquire); }
    void setBlur(float blur) { blur_.store(blur, std::memory_order_release); }

    std::shared_ptr<VisioDelegate> delegate() const;
    void setDelegate(std::weak_ptr<VisioDelegate> delegate);
    const std::shared_ptr<Stage>& sequenceTask() const { return sequenceTask_; }

    // Starts and stops the stage, its delegates set to this compositor.
    void run();
    void stop();

    // The cut-out frame (sourceBuffer = the frame, segmentBuffer = the
    // frame with the matte, scaled to its size, as alpha), or nothing for
    // an item without a matte or frame. The blur strength is read once for
    // the frame (into blur); when it is above 0 and the matte is enlarged
    // to the frame, the output is made at once instead (outputBuffer, with
    // no segmentBuffer).
    InputCameraDataRef handleEvent(const InputCameraDataRef& item) override;
    // Reports the output frame (see above) with its frame's channel while
    // the effect is active and has a result delegate; otherwise drops it.
    void outputEvent(const InputCameraDataRef& result) override;

    // The output for one cut-out: with blur > 0 the cut-out over the blurred
    // frame, else the cut-out itself; nothing when the blend fails.
    media::PixelBufferRef compose(const InputCameraData& cut, float blur);
    // compose() of handleEvent()'s cut-out with a blur of the box kernel
    // `kernelSize`, made from the matte and the frame in one pass over each
    // band of rows: every row is blurred, cut out and blended while it is
    // still in cache, and neither the cut-out nor the blurred frame is
    // stored (a 4K frame's pass over memory costs more than its sums). The
    // same bytes; nothing when the matte is not enlarged to the frame (its
    // own size, larger, or twice it) or the frame cannot be read.
    media::PixelBufferRef cutOutOverBlurred(const InputCameraData& item, int kernelSize);

private:
    media::PixelBufferRef overBlurredFrame(const InputCameraData& cut, int kernelSize);
    media::PixelBufferRef blurred(const media::PixelBufferRef& frame, float blur);

    ImageMerge merge_;
    std::atomic<float> blur_{0.0f};
    mutable std::mutex delegateMutex_;
    std::weak_ptr<VisioDelegate> delegate_;
    std::shared_ptr<Stage> sequenceTask_;
    FramePool pool_;
    FramePool blurPool_;
    FramePool composedPool_;
    imaging::OwnedBuffer scaledMatte_;
};

}  // namespace velorin
