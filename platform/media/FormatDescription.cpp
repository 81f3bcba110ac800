// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/media/FormatDescription.h"

namespace velorin::media {

// Builds the descriptions of video and audio formats. Each factory fills a fresh object and
// returns it as a pointer to const, so holders can share it without copying. pcm() derives the
// byte counts from the channel count and sample type, and its result can be passed to audio().
AudioStreamBasicDescription AudioStreamBasicDescription::pcm(double sampleRate, uint32_t channels, bool floatSamples) {
    AudioStreamBasicDescription d;
    d.sampleRate = sampleRate;
    d.formatID = codec::linearPCM;
    d.formatFlags = isPacked | (floatSamples ? isFloat : isSignedInteger);
    d.bitsPerChannel = floatSamples ? 32 : 16;
    d.channelsPerFrame = channels;
    // A frame holds one sample of every channel: 2 channels of 16 bits give 2 * 16 / 8 = 4 bytes,
    // and of 32-bit float 8 bytes.
    d.bytesPerFrame = channels * d.bitsPerChannel / 8;
    d.framesPerPacket = 1;
    d.bytesPerPacket = d.bytesPerFrame;
    return d;
}

std::shared_ptr<const FormatDescription> FormatDescription::video(uint32_t codecType, int width, int height,
                                                                  std::map<std::string, std::any> extensions) {
    auto d = std::make_shared<FormatDescription>();
    d->mediaType_ = MediaType::video;
    d->codecType_ = codecType;
    d->width_ = width;
    d->height_ = height;
    d->extensions_ = std::move(extensions);
    return d;
}

std::shared_ptr<const FormatDescription> FormatDescription::forPixelFormat(PixelFormat format, int width, int height) {
    // The pixel format's own number serves as the codec type, so uncompressed and compressed video
    // are told apart by that one field.
    return video(static_cast<uint32_t>(format), width, height);
}

std::shared_ptr<const FormatDescription> FormatDescription::audio(const AudioStreamBasicDescription& asbd) {
    auto d = std::make_shared<FormatDescription>();
    d->mediaType_ = MediaType::audio;
    d->codecType_ = asbd.formatID;
    d->asbd_ = asbd;
    return d;
}

std::any FormatDescription::extension(const std::string& key) const {
    auto it = extensions_.find(key);
    // A missing key gives an empty std::any, so check has_value() before casting. A found value is
    // returned as a copy.
    return it == extensions_.end() ? std::any{} : it->second;
}

}  // namespace velorin::media
