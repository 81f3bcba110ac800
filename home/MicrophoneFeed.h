// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The microphone's sound into the recording: starts and stops the one
// microphone capture, and, on the audio hub's link events of its channel,
// registers (connected) or removes (disconnected) the hub observer that hands
// every sample buffer to the recorder. A microphone that goes during the
// recording is reported to the switch handler (MicrophoneCapture.h).

#include <any>
#include <memory>
#include <optional>
#include <string>

#include "core/OutputSampleBufferDelegate.h"
#include "core/RaiseEventFromRemoteEndpointDelegate.h"
#include "engine/recording/RecordServive.h"
#include "sources/capture/MicrophoneCapture.h"

namespace velorin {

class MicrophoneFeed : public OutputSampleBufferDelegate,
                       public RaiseEventFromRemoteEndpointDelegate,
                       public std::enable_shared_from_this<MicrophoneFeed> {
public:
    static std::shared_ptr<MicrophoneFeed> create(std::shared_ptr<RecordServive> recordService);

    // The microphone a recording records from.
    struct InUse {
        std::string uniqueID;
        std::string name;  // as the list shows it
    };
    // Starts the microphone with this unique id when it is there, else the
    // system's default input when that is one of the microphones listed.
    // The one that records now; nothing when there is none or it could not
    // be opened (the recording then has no microphone sound).
    std::optional<InUse> startMicrophone(const std::optional<std::string>& uniqueID = std::nullopt);
    void stopMicrophone();
    // Given to the microphone at every start; called on the capture's queue.
    void setSwitchHandler(MicrophoneCapture::SwitchHandler handler) { switchHandler_ = std::move(handler); }

    // Audio hub events (2 connected, 5 disconnected); others are ignored.
    void raiseEventFromRemoteEndpoint(const ChannelRef& channel, uint64_t action, const std::any& args) override;
    void outputSampleBuffer(const ChannelRef& channel, const media::SampleBufferRef& sampleBuffer) override;

private:
    explicit MicrophoneFeed(std::shared_ptr<RecordServive> recordService) : recordService_(std::move(recordService)) {}

    std::shared_ptr<RecordServive> recordService_;
    MicrophoneCapture::SwitchHandler switchHandler_;
};

}  // namespace velorin
