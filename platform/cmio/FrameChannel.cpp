// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/cmio/FrameChannel.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <vector>

#include "platform/log/Log.h"

namespace velorin::cmio {

namespace {

// Carries video frames between two processes by describing shared pixel memory in messages.
// FrameSender::send() finds or creates a slot for the buffer's memory, writes the frame's fields
// and holds the buffer until released() is called with its sequence number.
// FrameReceiver::receive() reads the same fields in the same order, checks them, and wraps the
// slot's mapping in a sample buffer. When that buffer is dropped, its recycle callback puts the
// mapping back in the slot and then reports the sequence number. Both sides guard their tables
// with a mutex, since frames may be released on other threads.
void setWhy(std::string* why, std::string text) {
    if (why) *why = std::move(text);
}

// A second, read-only open of the same memfd for the other side.
UniqueFd reopenReadOnly(int fd) {
    // Opening through /proc makes a new open file description with its own access mode. A dup()
    // would share the original one, and with it any write access.
    const std::string path = "/proc/self/fd/" + std::to_string(fd);
    return UniqueFd(open(path.c_str(), O_RDONLY | O_CLOEXEC));
}

}  // namespace

bool FrameSender::send(Connection& connection, wire::Writer message, const media::SampleBufferRef& sample,
                       uint64_t hostTimeNanos, uint32_t discontinuity, uint64_t* sequence, std::string* why) {
    const media::PixelBufferRef buffer = sample ? sample->imageBuffer() : nullptr;
    if (!buffer || buffer->fd() < 0) {
        setWhy(why, "the frame has no shareable pixel buffer");
        return false;
    }
    struct stat st {};
    if (fstat(buffer->fd(), &st) != 0) {
        setWhy(why, std::string("fstat failed: ") + std::strerror(errno));
        return false;
    }
    std::vector<uint32_t> forgotten;
    std::lock_guard lock(mutex_);
    // Bounds the frames in flight: with a limit of 3, a fourth send fails until released() removes
    // one of the three.
    if (outstanding_.size() >= maxOutstanding_) {
        setWhy(why, "the receiver holds too many frames");
        return false;
    }
    // Device and inode identify the memory itself, so the same memfd finds its slot again even
    // through another descriptor number.
    const auto key = std::make_pair(st.st_dev, st.st_ino);
    auto it = slots_.find(key);
    int fdToSend = -1;
    if (it == slots_.end()) {
        UniqueFd readOnly = reopenReadOnly(buffer->fd());
        if (!readOnly) {
            setWhy(why, std::string("cannot reopen the pixel memory: ") + std::strerror(errno));
            return false;
        }
        // Evicts the least recently used slot. This comes after the reopen, so a failed reopen
        // costs no existing slot.
        if (slots_.size() >= kMaxSlots) {
            auto oldest = slots_.begin();
            for (auto s = slots_.begin(); s != slots_.end(); ++s)
                if (s->second.lastUse < oldest->second.lastUse) oldest = s;
            forgotten.push_back(oldest->second.id);
            slots_.erase(oldest);
        }
        Slot slot;
        slot.id = nextSlot_++;
        slot.fd = std::move(readOnly);
        it = slots_.emplace(key, std::move(slot)).first;
        fdToSend = it->second.fd.get();
    }
    it->second.lastUse = ++useClock_;
    // The forget goes out before the frame that brings the new slot; a receiver already holding
    // kMaxSlots slots would otherwise refuse that frame.
    for (uint32_t id : forgotten) connection.send(wire::Writer(wire::Type::forget).u32(id).bytes());

    // The number is used up even if the send below fails, so sequence numbers rise but may have
    // gaps.
    const uint64_t seq = nextSequence_++;
    const media::Time pts = sample->presentationTimeStamp();
    // The order and widths of these fields must match the reads at the top of
    // FrameReceiver::receive(). The flag after the slot id says whether a descriptor comes with
    // the message.
    message.u32(it->second.id)
        .u8(fdToSend >= 0 ? 1 : 0)
        .i32(buffer->width())
        .i32(buffer->height())
        .u32(static_cast<uint32_t>(buffer->format()))
        .u64(buffer->bytesPerRow())
        .u64(buffer->dataSize())
        .i64(pts.value)
        .i32(pts.timescale)
        .u32(pts.flags)
        .u64(hostTimeNanos)
        .u32(discontinuity)
        .u64(seq);
    if (!connection.send(message.bytes(), fdToSend)) {
        // Dropping the new slot makes the next send of this buffer pass a descriptor again, under
        // a new id. A slot that was already known stays.
        if (fdToSend >= 0) slots_.erase(it);  // the descriptor never crossed
        setWhy(why, "the receiver's queue is full or it is gone");
        return false;
    }
    // Added while mutex_ is still held, so a release that arrives at once waits in released() and
    // then finds the entry.
    outstanding_.emplace(seq, buffer);
    if (sequence) *sequence = seq;
    return true;
}

void FrameSender::released(uint64_t sequence) {
    // Declared before the lock and therefore destroyed after it: if this is the last reference,
    // the buffer is freed with the mutex already unlocked.
    media::PixelBufferRef buffer;
    std::lock_guard lock(mutex_);
    const auto it = outstanding_.find(sequence);
    if (it == outstanding_.end()) return;
    buffer = std::move(it->second);
    outstanding_.erase(it);
}

std::size_t FrameSender::outstandingCount() const {
    std::lock_guard lock(mutex_);
    return outstanding_.size();
}

struct FrameReceiver::State {
    struct Slot {
        media::BufferLayout layout;
        media::FormatDescriptionRef format;
        std::unique_ptr<media::PixelStorage> storage;  // empty while its buffer is out
    };
    std::mutex mutex;
    std::map<uint32_t, Slot> slots;
    ReleaseSender sendRelease;
};

FrameReceiver::FrameReceiver(ReleaseSender sendRelease) : state_(std::make_shared<State>()) {
    state_->sendRelease = std::move(sendRelease);
}

// Buffers still in use hold only a weak reference to the state. When they go later, they free
// their mapping and send no release.
FrameReceiver::~FrameReceiver() {
    std::lock_guard lock(state_->mutex);
    state_->slots.clear();
    state_->sendRelease = nullptr;
}

std::optional<ReceivedFrame> FrameReceiver::receive(wire::Reader& reader, UniqueFd fd, std::string* why) {
    const uint32_t slotId = reader.u32();
    const bool hasFd = reader.u8() != 0;
    const int32_t width = reader.i32();
    const int32_t height = reader.i32();
    const auto format = static_cast<media::PixelFormat>(reader.u32());
    const uint64_t bytesPerRow = reader.u64();
    const uint64_t dataSize = reader.u64();
    media::Time pts;
    pts.value = reader.i64();
    pts.timescale = reader.i32();
    pts.flags = reader.u32();
    ReceivedFrame frame;
    frame.hostTimeNanos = reader.u64();
    frame.discontinuity = reader.u32();
    frame.sequence = reader.u64();
    if (!reader.complete()) {
        setWhy(why, "malformed frame message");
        return std::nullopt;
    }
    // The flag in the message and the descriptor that really arrived must agree, in both
    // directions.
    if (hasFd != static_cast<bool>(fd)) {
        setWhy(why, hasFd ? "frame message without its descriptor" : "unexpected descriptor");
        return std::nullopt;
    }
    const auto layout = media::BufferLayout::make(width, height, format);
    // The layout is computed afresh from width, height and format; the sender's row length and
    // total size are only compared with it, never used for the mapping.
    if (!layout || layout->planes[0].bytesPerRow != bytesPerRow || layout->totalSize != dataSize) {
        setWhy(why, "frame layout does not match its size and format");
        return std::nullopt;
    }

    std::unique_lock lock(state_->mutex);
    auto it = state_->slots.find(slotId);
    if (hasFd) {
        if (it != state_->slots.end()) {
            setWhy(why, "slot sent twice");
            return std::nullopt;
        }
        if (state_->slots.size() >= kMaxSlots) {
            setWhy(why, "too many slots");
            return std::nullopt;
        }
        struct stat st {};
        // F_GET_SEALS gives -1 for a file that does not support seals, which the check on seals
        // below turns into a refusal.
        const int seals = fcntl(fd.get(), F_GET_SEALS);
        if (fstat(fd.get(), &st) != 0 || !S_ISREG(st.st_mode) || st.st_size < 0 ||
            static_cast<uint64_t>(st.st_size) < layout->totalSize) {
            setWhy(why, "pixel memory smaller than the frame");
            return std::nullopt;
        }
        // Both seals are required. Without the shrink seal the size checked above could fall
        // later, and reading a mapped page beyond the new end raises SIGBUS.
        if (seals < 0 || (seals & (F_SEAL_SHRINK | F_SEAL_GROW)) != (F_SEAL_SHRINK | F_SEAL_GROW)) {
            setWhy(why, "pixel memory is not sealed against resizing");
            return std::nullopt;
        }
        auto storage = media::PixelStorage::mapShared(fd.release(), layout->totalSize, true);
        if (!storage) {
            setWhy(why, "cannot map the pixel memory");
            return std::nullopt;
        }
        State::Slot slot{*layout, media::FormatDescription::forPixelFormat(format, width, height), std::move(storage)};
        it = state_->slots.emplace(slotId, std::move(slot)).first;
    } else if (it == state_->slots.end()) {
        setWhy(why, "unknown slot");
        return std::nullopt;
    }
    State::Slot& slot = it->second;
    // An empty storage means that a buffer made from this slot is still alive, so its pixels may
    // still be being read.
    if (!slot.storage) {
        setWhy(why, "slot still in use");
        return std::nullopt;
    }
    // A slot keeps the size and format it was created with; a frame naming a known slot must
    // repeat them.
    if (slot.layout.width != width || slot.layout.height != height || slot.layout.format != format) {
        setWhy(why, "frame does not match its slot");
        return std::nullopt;
    }
    // Weak, so that a buffer kept for a long time does not keep the receiver's state and its other
    // mappings alive.
    std::weak_ptr<State> weak = state_;
    const uint64_t sequence = frame.sequence;
    auto recycle = [weak, slotId, sequence](std::unique_ptr<media::PixelStorage> storage) {
        ReleaseSender sendRelease;
        if (auto state = weak.lock()) {
            std::lock_guard lock(state->mutex);
            auto slotIt = state->slots.find(slotId);
            // The slot may have been forgotten meanwhile, or its id may belong to a slot with
            // storage of its own. In both cases the mapping is not put back and is freed below.
            if (slotIt != state->slots.end() && !slotIt->second.storage) slotIt->second.storage = std::move(storage);
            sendRelease = state->sendRelease;
        }
        storage.reset();
        // Sent only after the mapping is back in its slot, so a frame the sender writes into the
        // reused buffer does not meet "slot still in use". It also runs outside the lock, as it
        // calls foreign code.
        if (sendRelease) sendRelease(sequence);
    };
    auto buffer = std::make_shared<media::PixelBuffer>(slot.layout, std::move(slot.storage), std::move(recycle));
    // Copied before the unlock, since forget() may erase the slot, and with it the reference,
    // right after.
    const media::FormatDescriptionRef description = slot.format;
    // The recycle callback takes this same mutex, so the buffer must not be able to die on this
    // thread while it is held.
    lock.unlock();
    frame.sample = media::SampleBuffer::createForImageBuffer(
        buffer, media::SampleTimingInfo{media::Time::invalid(), pts, media::Time::invalid()}, description);
    frame.sample->setAttachment(attachment::hostTimeNanos, frame.hostTimeNanos);
    frame.sample->setAttachment(attachment::sequenceNumber, frame.sequence);
    frame.sample->setAttachment(attachment::discontinuity, frame.discontinuity);
    return frame;
}

void FrameReceiver::forget(uint32_t slot) {
    std::lock_guard lock(state_->mutex);
    state_->slots.erase(slot);  // a buffer still out frees its mapping when it goes
}

std::size_t FrameReceiver::slotCount() const {
    std::lock_guard lock(state_->mutex);
    return state_->slots.size();
}

}  // namespace velorin::cmio
