// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/ai/QDDetector.h"

#include <malloc.h>

#include <algorithm>

#include "core/AppFolders.h"
#include "core/VImageConvert.h"
#include "platform/dispatch/Queue.h"
#include "platform/log/Log.h"

namespace velorin {

namespace {
// Runs person segmentation on camera frames and passes each result on to the compositor. The
// stage's worker calls handleEvent(), which scales the frame, predicts with the kept recurrent
// state and returns an item; outputEvent() then sends that item to the compositor's own stage.
// modelLock_ guards the models, the state, the counters and the last logged cause, so setQuality()
// and a prediction exclude each other. The effect to report for sits behind a separate mutex, so
// reading it does not wait for a prediction. start() must come after create(), since it hands out
// weak references to the object.
constexpr int kDetectorStageLimit = 4;
constexpr const char* kNoModel = "QD no segmentation model is loaded; the AI background gives no frames";
}

std::shared_ptr<QDDetector> QDDetector::create() { return std::make_shared<QDDetector>(Private{}); }

media::PixelBufferRef QDDetector::scaleToModel(const media::PixelBufferRef& frame, int width, int height,
                                               FramePool& pool) {
    // About 90 output rows a band: 8 bands for the normal quality's 720.
    constexpr int kRowsPerBand = 90;
    // Heights of 360 and 180 give 4 and 2 bands; below 90 the division gives 0, so the maximum
    // keeps one.
    return VImageConvert::scaleInBands(frame, width, height, std::max(1, height / kRowsPerBand),
                                       pool.poolFor(width, height, media::PixelFormat::BGRA).get());
}

// The models, tensors and frames of a runner spread over the C library's
// per-thread arenas, which keep what is freed: without this the process grew
// by about 8 MB with every Blur switched off and on again. The 10 to 20 ms it
// takes run on a worker, not on the thread that removed the effect.
QDDetector::ReturnFreedMemory::~ReturnFreedMemory() {
    dispatch::Queue::global()->async([] { malloc_trim(0); });
}

QDDetector::QDDetector(Private)
    : visio_(std::make_shared<Visio>()),
      sequnceTask_(Stage::initWithLimitCount(kDetectorStageLimit, dispatch::Queue::background())) {
    // A prediction takes the newest frame; those that came meanwhile are skipped.
    sequnceTask_->setReplaces(Stage::newestOnly);
}

std::shared_ptr<InferenceOutputDelegate> QDDetector::delegate() const {
    std::lock_guard lock(delegateMutex_);
    // The runner does not keep the effect alive: null once it is gone or when none was set.
    return delegate_.lock();
}

void QDDetector::setDelegate(std::weak_ptr<InferenceOutputDelegate> delegate) {
    std::lock_guard lock(delegateMutex_);
    delegate_ = std::move(delegate);
}

void QDDetector::start() {
    // The delegates are set before run(), so the stage has them from its first frame.
    sequnceTask_->setHandleDelegate(weak_from_this());
    sequnceTask_->setOutputDelegate(weak_from_this());
    sequnceTask_->run();
    visio_->setDelegate(weak_from_this());
    visio_->run();
}

// Detaches the delegates before stopping each stage. The model and the recurrent state are left as
// they are.
void QDDetector::stop() {
    sequnceTask_->setHandleDelegate({});
    sequnceTask_->setOutputDelegate({});
    sequnceTask_->stop();
    visio_->setDelegate({});
    visio_->stop();
}

void QDDetector::setQuality(ModelResolutionQuality quality) {
    std::lock_guard lock(modelLock_);
    ml::ModelConfiguration configuration;
    configuration.computeUnits = ml::ComputeUnits::all;
    configuration.threads = threads_.load();
    const std::string name(modelArchiveName(quality));
    // The old model is freed before the new one is unpacked, so two are never held together. If
    // unpacking or loading then fails, no model is left and frames give no matte.
    modelLow_.reset();
    modelMid_.reset();
    model_.reset();
    if (auto folder = mlp_.unpack(name)) {
        std::string error;
        bool loaded = false;
        switch (quality) {
            case ModelResolutionQuality::low: loaded = (modelLow_ = PersonSegmentL::load(*folder, configuration, &error)) != nullptr; break;
            case ModelResolutionQuality::mid: loaded = (modelMid_ = PersonSegmentM::load(*folder, configuration, &error)) != nullptr; break;
            case ModelResolutionQuality::normal: loaded = (model_ = PersonSegment::load(*folder, configuration, &error)) != nullptr; break;
        }
        // Runs after a failed load too, so the unpacked files do not outlive this call.
        AppFolders::removeIfExists(folder);
        if (loaded) ++modelLoads_;
        else log::error("QD model " + name + " cannot be loaded: " + error);
    }
    // A new model's failures are logged again; a failed load was logged
    // above, so frames without a model add nothing.
    lastFailure_ = currentModelFor(quality) ? std::string() : std::string(kNoModel);
    const ModelInputSize size = modelInputSize(quality);
    modelWidth_ = size.width;
    modelHeight_ = size.height;
    // Must be compared before currentQuality_ is overwritten. Reloading the same quality keeps the
    // state, so the matte carries on from the previous frame.
    if (quality != currentQuality_) state_ = {};
    currentQuality_ = quality;
}

ModelResolutionQuality QDDetector::currentQuality() const {
    std::lock_guard lock(modelLock_);
    return currentQuality_;
}

int QDDetector::modelWidth() const {
    std::lock_guard lock(modelLock_);
    return modelWidth_;
}

int QDDetector::modelHeight() const {
    std::lock_guard lock(modelLock_);
    return modelHeight_;
}

bool QDDetector::hasModel() const {
    std::lock_guard lock(modelLock_);
    return currentModel() != nullptr;
}

bool QDDetector::hasRecurrentState() const {
    std::lock_guard lock(modelLock_);
    return state_[0] != nullptr;
}

uint64_t QDDetector::predictionCount() const {
    std::lock_guard lock(modelLock_);
    return predictions_;
}

uint64_t QDDetector::statefulPredictionCount() const {
    std::lock_guard lock(modelLock_);
    return statefulPredictions_;
}

uint64_t QDDetector::modelLoadCount() const {
    std::lock_guard lock(modelLock_);
    return modelLoads_;
}

// The caller must hold modelLock_ and use the pointer only while holding it, since setQuality()
// frees the models.
PersonSegmentModel* QDDetector::currentModel() const { return currentModelFor(currentQuality_); }

PersonSegmentModel* QDDetector::currentModelFor(ModelResolutionQuality quality) const {
    switch (quality) {
        case ModelResolutionQuality::low: return modelLow_.get();
        case ModelResolutionQuality::mid: return modelMid_.get();
        case ModelResolutionQuality::normal: return model_.get();
    }
    return nullptr;
}

// Called with modelLock_ held. Only the last cause is remembered: A, A, B, A logs three lines.
void QDDetector::logFailureOnce(const std::string& cause) {
    if (cause == lastFailure_) return;
    lastFailure_ = cause;
    log::error(cause);
}

// Always returns an item. On failure it carries only the channel, and the null phaBuffer tells
// that there is no matte.
InputCameraDataRef QDDetector::handleEvent(const SegmentFrame& segment) {
    const media::PixelBufferRef& frame = segment.buffer;
    auto item = std::make_shared<InputCameraData>();
    item->channel = segment.channel;
    // Held to the end of the call, so the model cannot be replaced during the prediction.
    std::lock_guard lock(modelLock_);
    PersonSegmentModel* model = currentModel();
    if (!model) {
        logFailureOnce(kNoModel);
        return item;
    }
    auto scaled = modelWidth_ > 0 && modelHeight_ > 0
                      ? scaleToModel(frame, modelWidth_, modelHeight_, modelInputPool_)
                      : nullptr;
    if (!scaled) {
        logFailureOnce("QD frame cannot be scaled to the model's input size");
        return item;
    }
    media::PixelBufferLock scaledLock(scaled, media::PixelBuffer::readOnly);
    PersonSegmentInput input(scaled, state_[0], state_[1], state_[2], state_[3]);
    std::string error;
    auto output = model->prediction(input, &error);
    // Failed predictions count as well. The state is tested before it is replaced below, so this
    // tells what the prediction was fed.
    ++predictions_;
    if (state_[0]) ++statefulPredictions_;
    // A failure leaves state_ untouched, so the next frame is predicted from the last good state.
    if (!output || !output->pha()) {
        logFailureOnce("QD prediction failed: " + (output ? std::string("no matte") : error));
        return item;
    }
    lastFailure_.clear();
    state_ = {output->r1o(), output->r2o(), output->r3o(), output->r4o()};
    item->phaBuffer = output->pha();
    // The unscaled frame goes along, not the model-sized copy.
    item->sourceBuffer = frame;
    return item;
}

void QDDetector::outputEvent(const InputCameraDataRef& item) { visio_->sequenceTask()->sendData(item); }

}  // namespace velorin
