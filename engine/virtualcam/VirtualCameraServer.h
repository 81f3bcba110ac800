// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The frame server of the virtual-camera plug-in: registers the service
// "com.velorin.mac-virtualcam.server", accepts plug-in clients and sends
// every frame to each of them, as raw UYVY bytes (code 1) or as a shared NV12
// surface (code 4), whichever the last connect asked for.
//
// Each client has its own writer thread with a one-frame mailbox: a newer
// frame replaces one not yet sent, so a slow client only misses frames and
// never holds up the caller. A send that fails or takes longer than 2 s
// removes the client. Incoming messages are handled on the main queue, except
// surface releases, which go straight to their client's writer.
//
// While every client returns surfaces (see kVirtualCameraReturnsSurfaces), the
// surfaces come from a pool and are written again once each client that got
// one has released it; otherwise every frame gets a fresh surface, which the
// clients may keep. The raw frames and the conversions on the way come from
// pools of their own.

#include <atomic>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>

#include "engine/adjust/FramePool.h"
#include "engine/virtualcam/FrameBytesPool.h"
#include "engine/virtualcam/VirtualCameraClientWriter.h"
#include "engine/virtualcam/VirtualCameraMessageId.h"
#include "platform/machport/ServicePort.h"
#include "platform/media/PixelBufferPool.h"
#include "platform/media/PixelBuffer.h"
#include "platform/media/Time.h"

namespace velorin {

class VirtualCameraServer : public std::enable_shared_from_this<VirtualCameraServer> {
public:
    static constexpr int kSendTimeoutMs = 2000;

    explicit VirtualCameraServer(std::string serviceName = kVirtualCameraServiceName);
    ~VirtualCameraServer();
    VirtualCameraServer(const VirtualCameraServer&) = delete;
    VirtualCameraServer& operator=(const VirtualCameraServer&) = delete;

    void run();
    int32_t getVirtualDriverCode() const { return connectedDriverCode_.load(); }

    // One frame to every client: an I420 ('y420') or NV12 ('420v') buffer. The
    // form sent follows the current code; a buffer of the other form is
    // converted, never misread.
    void sendFrame(const media::PixelBufferRef& buffer, media::Time pts);
    // The raw frame message; the bytes are copied into the message.
    void sendFrameWithSize(double width, double height, uint64_t timestamp, uint32_t fpsNumerator,
                           uint32_t fpsDenominator, const uint8_t* frameBytes);
    // The same, taking the UYVY bytes over without a copy.
    void sendFrameWithSize(double width, double height, uint64_t timestamp, uint32_t fpsNumerator,
                           uint32_t fpsDenominator, std::vector<uint8_t>&& frameBytes);
    void sendFrameWithSize(double width, double height, uint64_t timestamp, uint32_t fpsNumerator,
                           uint32_t fpsDenominator, std::shared_ptr<const std::vector<uint8_t>> frameBytes);
    // The surface frame message of a shareable NV12 buffer.
    void sendPixelBuffer(media::PixelBufferRef buffer, uint64_t timestamp, uint32_t fpsNumerator,
                         uint32_t fpsDenominator);
    // A shareable NV12 copy of the planes; nothing (logged) when it cannot be made.
    static media::PixelBufferRef pixelBufferFromYUV(const uint8_t* yBuffer, std::size_t yBytesPerRow,
                                                    const uint8_t* uvBuffer, std::size_t uvBytesPerRow,
                                                    int width, int height);
    // A shareable BGRA copy of a BGRA buffer.
    media::PixelBufferRef convert(const media::PixelBufferRef& buffer, media::Time pts);
    static media::PixelBufferRef pixelBufferFrom32BGRA(const uint8_t* bytes, std::size_t bytesPerRow,
                                                       int width, int height);
    void stop();

    std::size_t clientCount() const;
    // Whether there are clients and each returns the surfaces it is sent.
    bool clientsReturnSurfaces() const;
    // Surfaces sent and not yet released, over all clients (for diagnostics and tests).
    std::size_t heldSurfaceCount() const;
    // Frame memory allocated for sending so far: raw frames, conversions and
    // pooled surfaces (surfaces made fresh for clients that keep them do not count).
    std::size_t allocationCount() const;

private:
    void handlePortMessage(machport::ReceivedMessage message, machport::PortRef replyPort);
    void sendMessageToClientsWithMsgId(VirtualCameraMessageRef message);
    void removeClient(uint32_t portNumber);
    void releaseSurface(const machport::ReceivedMessage& message, const machport::PortRef& replyPort);
    // An NV12 surface for the next frame: from the pool while every client
    // returns surfaces, else a fresh one; nothing (logged) when none can be made.
    media::PixelBufferRef makeSurface(int width, int height);

    std::string serviceName_;
    std::atomic<int32_t> connectedDriverCode_{0};
    std::unique_ptr<machport::ServicePort> port_;
    mutable std::mutex clientsMutex_;
    std::map<uint32_t, std::shared_ptr<VirtualCameraClientWriter>> clientPorts_;
    std::map<uint32_t, bool> clientUsesFeed_;
    mutable std::mutex poolMutex_;
    std::shared_ptr<media::PixelBufferPool> surfacePool_;
    std::size_t retiredSurfaceAllocations_ = 0;  // of surface pools replaced by a size change
    FrameBytesPool rawFrames_;
    FramePool planarPool_;
};

}  // namespace velorin
