// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A timed media sample: a picture (a pixel buffer), a block of encoded data
// (such as one H.264 access unit) or a run of PCM audio frames.

#include <any>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "platform/media/FormatDescription.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/Time.h"

namespace velorin::media {

class SampleBuffer;
using SampleBufferRef = std::shared_ptr<SampleBuffer>;
using ByteBlock = std::shared_ptr<const std::vector<uint8_t>>;

class SampleBuffer {
public:
    // A picture. Without a format description one is made from the buffer.
    static SampleBufferRef createForImageBuffer(PixelBufferRef imageBuffer, const SampleTimingInfo& timing,
                                                FormatDescriptionRef format = nullptr);
    // Encoded or raw bytes with their format.
    static SampleBufferRef createWithData(FormatDescriptionRef format, ByteBlock data, const SampleTimingInfo& timing,
                                          int64_t numSamples = 1);
    // `frameCount` interleaved PCM frames in `data`, laid out as the format says.
    static SampleBufferRef createAudio(FormatDescriptionRef format, ByteBlock data, int64_t frameCount,
                                       Time presentationTimeStamp);

    const PixelBufferRef& imageBuffer() const { return imageBuffer_; }
    const FormatDescriptionRef& formatDescription() const { return format_; }
    const ByteBlock& dataBuffer() const { return data_; }
    int64_t numSamples() const { return numSamples_; }
    const SampleTimingInfo& timing() const { return timing_; }
    Time presentationTimeStamp() const { return timing_.presentationTimeStamp; }
    Time duration() const { return timing_.duration; }
    Time decodeTimeStamp() const { return timing_.decodeTimeStamp; }
    bool isValid() const { return imageBuffer_ || data_; }

    void setAttachment(const std::string& key, std::any value);
    std::any attachment(const std::string& key) const;

    SampleBuffer() = default;

private:
    PixelBufferRef imageBuffer_;
    FormatDescriptionRef format_;
    ByteBlock data_;
    int64_t numSamples_ = 0;
    SampleTimingInfo timing_{};
    mutable std::mutex attachmentsMutex_;
    std::map<std::string, std::any> attachments_;
};

}  // namespace velorin::media
