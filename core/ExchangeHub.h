// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The machinery both exchange hubs share: observers keyed by channel
// identifier, a fan-out of every buffer to every observer under one
// non-recursive lock, and a weak delegate for link events.

#include <any>
#include <exception>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "core/RaiseEventFromRemoteEndpointDelegate.h"
#include "platform/log/Log.h"
#include "platform/media/SampleBuffer.h"

namespace velorin {

template <class Observer>
class ExchangeHub {
public:
    // Every observer gets the buffer, whatever its key; an exception skips the
    // observers after it for this buffer only. Always true.
    bool putSampleBuffer(const ChannelRef& channel, const media::SampleBufferRef& sampleBuffer) {
        std::lock_guard lock(observerlock_);
        try {
            for (const auto& entry : observers_) entry.second->sendSampleBuffer(channel, sampleBuffer);
        } catch (const std::exception& error) {
            log::error(std::string("Output video stream error:") + error.what());
        } catch (...) {
            log::error("Output video stream error:unknown exception");
        }
        return true;
    }

    // The observer under `key`, made on first use; nullptr for an empty key.
    std::shared_ptr<Observer> createObserver(const std::string& key) {
        if (key.empty()) return nullptr;
        std::lock_guard lock(observerlock_);
        auto& slot = observers_[key];
        if (!slot) slot = std::make_shared<Observer>();
        return slot;
    }

    // Waits for a running fan-out; the observer gets nothing afterwards.
    void removeObserver(const std::string& key) {
        if (key.empty()) return;
        std::lock_guard lock(observerlock_);
        observers_.erase(key);
    }

    // Synchronous, on the caller's thread, without the observer lock.
    void raiseEvent(const ChannelRef& channel, uint64_t action, const std::any& args) {
        if (auto target = delegate()) target->raiseEventFromRemoteEndpoint(channel, action, args);
    }

    std::shared_ptr<RaiseEventFromRemoteEndpointDelegate> delegate() const {
        std::lock_guard lock(delegateMutex_);
        return delegate_.lock();
    }

    void setDelegate(std::weak_ptr<RaiseEventFromRemoteEndpointDelegate> delegate) {
        std::lock_guard lock(delegateMutex_);
        delegate_ = std::move(delegate);
    }

    std::size_t observerCount() const {
        std::lock_guard lock(observerlock_);
        return observers_.size();
    }

private:
    mutable std::mutex observerlock_;
    std::map<std::string, std::shared_ptr<Observer>> observers_;
    mutable std::mutex delegateMutex_;
    std::weak_ptr<RaiseEventFromRemoteEndpointDelegate> delegate_;
};

}  // namespace velorin
