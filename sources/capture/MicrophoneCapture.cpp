// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/capture/MicrophoneCapture.h"

#include "core/AudioDataExchangeCenter.h"
#include "core/GenerateUUID.h"
#include "core/RemoteEventAction.h"
#include "platform/dispatch/Queue.h"
#include "platform/log/Log.h"

namespace velorin {

namespace {

// Where the fallbacks run: asking the sound server for its list may take a
// moment, which neither the capture thread nor the caller waits for.
const dispatch::QueueRef& fallbackQueue() {
    static const dispatch::QueueRef queue = dispatch::Queue::createSerial("com.capture.queue.audio.fallback");
    return queue;
}

// The system's default input when it is among the microphones listed to
// choose from and is not the one that went; none otherwise.
avfoundation::CaptureDeviceRef fallbackFor(const std::string& went) {
    const auto fallback = avfoundation::CaptureDevices::defaultDevice(media::MediaType::audio);
    // `went` is a source location, so the default input is checked by location here, while the
    // listed microphones below are matched by unique id.
    if (!fallback || fallback->location == went) return nullptr;
    for (const auto& listed : avfoundation::CaptureDevices::audioDevices())
        if (listed->uniqueID == fallback->uniqueID) return fallback;
    return nullptr;
}

}  // namespace

std::shared_ptr<MicrophoneCapture> MicrophoneCapture::create() { return std::make_shared<MicrophoneCapture>(); }

void MicrophoneCapture::start(const avfoundation::CaptureDeviceRef& device) {
    stop();  // a second session would leave the first one's channel behind
    if (!device) return;
    ChannelRef channel;
    {
        std::lock_guard lock(mutex_);
        session_ = std::make_unique<avfoundation::AudioCaptureSession>();
        // Numbers the session, so that a loss reported late by an earlier one is told apart: a
        // handler made with 1 does nothing in sourceLost() once generation_ is 2.
        const uint64_t generation = ++generation_;
        microphone_ = device;
        if (!session_->setInput(*device)) return;  // not a microphone: no channel, no event
        session_->setAudioSettings(settings_);
        // The session belongs to this object, so it gets a weak reference; a shared one would form
        // a cycle and keep both alive.
        session_->setSampleBufferDelegate(weak_from_this(), kAudioQueueLabel);
        session_->setSourceLostHandler([weak = weak_from_this(), generation](const std::string& source) {
            // sourceLost() takes mutex_, which stop() holds while it stops the session, so the
            // reporting thread only queues the work and never waits for that lock.
            fallbackQueue()->async([weak, generation, source] {
                if (auto self = weak.lock()) self->sourceLost(generation, source);
            });
        });
        {
            // Set before the session runs, because captureOutput() drops every buffer whose
            // connection does not equal this one.
            std::lock_guard channelLock(channelMutex_);
            audioConnection_ = session_->connection();
        }
        // A failed start returns before a channel is made, so no connected event is raised for it.
        if (!session_->startRunning()) {
            log::error("Microphone cann't be switch.");
            return;
        }
        channel = std::make_shared<Channel>();
        channel->channelIdentifer = GenerateUUID::generateUUID();
        channel->deviceIdentifer = device->uniqueID;
        channel->sourceType = static_cast<uint64_t>(WebcamType::local);
        // Published only once its fields are filled, since captureOutput() and channel() read
        // channel_ under this lock from other threads.
        std::lock_guard channelLock(channelMutex_);
        channel_ = channel;
    }
    // Raised with both locks released, so an observer may call channel() or isRunning() without
    // deadlocking.
    AudioDataExchangeCenter::shareAudioDataExchangeCenter().raiseEvent(
        channel, static_cast<uint64_t>(RemoteEventAction::connected));
}

void MicrophoneCapture::stop() {
    ChannelRef channel;
    {
        std::lock_guard lock(mutex_);
        // Without a running session there is nothing to report, so a stop() before the first start
        // raises no event.
        if (!session_ || !session_->isRunning()) return;
        // Only mutex_ is held here. captureOutput() needs channelMutex_ alone, so a buffer in
        // flight can finish while the session stops.
        session_->stopRunning();
        session_->removeInput();
        std::lock_guard channelLock(channelMutex_);
        // From here on late buffers fail the connection test in captureOutput(). channel_ itself
        // is kept, so channel() still returns the last channel after a stop.
        audioConnection_.reset();
        channel = channel_;
    }
    if (channel)
        AudioDataExchangeCenter::shareAudioDataExchangeCenter().raiseEvent(
            channel, static_cast<uint64_t>(RemoteEventAction::disconnected));
}

bool MicrophoneCapture::isRunning() const {
    std::lock_guard lock(mutex_);
    return session_ && session_->isRunning();
}

ChannelRef MicrophoneCapture::channel() const {
    std::lock_guard lock(channelMutex_);
    return channel_;
}

avfoundation::CaptureDeviceRef MicrophoneCapture::microphone() const {
    std::lock_guard lock(mutex_);
    return session_ && session_->isRunning() ? microphone_ : nullptr;
}

void MicrophoneCapture::setSwitchHandler(SwitchHandler handler) {
    std::lock_guard lock(mutex_);
    switchHandler_ = std::move(handler);
}

void MicrophoneCapture::sourceLost(uint64_t generation, const std::string& source) {
    // Looked up before mutex_ is taken, so a slow device listing does not hold up start(), stop()
    // or isRunning(). The state is checked afterwards, as it may have changed meanwhile.
    const auto fallback = fallbackFor(source);
    MicrophoneSwitch change;
    SwitchHandler handler;
    {
        std::lock_guard lock(mutex_);
        // A stop or a new start since: nothing of this session is left to mend.
        if (generation != generation_ || !session_ || !session_->isRunning() || !microphone_ ||
            microphone_->location != source)
            return;
        // Read before microphone_ is replaced below. A device without a name is reported by its
        // source location.
        change.went = microphone_->localizedName.empty() ? source : microphone_->localizedName;
        // Only the session's input changes; channel_ and audioConnection_ stay as they are. No
        // fallback and a refused one both end in the else branch, with change.now left empty.
        if (fallback && session_->setInput(*fallback)) {
            microphone_ = fallback;
            change.now = fallback->localizedName.empty() ? fallback->uniqueID : fallback->localizedName;
            change.nowID = fallback->uniqueID;
        } else {
            // Makes microphone() return none, and a repeated loss report for this session stops at
            // the check above.
            microphone_.reset();
        }
        // Copied under the lock and called after it, so the handler may call start(), stop() or
        // setSwitchHandler() on this capture.
        handler = switchHandler_;
    }
    log::info("Microphone " + change.went + " went: " +
              (change.now ? "recording from " + *change.now + " now." : "recording silence now."));
    if (handler) handler(change);
}

void MicrophoneCapture::captureOutput(const media::SampleBufferRef& sampleBuffer,
                                      const avfoundation::CaptureConnection& connection) {
    ChannelRef channel;
    {
        std::lock_guard lock(channelMutex_);
        if (!audioConnection_ || !(connection == *audioConnection_)) return;
        channel = channel_;
    }
    // The local reference keeps the channel alive while the buffer is delivered without
    // channelMutex_.
    if (channel && sampleBuffer) AudioDataExchangeCenter::shareAudioDataExchangeCenter().putSampleBuffer(channel, sampleBuffer);
}

MicrophoneService& MicrophoneService::shared() {
    static MicrophoneService* instance = new MicrophoneService;  // lives for the whole process
    return *instance;
}

void MicrophoneService::start(const avfoundation::CaptureDeviceRef& device) {
    if (!device) return;
    log::console(device->uniqueID);
    std::shared_ptr<MicrophoneCapture> capture;
    {
        std::lock_guard lock(mutex_);
        if (!microCapture_) {
            microCapture_ = MicrophoneCapture::create();
            // Hands over a handler that was set before the capture existed.
            microCapture_->setSwitchHandler(switchHandler_);
        }
        capture = microCapture_;
    }
    // Outside the service's lock, since start() raises events whose observers may call
    // microCapture().
    capture->start(device);
}

void MicrophoneService::setSwitchHandler(MicrophoneCapture::SwitchHandler handler) {
    std::lock_guard lock(mutex_);
    // Kept as well as passed on, for a capture made later. The lock order is the service's mutex_,
    // then the capture's; the capture calls its handler with neither held.
    switchHandler_ = handler;
    if (microCapture_) microCapture_->setSwitchHandler(std::move(handler));
}

std::shared_ptr<MicrophoneCapture> MicrophoneService::microCapture() const {
    std::lock_guard lock(mutex_);
    return microCapture_;
}

}  // namespace velorin
