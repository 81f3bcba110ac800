// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/capture/MicrophoneCapture.h"

#include "core/AudioDataExchangeCenter.h"
#include "core/GenerateUUID.h"
#include "core/RemoteEventAction.h"
#include "platform/log/Log.h"

namespace velorin {

std::shared_ptr<MicrophoneCapture> MicrophoneCapture::create() { return std::make_shared<MicrophoneCapture>(); }

void MicrophoneCapture::start(const avfoundation::CaptureDeviceRef& device) {
    stop();  // a second session would leave the first one's channel behind
    if (!device) return;
    ChannelRef channel;
    {
        std::lock_guard lock(mutex_);
        session_ = std::make_unique<avfoundation::AudioCaptureSession>();
        microphone_ = device;
        if (!session_->setInput(*device)) return;  // not a microphone: no channel, no event
        session_->setAudioSettings(settings_);
        session_->setSampleBufferDelegate(weak_from_this(), kAudioQueueLabel);
        {
            std::lock_guard channelLock(channelMutex_);
            audioConnection_ = session_->connection();
        }
        if (!session_->startRunning()) {
            log::error("Microphone cann't be switch.");
            return;
        }
        channel = std::make_shared<Channel>();
        channel->channelIdentifer = GenerateUUID::generateUUID();
        channel->deviceIdentifer = device->uniqueID;
        channel->sourceType = static_cast<uint64_t>(WebcamType::local);
        std::lock_guard channelLock(channelMutex_);
        channel_ = channel;
    }
    AudioDataExchangeCenter::shareAudioDataExchangeCenter().raiseEvent(
        channel, static_cast<uint64_t>(RemoteEventAction::connected));
}

void MicrophoneCapture::stop() {
    ChannelRef channel;
    {
        std::lock_guard lock(mutex_);
        if (!session_ || !session_->isRunning()) return;
        session_->stopRunning();
        session_->removeInput();
        std::lock_guard channelLock(channelMutex_);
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

void MicrophoneCapture::captureOutput(const media::SampleBufferRef& sampleBuffer,
                                      const avfoundation::CaptureConnection& connection) {
    ChannelRef channel;
    {
        std::lock_guard lock(channelMutex_);
        if (!audioConnection_ || !(connection == *audioConnection_)) return;
        channel = channel_;
    }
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
        if (!microCapture_) microCapture_ = MicrophoneCapture::create();
        capture = microCapture_;
    }
    capture->start(device);
}

std::shared_ptr<MicrophoneCapture> MicrophoneService::microCapture() const {
    std::lock_guard lock(mutex_);
    return microCapture_;
}

}  // namespace velorin
