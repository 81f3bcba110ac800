// SPDX-License-Identifier: GPL-3.0-or-later
#include "home/MicrophoneFeed.h"

#include "core/AudioDataExchangeCenter.h"
#include "core/RemoteEventAction.h"
#include "platform/log/Log.h"
#include "sources/capture/CaptureDevices.h"

namespace velorin {

std::shared_ptr<MicrophoneFeed> MicrophoneFeed::create(std::shared_ptr<RecordServive> recordService) {
    return std::shared_ptr<MicrophoneFeed>(new MicrophoneFeed(std::move(recordService)));
}

void MicrophoneFeed::startMicrophone(const std::optional<std::string>& uniqueID) {
    avfoundation::CaptureDeviceRef device;
    if (uniqueID) {
        for (const auto& candidate : CaptureDevices::audioDevices())
            if (candidate->uniqueID == *uniqueID) {
                device = candidate;
                break;
            }
    } else {
        device = avfoundation::CaptureDevices::defaultDevice(media::MediaType::audio);
    }
    if (device) {
        MicrophoneService::shared().setSwitchHandler(switchHandler_);
        MicrophoneService::shared().start(device);
    } else if (uniqueID) {
        log::info("Microphone " + *uniqueID + " is not there: recording without microphone sound.");
    }
}

void MicrophoneFeed::stopMicrophone() {
    if (auto capture = MicrophoneService::shared().microCapture()) capture->stop();
}

void MicrophoneFeed::raiseEventFromRemoteEndpoint(const ChannelRef& channel, uint64_t action, const std::any&) {
    if (!channel || channel->channelIdentifer.empty()) return;
    auto& center = AudioDataExchangeCenter::shareAudioDataExchangeCenter();
    if (action == static_cast<uint64_t>(RemoteEventAction::connected)) {
        if (auto observer = center.createAudioDataObserver(channel->channelIdentifer))
            observer->setDelegate(weak_from_this());
    } else if (action == static_cast<uint64_t>(RemoteEventAction::disconnected)) {
        center.remvoeAudioDataObserver(channel->channelIdentifer);
    }
}

void MicrophoneFeed::outputSampleBuffer(const ChannelRef&, const media::SampleBufferRef& sampleBuffer) {
    // Buffers without sound data are dropped.
    if (!sampleBuffer || !sampleBuffer->dataBuffer() || sampleBuffer->dataBuffer()->empty()) return;
    recordService_->recorder().sendMicrophonePixelBuffer(sampleBuffer);
}

}  // namespace velorin
