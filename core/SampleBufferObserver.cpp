// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/SampleBufferObserver.h"

namespace velorin {

// Relays each buffer to a weakly held delegate: delegate() turns it into a shared pointer under
// the mutex, which keeps the target alive during the call, made with the mutex released.
void SampleBufferObserver::sendSampleBuffer(const ChannelRef& channel, const media::SampleBufferRef& sampleBuffer) {
    if (auto target = delegate()) target->outputSampleBuffer(channel, sampleBuffer);
}

std::shared_ptr<OutputSampleBufferDelegate> SampleBufferObserver::delegate() const {
    std::lock_guard lock(mutex_);
    return delegate_.lock();
}

void SampleBufferObserver::setDelegate(std::weak_ptr<OutputSampleBufferDelegate> delegate) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
}

}  // namespace velorin
