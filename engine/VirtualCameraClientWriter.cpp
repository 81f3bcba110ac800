// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/VirtualCameraClientWriter.h"

#include <string>

#include "platform/log/Log.h"

namespace velorin {

// Sends messages to one client from a thread of its own, so a slow client does not hold up the
// caller of post(). post() tidies the mailbox under mutex_ and wakes loop(), which takes one
// message at a time and sends it with the lock released. The loop ends when stopping_ is set,
// leaving queued messages unsent, or after a failed send.
std::vector<machport::Component> VirtualCameraMessage::components() const {
    std::vector<machport::Component> out;
    if (surface) out.push_back(machport::Component::port(surface->fd()));
    for (const auto& block : blocks) out.push_back(machport::Component::bytes(block.data(), block.size()));
    return out;
}

VirtualCameraClientWriter::VirtualCameraClientWriter(machport::PortRef port, int timeoutMs,
                                                     std::function<void(uint32_t)> onDead)
    : port_(std::move(port)), timeoutMs_(timeoutMs), onDead_(std::move(onDead)) {
    thread_ = std::thread([this] { loop(); });
}

VirtualCameraClientWriter::~VirtualCameraClientWriter() {
    {
        std::lock_guard lock(mutex_);
        stopping_ = true;
    }
    wake_.notify_all();
    // The last owner may let go inside onDead_, which runs on the writer thread, and a thread
    // cannot join itself.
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
            // Only a frame at the back is replaced, so a stop ahead of it survives: stop, frame A
            // plus frame B becomes stop, frame B.
            if (!mailbox_.empty() && mailbox_.back()->isFrame) mailbox_.pop_back();
        } else {
            // Frames before a stop are stale; a second stop adds nothing.
            while (!mailbox_.empty() && mailbox_.back()->isFrame) mailbox_.pop_back();
            if (!mailbox_.empty() && mailbox_.back()->id == message->id) return;
        }
        mailbox_.push_back(std::move(message));
    }
    wake_.notify_one();
}

void VirtualCameraClientWriter::loop() {
    for (;;) {
        VirtualCameraMessageRef message;
        {
            std::unique_lock lock(mutex_);
            wake_.wait(lock, [this] { return stopping_ || !mailbox_.empty(); });
            if (stopping_) return;
            message = std::move(mailbox_.front());
            mailbox_.pop_front();
        }
        bool sent = false;
        const char* failure = "QD failed to send message to ";
        try {
            sent = port_->send(message->id, message->components(), timeoutMs_);
        } catch (const std::exception&) {
            failure = "QD failed to send message (exception) to ";
        }
        if (sent) continue;
        log::error(failure + std::to_string(port_->number()) + ", removing it from the clients!");
        port_->invalidate();
        // The callback may destroy this object, so no member is touched after it.
        onDead_(port_->number());
        return;
    }
}

}  // namespace velorin
