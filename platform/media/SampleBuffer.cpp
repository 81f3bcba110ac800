// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/media/SampleBuffer.h"

namespace velorin::media {

// Builds timed samples around either a pixel buffer or a shared block of bytes. Each factory
// checks its input and returns null when it cannot be used; the audio one derives a duration and
// then goes through createWithData. Payload, format and timing have no setters, while attachments
// can change later under their own mutex.
SampleBufferRef SampleBuffer::createForImageBuffer(PixelBufferRef imageBuffer, const SampleTimingInfo& timing,
                                                   FormatDescriptionRef format) {
    if (!imageBuffer) return nullptr;
    auto sample = std::make_shared<SampleBuffer>();
    // Must come before the move below, which empties imageBuffer.
    if (!format) format = FormatDescription::forPixelFormat(imageBuffer->format(), imageBuffer->width(), imageBuffer->height());
    sample->imageBuffer_ = std::move(imageBuffer);
    sample->format_ = std::move(format);
    sample->numSamples_ = 1;
    sample->timing_ = timing;
    return sample;
}

SampleBufferRef SampleBuffer::createWithData(FormatDescriptionRef format, ByteBlock data, const SampleTimingInfo& timing,
                                             int64_t numSamples) {
    if (!data) return nullptr;
    auto sample = std::make_shared<SampleBuffer>();
    sample->format_ = std::move(format);
    sample->data_ = std::move(data);
    sample->numSamples_ = numSamples;
    sample->timing_ = timing;
    return sample;
}

SampleBufferRef SampleBuffer::createAudio(FormatDescriptionRef format, ByteBlock data, int64_t frameCount,
                                          Time presentationTimeStamp) {
    // Refusing a negative count here matters for the next check, where the cast to an unsigned
    // type would turn it into a huge number.
    if (!format || format->mediaType() != MediaType::audio || !data || frameCount < 0) return nullptr;
    const auto& asbd = format->audioDescription();
    // Spare bytes at the end are accepted: 480 frames of 4 bytes need at least 1920.
    if (asbd.bytesPerFrame == 0 || data->size() < static_cast<std::size_t>(frameCount) * asbd.bytesPerFrame) return nullptr;
    SampleTimingInfo timing;
    timing.presentationTimeStamp = presentationTimeStamp;
    // One tick is one frame, so 480 frames at 48000 last 10 ms. Without a positive rate the
    // duration keeps its default.
    if (asbd.sampleRate > 0) timing.duration = Time::make(frameCount, static_cast<int32_t>(asbd.sampleRate));
    return createWithData(std::move(format), std::move(data), timing, frameCount);
}

void SampleBuffer::setAttachment(const std::string& key, std::any value) {
    std::lock_guard lock(attachmentsMutex_);
    attachments_[key] = std::move(value);
}

std::any SampleBuffer::attachment(const std::string& key) const {
    std::lock_guard lock(attachmentsMutex_);
    auto it = attachments_.find(key);
    return it == attachments_.end() ? std::any{} : it->second;
}

}  // namespace velorin::media
