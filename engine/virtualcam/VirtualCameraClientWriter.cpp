// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/virtualcam/VirtualCameraClientWriter.h"

#include <string>

#include "engine/virtualcam/VirtualCameraMessageId.h"

#include "platform/log/Log.h"

namespace velorin {

// The order here is the order of the components in the message. For a surface frame the layout
// must therefore be the first block, so that it directly follows the descriptor.
std::vector<machport::Component> VirtualCameraMessage::components() const {
    std::vector<machport::Component> out;
    if (surface) out.push_back(machport::Component::port(surface->fd()));
    for (const auto& block : blocks) out.push_back(machport::Component::bytes(block.data(), block.size()));
    if (payload) out.push_back(machport::Component::bytes(payload->data(), payload->size()));
    return out;
}

VirtualCameraClientWriter::VirtualCameraClientWriter(machport::PortRef port, int timeoutMs,
                                                     std::function<void(uint32_t)> onDead)
    : port_(std::move(port)), timeoutMs_(timeoutMs), onDead_(std::move(onDead)) {
    // Started in the body, once every other member is initialised, because loop() uses them at
    // once.
    thread_ = std::thread([this] { loop(); });
}

VirtualCameraClientWriter::~VirtualCameraClientWriter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // The last reference may be dropped inside onDead_, which runs on the writer thread. A thread
    // cannot join itself, so it is detached; loop() returns right after that call without touching
    // a member.
    if (thread_.get_id() == std::this_thread::get_id()) {
        thread_.detach();
    } else {
        port_->invalidate();  // ends a send that waits for room
        thread_.join();
    }
}

void VirtualCameraClientWriter::post(VirtualCameraMessageRef message) {
    {
        std::lock_guard lock(mutex_);
        if (stopping_) return;
        if (message->isFrame) {
            // A queued frame can only be at the back, so one pop is enough. With a stop and frame
            // 1 waiting, frame 2 gives stop, frame 2: the stop is still sent first.
            if (!mailbox_.empty() && mailbox_.back()->isFrame) mailbox_.pop_back();
        } else {
            // Frames before a stop are stale; a second stop adds nothing.
            while (!mailbox_.empty() && mailbox_.back()->isFrame) mailbox_.pop_back();
            // Tested after the frames are gone: a stop posted onto stop, frame leaves just the
            // first stop.
            if (!mailbox_.empty() && mailbox_.back()->id == message->id) return;
        }
        mailbox_.push_back(std::move(message));
    }
    wake_.notify_one();
}

void VirtualCameraClientWriter::hold(const media::PixelBufferRef& surface) {
    const uint64_t id = virtualCameraSurfaceId(surface->fd());
    std::lock_guard lock(mutex_);
    held_.emplace_back(id, surface);
    // Sending a fifth surface while four are held lets go of the oldest, so a client that never
    // releases cannot tie up more than four.
    if (held_.size() > kMaxHeldSurfaces) held_.pop_front();
}

bool VirtualCameraClientWriter::release(uint64_t surfaceId) {
    media::PixelBufferRef released;  // goes back to its pool after the lock
    std::lock_guard lock(mutex_);
    // Removes one entry, the oldest match: a surface that was sent twice needs two releases.
    for (auto it = held_.begin(); it != held_.end(); ++it) {
        if (it->first != surfaceId) continue;
        released = std::move(it->second);
        held_.erase(it);
        return true;
    }
    return false;
}

std::size_t VirtualCameraClientWriter::heldSurfaceCount() const {
    std::lock_guard lock(mutex_);
    return held_.size();
}

void VirtualCameraClientWriter::loop() {
    for (;;) {
        // Declared inside the loop so that its reference is gone before the next wait; an idle
        // writer keeps no frame payload from returning to its pool.
        VirtualCameraMessageRef message;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !mailbox_.empty(); });
            // Checked before the mailbox, so messages still queued at destruction are dropped, not
            // sent.
            if (stopping_) return;
            message = std::move(mailbox_.front());
            mailbox_.pop_front();
        }
        // Held before it goes: the client may read the frame and release its
        // surface before send() even returns here.
        if (message->surface && returnsSurfaces_.load()) hold(message->surface);
        bool sent = false;
        const char* failure = "QD failed to send message to ";
        // An exception leaving the thread function would end the whole process, so it is treated
        // as a failed send.
        try {
            sent = port_->send(message->id, message->components(), timeoutMs_);
        } catch (const std::exception&) {
            failure = "QD failed to send message (exception) to ";
        }
        if (sent) continue;
        log::error(failure + std::to_string(port_->number()) + ", removing it from the clients!");
        port_->invalidate();
        // Must stay the last step, as the callback may destroy this writer.
        onDead_(port_->number());
        return;
    }
}

}  // namespace velorin
