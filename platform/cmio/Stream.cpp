// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/cmio/Stream.h"

#include "platform/cmio/Device.h"
#include "platform/cmio/Provider.h"
#include "platform/log/Log.h"

namespace velorin::cmio {

// A stream does little itself: it checks its direction where that matters, finds the provider
// through its device, and passes the request on with itself as the subject. It holds its device
// and source weakly, so it keeps neither alive, and a call may find no provider. The mutex guards
// the device link and the local reader.
StreamRef Stream::create(std::string localizedName, std::string streamID, StreamDirection direction,
                         ClockType clockType, std::weak_ptr<StreamSource> source) {
    return std::make_shared<Stream>(std::move(localizedName), std::move(streamID), direction, clockType,
                                    std::move(source));
}

Stream::Stream(std::string localizedName, std::string streamID, StreamDirection direction, ClockType clockType,
               std::weak_ptr<StreamSource> source)
    : localizedName_(std::move(localizedName)),
      streamID_(std::move(streamID)),
      direction_(direction),
      clockType_(clockType),
      source_(std::move(source)) {}

std::shared_ptr<Device> Stream::device() const {
    std::lock_guard lock(mutex_);
    return device_.lock();
}

namespace {
std::shared_ptr<Provider> providerOf(const Stream& stream) {
    // Null when the stream has no live device, so callers test one pointer for both missing links.
    // The returned reference keeps the provider alive during the call.
    const auto device = stream.device();
    return device ? device->provider() : nullptr;
}
}  // namespace

void Stream::sendSampleBuffer(const media::SampleBufferRef& sample, uint32_t discontinuity,
                              uint64_t hostTimeInNanoseconds) {
    // Sink streams and null samples are dropped silently, before the provider is looked up.
    if (direction_ != StreamDirection::source || !sample) return;
    if (auto provider = providerOf(*this)) provider->sendFrame(*this, sample, discontinuity, hostTimeInNanoseconds);
}

void Stream::consumeSampleBufferFromClient(const Client& client, ConsumeCompletion completion) {
    // Without a completion nobody could receive the buffer, so none is requested.
    if (!completion) return;
    const auto provider = providerOf(*this);
    if (direction_ != StreamDirection::sink || !provider) {
        log::error("camera stream: no sink buffers can be taken from " + localizedName_);
        return;
    }
    provider->requestSinkBuffer(*this, client, std::move(completion));
}

void Stream::notifyScheduledOutputChanged(const ScheduledOutput& output) {
    if (auto provider = providerOf(*this)) provider->scheduledOutput(*this, output);
}

void Stream::startLocalReader(LocalReader reader, std::function<void(bool)> done) {
    const auto provider = providerOf(*this);
    if (direction_ != StreamDirection::source || !provider) {
        // A refusal is reported at once on the calling thread; `done` may be empty.
        if (done) done(false);
        return;
    }
    // shared_from_this() needs a stream owned by a shared_ptr, as create() makes it; otherwise it
    // throws.
    provider->startLocalReader(shared_from_this(), std::move(reader), std::move(done));
}

void Stream::stopLocalReader() {
    if (auto provider = providerOf(*this)) provider->stopLocalReader(shared_from_this());
}

void Stream::deliverToLocalReader(const media::SampleBufferRef& sample) {
    LocalReader reader;
    {
        std::lock_guard lock(mutex_);
        // Copied so the reader runs unlocked and can call device(), which takes the same mutex. A
        // reader replaced meanwhile may still get this one sample.
        reader = localReader_;
    }
    if (reader) reader(sample);
}

}  // namespace velorin::cmio
