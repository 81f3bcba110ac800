// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The process-wide audio hub: producers put each buffer with its channel, and
// every registered observer relays it to its delegate, synchronously on the
// producer's thread and inside the hub's lock. Link events go to one delegate.

#include <any>
#include <memory>
#include <string>

#include "core/AudioDataObserver.h"
#include "core/ExchangeHub.h"

namespace velorin {

class AudioDataExchangeCenter {
public:
    // Made on first use, exactly once, and kept for the life of the process.
    static AudioDataExchangeCenter& shareAudioDataExchangeCenter();

    bool putSampleBuffer(const ChannelRef& channel, const media::SampleBufferRef& sampleBuffer) {
        return hub_.putSampleBuffer(channel, sampleBuffer);
    }
    std::shared_ptr<AudioDataObserver> createAudioDataObserver(const std::string& key) {
        return hub_.createObserver(key);
    }
    void remvoeAudioDataObserver(const std::string& key) { hub_.removeObserver(key); }
    void raiseEvent(const ChannelRef& channel, uint64_t action, std::any args = {}) {
        hub_.raiseEvent(channel, action, args);
    }
    std::shared_ptr<RaiseEventFromRemoteEndpointDelegate> delegate() const { return hub_.delegate(); }
    void setDelegate(std::weak_ptr<RaiseEventFromRemoteEndpointDelegate> delegate) {
        hub_.setDelegate(std::move(delegate));
    }
    std::size_t observerCount() const { return hub_.observerCount(); }

    AudioDataExchangeCenter() = default;
    AudioDataExchangeCenter(const AudioDataExchangeCenter&) = delete;
    AudioDataExchangeCenter& operator=(const AudioDataExchangeCenter&) = delete;

private:
    ExchangeHub<AudioDataObserver> hub_;
};

}  // namespace velorin
