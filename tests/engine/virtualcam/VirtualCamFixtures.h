// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A frame server on a private runtime folder and plug-in clients for it.

#include <gtest/gtest.h>
#include <libyuv/convert_from.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "engine/virtualcam/OXPushMeetingManager.h"
#include "platform/dispatch/RunLoop.h"
#include "platform/machport/Port.h"
#include "support/TempRuntimeDir.h"
#include "virtualcam-plugin/VirtualCamFrame.h"

namespace velorin::test {

// A plug-in client as the element is: connects and asks for a form.
struct PluginClient {
    machport::PortRef port;

    static PluginClient connect(VirtualCameraMessageId form) {
        PluginClient client{machport::Port::connectToService(kVirtualCameraServiceName)};
        EXPECT_TRUE(client.port);
        if (client.port) {
            EXPECT_TRUE(client.port->send(static_cast<uint32_t>(form), {}, 1000));
        }
        return client;
    }
    // Asks for surfaces and promises to release each one it has read.
    static PluginClient connectReturningSurfaces() {
        PluginClient client{machport::Port::connectToService(kVirtualCameraServiceName)};
        EXPECT_TRUE(client.port);
        const uint32_t returns = kVirtualCameraReturnsSurfaces;
        if (client.port) {
            EXPECT_TRUE(client.port->send(static_cast<uint32_t>(VirtualCameraMessageId::connectSurface),
                                          {machport::Component::value(returns)}, 1000));
        }
        return client;
    }
    void release(const VirtualCamFrame& frame) {
        const uint64_t id = frame.surfaceId;
        EXPECT_TRUE(port->send(static_cast<uint32_t>(VirtualCameraMessageId::releaseSurface),
                               {machport::Component::value(id)}, 1000));
    }
    void say(VirtualCameraMessageId id) { EXPECT_TRUE(port->send(static_cast<uint32_t>(id), {}, 1000)); }
    // The next message; id 0 when none came in time.
    machport::ReceivedMessage next(int timeoutMs = 2000) {
        machport::ReceivedMessage message;
        if (port->receive(message, kVirtualCamMaxMessage, timeoutMs) != machport::MessageReader::Status::message)
            message.id = 0;
        return message;
    }
    std::shared_ptr<VirtualCamFrame> nextFrame() {
        std::string why;
        auto frame = VirtualCamFrame::read(next(), why);
        EXPECT_TRUE(frame) << why;
        return frame;
    }
};

// Runs the main queue until `done` holds.
inline bool mainQueueUntil(const std::function<bool()>& done) {
    return dispatch::RunLoop::runUntil(done, std::chrono::seconds(3));
}

// An I420 picture whose every byte tells its plane and place.
inline media::PixelBufferRef patternI420(int width, int height) {
    auto buffer = media::PixelBuffer::create(width, height, media::PixelFormat::I420);
    for (std::size_t p = 0; p < 3; ++p)
        for (int y = 0; y < buffer->heightOfPlane(p); ++y)
            for (int x = 0; x < buffer->widthOfPlane(p); ++x)
                buffer->baseAddressOfPlane(p)[y * buffer->bytesPerRowOfPlane(p) + x] =
                    static_cast<uint8_t>(p * 60 + x * 3 + y * 7);
    return buffer;
}

// libyuv's UYVY of `buffer`'s first `width` columns, rows of 2 x width bytes.
inline std::vector<uint8_t> expectedUyvy(const media::PixelBufferRef& b, int width) {
    std::vector<uint8_t> out(static_cast<std::size_t>(width) * b->height() * 2);
    libyuv::I420ToUYVY(b->baseAddressOfPlane(0), int(b->bytesPerRowOfPlane(0)), b->baseAddressOfPlane(1),
                       int(b->bytesPerRowOfPlane(1)), b->baseAddressOfPlane(2), int(b->bytesPerRowOfPlane(2)),
                       out.data(), width * 2, width, b->height());
    return out;
}

// libyuv's NV12 of an I420 buffer, planes packed tightly.
inline std::vector<uint8_t> expectedNv12(const media::PixelBufferRef& b) {
    const int w = b->width(), h = b->height(), cw = (w + 1) / 2, ch = (h + 1) / 2;
    std::vector<uint8_t> out(static_cast<std::size_t>(w) * h + std::size_t(cw) * 2 * ch);
    libyuv::I420ToNV12(b->baseAddressOfPlane(0), int(b->bytesPerRowOfPlane(0)), b->baseAddressOfPlane(1),
                       int(b->bytesPerRowOfPlane(1)), b->baseAddressOfPlane(2), int(b->bytesPerRowOfPlane(2)),
                       out.data(), w, out.data() + std::size_t(w) * h, cw * 2, w, h);
    return out;
}

// The picture of a received frame, rows packed tightly.
inline std::vector<uint8_t> packed(const VirtualCamFrame& f) {
    std::vector<uint8_t> out;
    for (std::size_t p = 0; p < f.planeCount; ++p)
        for (int y = 0; y < f.rows(p); ++y)
            out.insert(out.end(), f.planes[p] + y * f.bytesPerRow[p], f.planes[p] + y * f.bytesPerRow[p] + f.rowBytes(p));
    return out;
}

}  // namespace velorin::test
