// SPDX-License-Identifier: GPL-3.0-or-later
#include "home/MicrophoneFeed.h"

#include "core/AudioDataExchangeCenter.h"
#include "core/RemoteEventAction.h"
#include "platform/log/Log.h"
#include "sources/capture/CaptureDevices.h"

namespace velorin {

// Carries one microphone's sound to the recorder. startMicrophone() picks a listed device and
// starts it; on the hub's connected event this object becomes the delegate of the channel's
// observer, and outputSampleBuffer() then hands buffers on until the disconnected event removes
// that observer. The object has to be owned by a shared_ptr, as create() ensures, because the
// delegate is set through weak_from_this().
std::shared_ptr<MicrophoneFeed> MicrophoneFeed::create(std::shared_ptr<RecordServive> recordService) {
    return std::shared_ptr<MicrophoneFeed>(new MicrophoneFeed(std::move(recordService)));
}

std::optional<MicrophoneFeed::InUse> MicrophoneFeed::startMicrophone(const std::optional<std::string>& uniqueID) {
    // Read once, so the requested id and the system default are looked up in the same list.
    const auto listed = CaptureDevices::audioDevices();
    const auto find = [&](const std::string& id) -> avfoundation::CaptureDeviceRef {
        for (const auto& candidate : listed)
            if (candidate && candidate->uniqueID == id) return candidate;
        return nullptr;
    };
    avfoundation::CaptureDeviceRef device = uniqueID ? find(*uniqueID) : nullptr;
    if (!device) {
        // The system's default input, when it is a microphone of the list
        // (never the monitor of an output).
        if (const auto fallback = avfoundation::CaptureDevices::defaultDevice(media::MediaType::audio))
            device = find(fallback->uniqueID);
        if (uniqueID)
            log::info("Microphone " + *uniqueID + " is not there: recording " +
                      (device ? "with the system's default input " + device->uniqueID + "." : "without microphone sound."));
    }
    if (!device) {
        log::info("No microphone: recording without microphone sound.");
        return std::nullopt;
    }
    // Set before start(), so the capture begins with the current handler in place.
    MicrophoneService::shared().setSwitchHandler(switchHandler_);
    MicrophoneService::shared().start(device);
    // The result is read back from the service, not from `device`: a capture that did not open has
    // no microphone, and the caller then gets nothing.
    const auto capture = MicrophoneService::shared().microCapture();
    const auto recording = capture ? capture->microphone() : nullptr;
    if (!recording) return std::nullopt;
    return InUse{recording->uniqueID, recording->localizedName.empty() ? recording->uniqueID : recording->localizedName};
}

void MicrophoneFeed::stopMicrophone() {
    if (auto capture = MicrophoneService::shared().microCapture()) capture->stop();
}

void MicrophoneFeed::raiseEventFromRemoteEndpoint(const ChannelRef& channel, uint64_t action, const std::any&) {
    // The identifier is the key under which the observer is created and later removed, so an event
    // without one is dropped.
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
    // Relies on create() having been given a non-null record service.
    recordService_->recorder().sendMicrophonePixelBuffer(sampleBuffer);
}

}  // namespace velorin
