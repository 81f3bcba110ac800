// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// Small frames and channels for the controller tests.
#include <memory>
#include <string>

#include "core/Channel.h"
#include "core/GenerateUUID.h"
#include "platform/media/PixelBuffer.h"

namespace velorin::testing {

inline media::PixelBufferRef solidFrame(int width, int height, uint8_t b, uint8_t g, uint8_t r) {
    auto buffer = media::PixelBuffer::create(width, height, media::PixelFormat::BGRA);
    for (int y = 0; y < height; ++y) {
        uint8_t* row = buffer->baseAddress() + y * buffer->bytesPerRow();
        for (int x = 0; x < width; ++x) {
            row[4 * x] = b;
            row[4 * x + 1] = g;
            row[4 * x + 2] = r;
            row[4 * x + 3] = 255;
        }
    }
    return buffer;
}

inline const uint8_t* pixelAt(const media::PixelBufferRef& buffer, int x, int y) {
    return buffer->baseAddress() + y * buffer->bytesPerRow() + 4 * x;
}

// A source as its producer makes it: a new channel id for the device.
inline ChannelRef sourceChannel(const std::string& deviceId, WebcamType type, std::string name = {}) {
    auto channel = std::make_shared<Channel>();
    channel->sourceType = static_cast<uint64_t>(type);
    channel->deviceIdentifer = deviceId;
    channel->channelIdentifer = GenerateUUID::generateUUID();
    channel->deviceName = std::move(name);
    return channel;
}

}  // namespace velorin::testing
