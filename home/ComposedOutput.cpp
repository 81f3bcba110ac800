// SPDX-License-Identifier: GPL-3.0-or-later
#include "home/ComposedOutput.h"

#include "core/QDGoogleAnalytics.h"
#include "core/VImageConvert.h"
#include "platform/bundle/Bundle.h"
#include "platform/dispatch/Queue.h"
#include "platform/imaging/ImageFile.h"
#include "platform/log/Log.h"

namespace velorin {

namespace {

// "Virtual Camera" / "OOC Open" / "Extension".
constexpr uint64_t kVirtualCameraCategory = 14;
constexpr uint64_t kOutputOpenAction = 2;
constexpr uint64_t kExtensionLabel = 23;

// A null result is the one failure signal showLeavingPicture checks. A missing resource is logged
// here; an unreadable image or an empty conversion returns null without a message from this
// function.
media::PixelBufferRef loadLeavingPicture(const std::string& resource) {
    const auto path = bundle::pathForResource(resource, "png");
    if (!path) {
        log::error("the leaving picture " + resource + ".png is missing");
        return nullptr;
    }
    const auto image = imaging::readImageFile(*path);
    if (!image) return nullptr;
    const auto buffer = VImageConvert::cgImageToBuffer(image);
    if (buffer.empty()) return nullptr;
    return VImageConvert::bufferToPixelBuffer(buffer.view(), buffer.width(), buffer.height());
}

}  // namespace

// The constructor is private, so make_shared cannot reach it. Shared ownership matters because
// showLeavingPicture relies on weak_from_this, which gives an empty pointer for an object that no
// shared_ptr owns.
std::shared_ptr<ComposedOutput> ComposedOutput::create(Options options) {
    return std::shared_ptr<ComposedOutput>(new ComposedOutput(std::move(options)));
}

ComposedOutput::ComposedOutput(Options options) : options_(std::move(options)) {
    if (!options_.analytics)
        options_.analytics = [](uint64_t c, uint64_t a, uint64_t l) { QDGoogleAnalytics::instance().event(c, a, l); };
}

ComposedOutput::~ComposedOutput() {
    {
        std::lock_guard lock(leavingState_->mutex);
        ++leavingState_->generation;  // ends a running loop at its next turn
    }
    leavingState_->changed.notify_all();
    // With the switch still on at destruction, the layer start taken by
    // cameraExtensionOutputChanged is given back here.
    std::lock_guard lock(switchMutex_);
    if (extensionHolding_ && options_.layer) options_.layer->stop();
}

void ComposedOutput::mergeOutputWithBuffer(const media::PixelBufferRef& frame) {
    if (!frame) return;
    // While leave_ is true the leaving loop feeds the sink; composed frames sent as well would
    // alternate with the picture.
    if (pushToExtension_.load() && !leave_.load() && options_.extension) options_.extension->pushToCameraExtension(frame);
    // The hooks are copied under the lock and called outside it, so a hook may call a setter
    // without deadlock and a slow one does not block them. A hook replaced during a frame can
    // still receive that frame.
    FrameHook snapshot, recorder;
    {
        std::lock_guard lock(hooksMutex_);
        snapshot = snapshot_;
        recorder = recorder_;
    }
    if (snapshot) snapshot(frame);
    if (recorder) recorder(frame);
}

void ComposedOutput::setSnapshotHook(FrameHook hook) {
    std::lock_guard lock(hooksMutex_);
    snapshot_ = std::move(hook);
}

void ComposedOutput::setRecorderHook(FrameHook hook) {
    std::lock_guard lock(hooksMutex_);
    recorder_ = std::move(hook);
}

void ComposedOutput::setPushStreamToCameraExtension(bool on) {
    // exchange returns the old value, so a repeated write ends here without a second analytics
    // event or connection attempt.
    if (pushToExtension_.exchange(on) == on) return;
    cameraExtensionOutputChanged();
}

bool ComposedOutput::holdsLayer() const {
    std::lock_guard lock(switchMutex_);
    return extensionHolding_;
}

void ComposedOutput::cameraExtensionOutputChanged() {
    if (pushToExtension_.load()) {
        options_.analytics(kVirtualCameraCategory, kOutputOpenAction, kExtensionLabel);
        if (auto& extension = options_.extension) {
            if (extension->findCameraDevice(extension->cameraExtensionName()))
                extension->connectToCamera();
            else
                extension->activateCameraExtension();
        }
        std::lock_guard lock(switchMutex_);
        // extensionHolding_ pairs each start with a single stop, whatever the order of switch
        // changes and destruction.
        if (!extensionHolding_ && options_.layer) {
            extensionHolding_ = true;
            options_.layer->start();
        }
        return;
    }
    std::lock_guard lock(switchMutex_);
    if (extensionHolding_ && options_.layer) {
        extensionHolding_ = false;
        options_.layer->stop();
    }
}

void ComposedOutput::deactivateCameraExtension() {
    // Without an extension, or when the call returns false, the switch and the layer hold stay as
    // they are.
    if (!options_.extension || !options_.extension->deactivateCameraExtension()) return;
    setPushStreamToCameraExtension(false);
}

void ComposedOutput::setLeave(bool on) {
    if (leave_.exchange(on) == on) return;
    if (on) return showLeavingPicture();
    {
        std::lock_guard lock(leavingState_->mutex);
        // Raising the generation wakes the loop before its period is over. From 0, on, off and on
        // again give 1, 2 and 3: the loop that carries 1 ends even though leave_ is true again.
        ++leavingState_->generation;
    }
    leavingState_->changed.notify_all();
}

void ComposedOutput::showLeavingPicture() {
    auto picture = loadLeavingPicture(options_.leavingResource);
    // Without a picture no loop is queued and the generation stays unchanged.
    if (!picture) return;
    uint64_t generation;
    {
        std::lock_guard lock(leavingState_->mutex);
        generation = ++leavingState_->generation;
    }
    leavingState_->changed.notify_all();  // an older loop ends now
    // The task holds the output weakly, so a queued or sleeping loop does not keep it alive, and
    // shares the state, so the mutex and condition outlive the output.
    dispatch::Queue::global()->async([weak = weak_from_this(), state = leavingState_, generation,
                                      picture = std::move(picture), period = options_.leavingPeriod] {
        leavingLoop(weak, state, generation, picture, period);
    });
}

void ComposedOutput::leavingLoop(std::weak_ptr<ComposedOutput> weak, std::shared_ptr<LeavingState> state,
                                 uint64_t generation, media::PixelBufferRef picture,
                                 std::chrono::milliseconds period) {
    ++state->running;
    for (;;) {
        {
            std::lock_guard lock(state->mutex);
            if (state->generation != generation) break;
        }
        {
            // The strong reference lasts for this block only. It must be gone before the state
            // mutex is taken below: if it is the last one, the destructor runs on this thread and
            // locks that same mutex.
            auto self = weak.lock();
            if (!self || !self->leave_.load()) break;
            if (self->pushToExtension_.load() && self->options_.extension)
                self->options_.extension->pushToCameraExtension(picture);
        }
        std::unique_lock lock(state->mutex);
        // The predicate sends a spurious wake-up back to sleep; only a new generation or the end
        // of the period starts the next turn.
        state->changed.wait_for(lock, period, [&] { return state->generation != generation; });
    }
    --state->running;
}

}  // namespace velorin
