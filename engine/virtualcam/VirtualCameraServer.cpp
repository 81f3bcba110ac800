// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/virtualcam/VirtualCameraServer.h"

#include <libyuv/convert.h>
#include <libyuv/convert_from.h>

#include <cstdio>
#include <cstring>

#include "core/NotificationDefines.h"
#include "platform/dispatch/Queue.h"
#include "platform/log/Log.h"
#include "platform/notify/NotificationCenter.h"

namespace velorin {

namespace {

// Copies the object bytes of v as they lie in memory, so fields keep the host's byte order. T must
// be trivially copyable; a double gives 8 bytes, a uint32_t gives 4.
template <typename T>
std::vector<uint8_t> block(const T& v) {
    std::vector<uint8_t> out(sizeof v);
    std::memcpy(out.data(), &v, sizeof v);
    return out;
}

// Only pts.value is read: a value of 40 gives 40000.
uint64_t timestampOf(media::Time pts) { return static_cast<uint64_t>(pts.value * 1000); }

int stride(const media::PixelBuffer& b, std::size_t plane) { return static_cast<int>(b.bytesPerRowOfPlane(plane)); }

// Copies an NV12 picture into `out` (of its size), row by row: the chroma
// plane has a row per two luma rows, rounded up.
void copyNv12(media::PixelBuffer& out, const uint8_t* yBuffer, std::size_t yBytesPerRow, const uint8_t* uvBuffer,
              std::size_t uvBytesPerRow) {
    for (int plane = 0; plane < 2; ++plane) {
        const uint8_t* src = plane == 0 ? yBuffer : uvBuffer;
        const std::size_t srcStride = plane == 0 ? yBytesPerRow : uvBytesPerRow;
        // A chroma sample is a U and V pair, hence two bytes for each column of plane 1. Only
        // picture bytes are copied, because the row padding of source and target may differ.
        const std::size_t rowBytes = static_cast<std::size_t>(out.widthOfPlane(plane)) * (plane == 0 ? 1 : 2);
        for (int row = 0; row < out.heightOfPlane(plane); ++row)
            std::memcpy(out.baseAddressOfPlane(plane) + row * out.bytesPerRowOfPlane(plane), src + row * srcStride,
                        rowBytes);
    }
}

// The first `width` columns of an I420 buffer as UYVY rows of 2 x width bytes.
void i420ToUyvy(const media::PixelBuffer& b, uint8_t* dst, int width) {
    libyuv::I420ToUYVY(b.baseAddressOfPlane(0), stride(b, 0), b.baseAddressOfPlane(1), stride(b, 1),
                       b.baseAddressOfPlane(2), stride(b, 2), dst, width * 2, width, b.height());
}

// Whether a connect message says its client returns the surfaces it is sent.
bool returnsSurfaces(const machport::ReceivedMessage& message) {
    const auto& c = message.components;
    uint32_t flag = 0;
    // The flag must be the message's single component and exactly four bytes long. Anything else
    // counts as a client that keeps its surfaces, which costs fresh allocations but never rewrites
    // a picture it still holds.
    if (c.size() != 1 || c[0].kind != machport::ComponentKind::bytes || c[0].bytes.size() != sizeof flag) return false;
    std::memcpy(&flag, c[0].bytes.data(), sizeof flag);
    return flag == kVirtualCameraReturnsSurfaces;
}

}  // namespace

// Nothing is registered here: run() needs weak_from_this(), which works only once a shared_ptr
// owns the server.
VirtualCameraServer::VirtualCameraServer(std::string serviceName) : serviceName_(std::move(serviceName)) {}

// The port goes first, then the writers. They are swapped out under the lock but destroyed after
// it is released. Callbacks still on their way hold a weak pointer that no longer locks at this
// point, so they do nothing.
VirtualCameraServer::~VirtualCameraServer() {
    log::info("QD tearing down MachServer");
    port_.reset();
    std::map<uint32_t, std::shared_ptr<VirtualCameraClientWriter>> clients;
    {
        std::lock_guard lock(clientsMutex_);
        clients.swap(clientPorts_);
    }
}

// Call it on a server owned by a shared_ptr, or the handlers below find no server and drop every
// message. A second call while registered changes nothing; after a failed registration port_ stays
// null, so another call tries again.
void VirtualCameraServer::run() {
    if (port_) {
        log::info("QD mach server already running!");
        return;
    }
    std::weak_ptr<VirtualCameraServer> weak = weak_from_this();
    port_ = machport::ServicePort::registerService(
        serviceName_, [weak](machport::ReceivedMessage message, machport::PortRef replyPort) {
            // A release only touches its client's writer: taken at once, so
            // surfaces come back even while the main thread is busy.
            if (message.id == static_cast<uint32_t>(VirtualCameraMessageId::releaseSurface)) {
                if (auto self = weak.lock()) self->releaseSurface(message, replyPort);
                return;
            }
            // Handled on the main queue, like every other notification source.
            auto shared = std::make_shared<machport::ReceivedMessage>(std::move(message));
            // The message sits in a shared_ptr so that copies of the task share one message; the
            // handler moves it out when the task runs. The weak pointer lets the server go away
            // while tasks are still queued.
            dispatch::Queue::main()->async([weak, shared, replyPort] {
                if (auto self = weak.lock()) self->handlePortMessage(std::move(*shared), replyPort);
            });
        });
    if (!port_) {
        log::error("QD Unable to open mach server port.");
        return;
    }
    log::info("DAL_QD Start listen camera ..........");
}

// Keeps the client tables up to date and turns client traffic into the virtualDriver notification:
// 1 for a connect, 2 when the last user of the feed stops. VirtualCameraOutput switches itself on
// and off from these numbers.
void VirtualCameraServer::handlePortMessage(machport::ReceivedMessage message, machport::PortRef replyPort) {
    const uint32_t id = message.id;
    if (id == static_cast<uint32_t>(VirtualCameraMessageId::connect) ||
        id == static_cast<uint32_t>(VirtualCameraMessageId::connectSurface)) {
        // The message id doubles as the driver code and holds for the whole server, so a new
        // connect changes the form sent to every client. Neither a stop nor the removal of a
        // client resets it; 0 means that no connect has arrived yet.
        connectedDriverCode_.store(static_cast<int32_t>(id));
        if (replyPort && replyPort->isValid()) {
            char line[160];
            std::snprintf(line, sizeof line, "QD mach server received connect message from port %d! %s",
                          static_cast<int>(replyPort->number()), replyPort->description().c_str());
            log::info(line);
            std::lock_guard lock(clientsMutex_);
            const uint32_t number = replyPort->number();
            // A client is known by the number of its reply port. A repeated connect from the same
            // port keeps its writer, and with it the record of surfaces still held.
            if (!clientPorts_.count(number)) {
                std::weak_ptr<VirtualCameraServer> weak = weak_from_this();
                // The server owns the writer, so the callback holds the server only weakly; a
                // strong pointer would form a cycle and keep both alive.
                clientPorts_[number] = std::make_shared<VirtualCameraClientWriter>(
                    replyPort, kSendTimeoutMs, [weak](uint32_t dead) {
                        if (auto self = weak.lock()) self->removeClient(dead);
                    });
            }
            // Set on a repeated connect too, so a client that stopped earlier counts as a user of
            // the feed again.
            clientUsesFeed_[number] = true;
            if (id == static_cast<uint32_t>(VirtualCameraMessageId::connectSurface))
                clientPorts_[number]->setReturnsSurfaces(returnsSurfaces(message));
        }
        // Posted after the block above has released clientsMutex_, so an observer may call back
        // into the server. The value must stay an int, since the receiver unpacks it with
        // any_cast.
        notify::NotificationCenter::defaultCenter().post(NotificationDefines::virtualDriver, 1);
        return;
    }
    if (id == static_cast<uint32_t>(VirtualCameraMessageId::stop)) {
        // The client stays; the output goes off only when no client uses the feed any more.
        bool anyLeft = false;
        {
            std::lock_guard lock(clientsMutex_);
            // The index operator may add an entry for a port that never connected; the loop below
            // therefore counts a port only if it also has a writer.
            if (replyPort) clientUsesFeed_[replyPort->number()] = false;
            // With ports 7 and 9 in use, a stop from 7 leaves 9 true and nothing is posted; a stop
            // from 9 then posts 2. Until then port 7 still has its writer and goes on being sent
            // frames.
            for (const auto& [number, uses] : clientUsesFeed_) anyLeft |= uses && clientPorts_.count(number);
        }
        if (!anyLeft) notify::NotificationCenter::defaultCenter().post(NotificationDefines::virtualDriver, 2);
        return;
    }
    char line[64];
    std::snprintf(line, sizeof line, "QD Unexpected mach message ID %u", id);
    log::error(line);
}

// Forgets the port in both tables, so a later connect with the same number starts with a new
// writer. An unknown number, such as one removed already, is ignored.
void VirtualCameraServer::removeClient(uint32_t portNumber) {
    std::shared_ptr<VirtualCameraClientWriter> dead;
    std::lock_guard lock(clientsMutex_);
    auto it = clientPorts_.find(portNumber);
    if (it == clientPorts_.end()) return;
    dead = std::move(it->second);
    clientPorts_.erase(it);
    clientUsesFeed_.erase(portNumber);
    // `dead` goes after the lock is released (declared before the guard).
}

// Runs directly in the port's handler, not on the main queue, so it may overlap with
// handlePortMessage() and sendFrame(). Apart from the lookup under clientsMutex_ it touches no
// server state.
void VirtualCameraServer::releaseSurface(const machport::ReceivedMessage& message,
                                         const machport::PortRef& replyPort) {
    const auto& c = message.components;
    uint64_t surfaceId = 0;
    if (!replyPort || c.size() != 1 || c[0].kind != machport::ComponentKind::bytes ||
        c[0].bytes.size() != sizeof surfaceId) {
        log::error("QD malformed surface release");
        return;
    }
    std::memcpy(&surfaceId, c[0].bytes.data(), sizeof surfaceId);
    // The copied shared_ptr keeps the writer alive if removeClient() erases it meanwhile, and lets
    // release() run without holding clientsMutex_.
    std::shared_ptr<VirtualCameraClientWriter> writer;
    {
        std::lock_guard lock(clientsMutex_);
        auto it = clientPorts_.find(replyPort->number());
        if (it != clientPorts_.end()) writer = it->second;
    }
    // A release of a surface the client does not hold (a late one after its
    // oldest went back, or a made-up id) changes nothing.
    if (writer) writer->release(surfaceId);
}

// One client that keeps its surfaces is enough to make this false for all, since the same surface
// goes to each of them. The empty case needs its own test, because the loop alone would answer
// true.
bool VirtualCameraServer::clientsReturnSurfaces() const {
    std::lock_guard lock(clientsMutex_);
    if (clientPorts_.empty()) return false;
    for (const auto& [number, writer] : clientPorts_)
        if (!writer->returnsSurfaces()) return false;
    return true;
}

// Adds up what each writer reports, so a surface held by two clients counts twice.
std::size_t VirtualCameraServer::heldSurfaceCount() const {
    std::lock_guard lock(clientsMutex_);
    std::size_t held = 0;
    for (const auto& [number, writer] : clientPorts_) held += writer->heldSurfaceCount();
    return held;
}

media::PixelBufferRef VirtualCameraServer::makeSurface(int width, int height) {
    media::Status status{};
    media::PixelBufferRef out;
    // The check takes and releases clientsMutex_ before poolMutex_ is locked, so the two are not
    // nested here.
    if (clientsReturnSurfaces()) {
        std::lock_guard lock(poolMutex_);
        if (!surfacePool_ || surfacePool_->attributes().width != width ||
            surfacePool_->attributes().height != height) {
            // The old pool's count is saved before the pool is replaced, so allocationCount()
            // never falls: 3 buffers at the old size and 1 at the new one give 4.
            if (surfacePool_) retiredSurfaceAllocations_ += surfacePool_->allocationCount();
            surfacePool_ = media::PixelBufferPool::create({width, height, media::PixelFormat::NV12, 0, true}, &status);
        }
        // If the pool could not be created, surfacePool_ is null, the frame gets no surface, and
        // the next call tries to create the pool again.
        if (surfacePool_) out = surfacePool_->createPixelBuffer(0, &status);
    } else {
        // A client that keeps the surface may still be reading it, so its memory must not be used
        // for a later frame.
        out = media::PixelBuffer::create(width, height, media::PixelFormat::NV12, media::PixelBuffer::Options{true},
                                         &status);
    }
    if (!out) log::error("Unable to create cvpixelbuffer " + std::to_string(media::code(status)));
    return out;
}

std::size_t VirtualCameraServer::allocationCount() const {
    std::lock_guard lock(poolMutex_);
    return retiredSurfaceAllocations_ + (surfacePool_ ? surfacePool_->allocationCount() : 0) +
           rawFrames_.allocationCount() + planarPool_.allocationCount();
}

// The answer is a snapshot: clients may come or go right after. The senders use it only to skip
// work early, not to rely on a client being there.
std::size_t VirtualCameraServer::clientCount() const {
    std::lock_guard lock(clientsMutex_);
    return clientPorts_.size();
}

// Turns one picture into the form of the current code and passes it to sendFrameWithSize() or
// sendPixelBuffer(), which build the message. The caller's buffer is only read, and it is not
// needed after the return, because what is sent is always a copy.
void VirtualCameraServer::sendFrame(const media::PixelBufferRef& buffer, media::Time pts) {
    if (!buffer) return;
    const media::PixelFormat format = buffer->format();
    if (format != media::PixelFormat::I420 && format != media::PixelFormat::NV12) {
        log::error("QD frame of an unexpected pixel format " + media::fourCCText(static_cast<uint32_t>(format)));
        return;
    }
    // Checked before any locking or conversion, so a feed without clients costs almost nothing.
    if (clientCount() == 0) return;
    buffer->lockBaseAddress(media::PixelBuffer::readOnly);
    const int width = buffer->widthOfPlane(0);
    const int height = buffer->heightOfPlane(0);
    const uint64_t timestamp = timestampOf(pts);
    const bool isI420 = format == media::PixelFormat::I420;
    // The code is read once per frame, because a connect on the main thread may change it
    // meanwhile. Every code other than 1 takes the surface path.
    if (connectedDriverCode_.load() == 1) {
        // UYVY pairs pixels: an odd last column is dropped.
        const int evenWidth = width & ~1;
        // A width of 641 gives 640; a width of 1 gives 0, and no frame is sent.
        if (evenWidth > 0) {
            // UYVY takes two bytes per pixel, so 1280 x 720 needs 1,843,200 bytes.
            // sendFrameWithSize() drops a frame whose byte count differs from this.
            auto uyvy = rawFrames_.take(static_cast<std::size_t>(evenWidth) * height * 2);
            if (isI420) {
                i420ToUyvy(*buffer, uyvy->data(), evenWidth);
            } else if (auto planar = planarPool_.take(width, height, media::PixelFormat::I420)) {
                // NV12 reaches UYVY by way of I420, so both sources share i420ToUyvy(). This step
                // keeps the full width; the odd column is dropped in the next one.
                libyuv::NV12ToI420(buffer->baseAddressOfPlane(0), stride(*buffer, 0), buffer->baseAddressOfPlane(1),
                                   stride(*buffer, 1), planar->baseAddressOfPlane(0), stride(*planar, 0),
                                   planar->baseAddressOfPlane(1), stride(*planar, 1), planar->baseAddressOfPlane(2),
                                   stride(*planar, 2), width, height);
                i420ToUyvy(*planar, uyvy->data(), evenWidth);
            }
            // Hands over the reference to the bytes, so the picture is not copied again.
            sendFrameWithSize(evenWidth, height, timestamp, kVirtualCameraFpsNumerator, kVirtualCameraFpsDenominator,
                              std::move(uyvy));
        }
    } else {
        media::PixelBufferRef surface = makeSurface(width, height);
        if (surface && isI420) {
            libyuv::I420ToNV12(buffer->baseAddressOfPlane(0), stride(*buffer, 0), buffer->baseAddressOfPlane(1),
                               stride(*buffer, 1), buffer->baseAddressOfPlane(2), stride(*buffer, 2),
                               surface->baseAddressOfPlane(0), stride(*surface, 0), surface->baseAddressOfPlane(1),
                               stride(*surface, 1), width, height);
        } else if (surface) {
            copyNv12(*surface, buffer->baseAddressOfPlane(0), buffer->bytesPerRowOfPlane(0),
                     buffer->baseAddressOfPlane(1), buffer->bytesPerRowOfPlane(1));
        }
        // A missing surface was logged by makeSurface(); this frame is then skipped, and the next
        // one tries again.
        if (surface)
            sendPixelBuffer(std::move(surface), timestamp, kVirtualCameraFpsNumerator, kVirtualCameraFpsDenominator);
    }
    // Every path after the lock ends here. A return added in between would have to unlock the
    // buffer itself.
    buffer->unlockBaseAddress(media::PixelBuffer::readOnly);
}

// frameBytes must hold at least width x height x 2 bytes, which cannot be checked through a bare
// pointer. They are copied before the return, so the caller may reuse them at once.
void VirtualCameraServer::sendFrameWithSize(double width, double height, uint64_t timestamp, uint32_t fpsNumerator,
                                            uint32_t fpsDenominator, const uint8_t* frameBytes) {
    if (clientCount() == 0) return;
    // Written as a negated condition so that NaN is refused too, as every comparison with it is
    // false. The limits come before the size is computed and cap a frame at 536,870,912 bytes.
    if (!(width > 0 && height > 0 && width <= 16384 && height <= 16384)) return;
    const std::size_t size = static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 2;
    auto bytes = rawFrames_.take(size);
    std::memcpy(bytes->data(), frameBytes, size);
    sendFrameWithSize(width, height, timestamp, fpsNumerator, fpsDenominator, std::move(bytes));
}

// Wraps the vector and leaves all checks to the overload below. Such bytes are not drawn from
// rawFrames_, so allocationCount() does not include them.
void VirtualCameraServer::sendFrameWithSize(double width, double height, uint64_t timestamp, uint32_t fpsNumerator,
                                            uint32_t fpsDenominator, std::vector<uint8_t>&& frameBytes) {
    sendFrameWithSize(width, height, timestamp, fpsNumerator, fpsDenominator,
                      std::make_shared<const std::vector<uint8_t>>(std::move(frameBytes)));
}

void VirtualCameraServer::sendFrameWithSize(double width, double height, uint64_t timestamp, uint32_t fpsNumerator,
                                            uint32_t fpsDenominator,
                                            std::shared_ptr<const std::vector<uint8_t>> frameBytes) {
    if (clientCount() == 0 || !frameBytes) return;
    if (!(width > 0 && height > 0 && width <= 16384 && height <= 16384)) return;
    // A wrong byte count is dropped without a log line. Fractions of width and height are cut off
    // before multiplying, just as in the copying overload.
    if (frameBytes->size() != static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 2) return;
    auto message = std::make_shared<VirtualCameraMessage>();
    message->id = static_cast<uint32_t>(VirtualCameraMessageId::frame);
    message->isFrame = true;
    // The order and types of the blocks are the wire format the client reads: two doubles, the
    // 64-bit timestamp, then two 32-bit rate values, 32 bytes in all. The pixels follow separately
    // as the payload.
    message->blocks = {block(width), block(height), block(timestamp), block(fpsNumerator), block(fpsDenominator)};
    message->payload = std::move(frameBytes);
    sendMessageToClientsWithMsgId(std::move(message));
}

void VirtualCameraServer::sendPixelBuffer(media::PixelBufferRef buffer, uint64_t timestamp, uint32_t fpsNumerator,
                                          uint32_t fpsDenominator) {
    if (clientCount() == 0 || !buffer) return;
    // A surface is shared with another process through its descriptor; without one there is
    // nothing to hand over.
    if (buffer->fd() < 0) {
        log::error("QD unable to access IOSurface associated with CVPixelBuffer");
        return;
    }
    if (buffer->format() != media::PixelFormat::NV12) {
        log::error("QD surface of an unexpected pixel format");
        return;
    }
    VirtualCameraSurfaceLayout layout{};
    layout.width = static_cast<uint32_t>(buffer->width());
    layout.height = static_cast<uint32_t>(buffer->height());
    layout.pixelFormat = static_cast<uint32_t>(media::PixelFormat::NV12);
    layout.planeCount = 2;
    // Offsets and row lengths travel with the surface because rows may be padded. A client must
    // find the chroma plane by these values, not from width and height.
    for (int i = 0; i < 2; ++i) {
        layout.planeOffset[i] = buffer->layout().planes[i].offset;
        layout.planeBytesPerRow[i] = buffer->bytesPerRowOfPlane(i);
    }
    layout.totalSize = buffer->dataSize();
    auto message = std::make_shared<VirtualCameraMessage>();
    message->id = static_cast<uint32_t>(VirtualCameraMessageId::frame);
    message->isFrame = true;
    // The move empties buffer, so the layout has to be filled in before this.
    message->surface = std::move(buffer);
    // The layout takes the place of the two doubles in the raw message; the timestamp and rate
    // values follow in the same order.
    message->blocks = {block(layout), block(timestamp), block(fpsNumerator), block(fpsDenominator)};
    sendMessageToClientsWithMsgId(std::move(message));
}

// Uses no server state. The planes are only read during the call, and the result is a separate
// buffer owned by the caller.
media::PixelBufferRef VirtualCameraServer::pixelBufferFromYUV(const uint8_t* yBuffer, std::size_t yBytesPerRow,
                                                              const uint8_t* uvBuffer, std::size_t uvBytesPerRow,
                                                              int width, int height) {
    media::Status status{};
    auto out = media::PixelBuffer::create(width, height, media::PixelFormat::NV12, media::PixelBuffer::Options{true},
                                          &status);
    if (!out) {
        log::error("Unable to create cvpixelbuffer " + std::to_string(media::code(status)));
        return nullptr;
    }
    copyNv12(*out, yBuffer, yBytesPerRow, uvBuffer, uvBytesPerRow);
    return out;
}

// Returns null for a missing buffer or any format but BGRA. The source stays locked until its rows
// are copied; the time argument is not used.
media::PixelBufferRef VirtualCameraServer::convert(const media::PixelBufferRef& buffer, media::Time) {
    if (!buffer || buffer->format() != media::PixelFormat::BGRA) return nullptr;
    buffer->lockBaseAddress(media::PixelBuffer::readOnly);
    auto out = pixelBufferFrom32BGRA(buffer->baseAddress(), buffer->bytesPerRow(), buffer->width(), buffer->height());
    buffer->unlockBaseAddress(media::PixelBuffer::readOnly);
    return out;
}

media::PixelBufferRef VirtualCameraServer::pixelBufferFrom32BGRA(const uint8_t* bytes, std::size_t bytesPerRow,
                                                                 int width, int height) {
    media::Status status{};
    auto out = media::PixelBuffer::create(width, height, media::PixelFormat::BGRA, media::PixelBuffer::Options{true},
                                          &status);
    if (!out) {
        log::error("Unable to create cvpixelbuffer " + std::to_string(media::code(status)));
        return nullptr;
    }
    // Rows are copied one at a time because the two strides may differ: at a width of 100, 400
    // bytes are copied per row, whatever padding follows.
    for (int row = 0; row < height; ++row)
        std::memcpy(out->baseAddress() + row * out->bytesPerRow(), bytes + row * bytesPerRow,
                    static_cast<std::size_t>(width) * 4);
    return out;
}

// The writers are collected under the lock and posted to after it, so a failing writer can enter
// removeClient() meanwhile. All of them share one message, which must therefore not be changed
// once it is passed in.
void VirtualCameraServer::sendMessageToClientsWithMsgId(VirtualCameraMessageRef message) {
    std::vector<std::shared_ptr<VirtualCameraClientWriter>> clients;
    {
        std::lock_guard lock(clientsMutex_);
        for (const auto& [number, writer] : clientPorts_) clients.push_back(writer);
    }
    for (const auto& writer : clients) writer->post(message);
}

// Only tells the clients that the feed pauses. The port stays registered and the writers stay in
// place, so a later sendFrame() reaches the same clients without a new connect.
void VirtualCameraServer::stop() {
    char line[64];
    std::snprintf(line, sizeof line, "QD sending stop message to %lu clients",
                  static_cast<unsigned long>(clientCount()));
    log::info(line);
    auto message = std::make_shared<VirtualCameraMessage>();
    message->id = static_cast<uint32_t>(VirtualCameraMessageId::stop);
    sendMessageToClientsWithMsgId(std::move(message));
}

}  // namespace velorin
