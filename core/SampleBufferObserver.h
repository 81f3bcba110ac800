// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the video and audio observers share: a weak delegate that gets every
// buffer relayed to it, or nothing once it is gone.

#include <memory>
#include <mutex>

#include "core/OutputSampleBufferDelegate.h"

namespace velorin {

class SampleBufferObserver {
public:
    virtual ~SampleBufferObserver() = default;

    // Calls the delegate synchronously if it is still alive; drops the buffer otherwise.
    void sendSampleBuffer(const ChannelRef& channel, const media::SampleBufferRef& sampleBuffer);

    std::shared_ptr<OutputSampleBufferDelegate> delegate() const;
    void setDelegate(std::weak_ptr<OutputSampleBufferDelegate> delegate);

private:
    mutable std::mutex mutex_;
    std::weak_ptr<OutputSampleBufferDelegate> delegate_;
};

}  // namespace velorin
