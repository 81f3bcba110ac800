// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a sample buffer holds: a video format (codec or pixel format and
// dimensions, with free-form extensions such as parameter sets) or an audio
// stream description.

#include <any>
#include <cstdint>
#include <map>
#include <memory>
#include <string>

#include "platform/media/PixelFormat.h"

namespace velorin::media {

// Describes the format of media data in one type that serves both video and audio. The media type
// says which fields count: codec, dimensions and extensions for video, the stream description for
// audio. Descriptions come from the static factories as pointers to const, and there are no
// setters, so one can be shared by many holders.
enum class MediaType : uint32_t { video = fourCC("vide"), audio = fourCC("soun") };

namespace codec {
constexpr uint32_t h264 = fourCC("avc1");
constexpr uint32_t linearPCM = fourCC("lpcm");
}  // namespace codec

struct AudioStreamBasicDescription {
    // Bits to be combined with |. pcm() sets isPacked and exactly one of isFloat and
    // isSignedInteger; bit 4 has no name here.
    enum Flags : uint32_t { isFloat = 1u << 0, isBigEndian = 1u << 1, isSignedInteger = 1u << 2, isPacked = 1u << 3,
                            isNonInterleaved = 1u << 5 };
    double sampleRate = 0;
    uint32_t formatID = codec::linearPCM;
    uint32_t formatFlags = 0;
    uint32_t bytesPerPacket = 0;
    // Uncompressed audio has one frame per packet, which makes bytesPerPacket equal to
    // bytesPerFrame.
    uint32_t framesPerPacket = 1;
    // Covers all channels when they are interleaved, as in what pcm() makes.
    uint32_t bytesPerFrame = 0;
    uint32_t channelsPerFrame = 0;
    uint32_t bitsPerChannel = 0;

    // Interleaved packed signed 16-bit or 32-bit float PCM.
    static AudioStreamBasicDescription pcm(double sampleRate, uint32_t channels, bool floatSamples);
};

class FormatDescription {
public:
    static std::shared_ptr<const FormatDescription> video(uint32_t codecType, int width, int height,
                                                          std::map<std::string, std::any> extensions = {});
    static std::shared_ptr<const FormatDescription> forPixelFormat(PixelFormat format, int width, int height);
    static std::shared_ptr<const FormatDescription> audio(const AudioStreamBasicDescription& asbd);

    MediaType mediaType() const { return mediaType_; }
    uint32_t codecType() const { return codecType_; }
    // Stays 0 for audio, as does the height.
    int width() const { return width_; }
    int height() const { return height_; }
    // For video this is the default description, whose formatID still says linear PCM, so check
    // mediaType() first.
    const AudioStreamBasicDescription& audioDescription() const { return asbd_; }
    std::any extension(const std::string& key) const;

private:
    // The factories overwrite this; an object made without them reports video with codec type 0
    // and no dimensions.
    MediaType mediaType_ = MediaType::video;
    uint32_t codecType_ = 0;
    int width_ = 0;
    int height_ = 0;
    AudioStreamBasicDescription asbd_{};
    std::map<std::string, std::any> extensions_;
};

using FormatDescriptionRef = std::shared_ptr<const FormatDescription>;

}  // namespace velorin::media
