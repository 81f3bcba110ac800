// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A scripted V4L2 camera behind the V4L2Io interface: it answers the format,
// buffer and streaming ioctls like a driver with memory-mapped buffers and
// fills each dequeued buffer with the next frame of a recording.

#include <linux/videodev2.h>

#include <cerrno>
#include <cstring>
#include <deque>
#include <map>
#include <memory>
#include <set>
#include <vector>

#include "platform/avfoundation/V4L2Io.h"

namespace velorin::test {

// Plays a memory-mapped V4L2 capture device from plain state that a test can fill beforehand and
// inspect afterwards. Setting the format fixes the buffer length, requesting buffers allocates
// them at that length, and querying one gives the offset that map() turns back into its address.
// Queued indices and recorded frames are then consumed in step, one of each per dequeue, while
// streaming is on. The state is shared with the test through a shared_ptr and has no lock of its
// own.
struct FakeV4L2State {
    std::vector<uint32_t> formats{V4L2_PIX_FMT_YUYV};
    std::vector<std::pair<uint32_t, uint32_t>> sizes{{640, 480}, {1280, 720}};
    uint32_t width = 0, height = 0, pixelFormat = 0, bytesPerLine = 0;
    // When not 0, the format request fails with this before any state or the caller's struct is
    // changed.
    int setFormatError = 0;  // errno answered to VIDIOC_S_FMT
    uint32_t bufferLength = 0;
    std::vector<std::vector<uint8_t>> buffers;
    std::deque<uint32_t> queued;
    // Addresses handed out by map() and not yet given back to unmap(); empty once each mapping has
    // been released.
    std::set<void*> mapped;
    bool streaming = false;
    // Frames still to deliver; an entry's bytesused may differ from its size.
    struct Frame {
        std::vector<uint8_t> bytes;
        // Set it apart from the size to report a truncated or oversized payload; the copy itself
        // goes by the size of bytes.
        uint32_t bytesUsed = 0;  // 0: the size of bytes
        uint32_t flags = 0;
    };
    std::deque<Frame> recording;
    int dequeued = 0;
};

class FakeV4L2Io final : public avfoundation::V4L2Io {
public:
    explicit FakeV4L2Io(std::shared_ptr<FakeV4L2State> state) : s_(std::move(state)) {}

    int ioctl(unsigned long request, void* arg) override {
        switch (request) {
        case VIDIOC_ENUM_FMT: {
            auto* d = static_cast<v4l2_fmtdesc*>(arg);
            // The error past the last index is how a caller enumerating from 0 learns that the
            // list has ended.
            if (d->index >= s_->formats.size()) return fail(EINVAL);
            d->pixelformat = s_->formats[d->index];
            return 0;
        }
        case VIDIOC_ENUM_FRAMESIZES: {
            auto* f = static_cast<v4l2_frmsizeenum*>(arg);
            if (f->index >= s_->sizes.size()) return fail(EINVAL);
            f->type = V4L2_FRMSIZE_TYPE_DISCRETE;
            f->discrete.width = s_->sizes[f->index].first;
            f->discrete.height = s_->sizes[f->index].second;
            return 0;
        }
        case VIDIOC_S_FMT: {
            if (s_->setFormatError) return fail(s_->setFormatError);
            auto& pix = static_cast<v4l2_format*>(arg)->fmt.pix;
            // Like a driver: the nearest size it has, not above the request.
            auto best = s_->sizes.front();
            // The last listed size that fits wins, so the order of the list matters: with the
            // defaults, a request for 1000x800 gets 640x480. When none fits, the first size stays.
            for (auto size : s_->sizes)
                if (size.first <= pix.width && size.second <= pix.height) best = size;
            pix.width = best.first;
            pix.height = best.second;
            s_->width = pix.width;
            s_->height = pix.height;
            s_->pixelFormat = pix.pixelformat;
            pix.bytesperline = pix.pixelformat == V4L2_PIX_FMT_YUYV ? pix.width * 2
                             : pix.pixelformat == V4L2_PIX_FMT_NV12 ? pix.width : 0;
            s_->bytesPerLine = pix.bytesperline;
            // For 640x480 this gives 460800 bytes for NV12 and 614400 for other formats,
            // compressed ones included.
            pix.sizeimage = pix.pixelformat == V4L2_PIX_FMT_NV12 ? pix.width * pix.height * 3 / 2
                          : pix.width * pix.height * 2;
            s_->bufferLength = pix.sizeimage;
            return 0;
        }
        case VIDIOC_REQBUFS: {
            auto* r = static_cast<v4l2_requestbuffers*>(arg);
            s_->buffers.assign(r->count, std::vector<uint8_t>(s_->bufferLength));
            s_->queued.clear();
            return 0;
        }
        case VIDIOC_QUERYBUF: {
            auto* b = static_cast<v4l2_buffer*>(arg);
            if (b->index >= s_->buffers.size()) return fail(EINVAL);
            b->length = s_->bufferLength;
            // The offset is only a token for map(), not a distance in memory: buffer 2 gets 8192,
            // which map() divides by 4096 to find 2 again.
            b->m.offset = b->index * 4096;
            return 0;
        }
        case VIDIOC_QBUF: {
            auto* b = static_cast<v4l2_buffer*>(arg);
            if (b->index >= s_->buffers.size()) return fail(EINVAL);
            s_->queued.push_back(b->index);
            return 0;
        }
        case VIDIOC_DQBUF: {
            auto* b = static_cast<v4l2_buffer*>(arg);
            // Nothing is consumed on this path, so a later call can still deliver the frame.
            if (!s_->streaming || s_->queued.empty() || s_->recording.empty()) return fail(EAGAIN);
            const uint32_t index = s_->queued.front();
            s_->queued.pop_front();
            auto frame = std::move(s_->recording.front());
            s_->recording.pop_front();
            auto& buffer = s_->buffers[index];
            // A frame longer than the buffer is cut; a shorter one leaves the buffer's earlier
            // bytes behind it.
            std::memcpy(buffer.data(), frame.bytes.data(), std::min(buffer.size(), frame.bytes.size()));
            b->index = index;
            b->bytesused = frame.bytesUsed ? frame.bytesUsed : static_cast<uint32_t>(frame.bytes.size());
            b->flags = frame.flags;
            ++s_->dequeued;
            return 0;
        }
        case VIDIOC_STREAMON: s_->streaming = true; return 0;
        case VIDIOC_STREAMOFF: s_->streaming = false; return 0;
        default: return fail(ENOTTY);
        }
    }
    void* map(std::size_t length, int64_t offset) override {
        const std::size_t index = static_cast<std::size_t>(offset / 4096);
        if (index >= s_->buffers.size() || length > s_->buffers[index].size()) return nullptr;
        void* p = s_->buffers[index].data();
        s_->mapped.insert(p);
        return p;
    }
    void unmap(void* address, std::size_t) override { s_->mapped.erase(address); }
    // Answers at once without waiting, and looks at the recording alone: with no buffer queued, a
    // dequeue after a 1 still ends in EAGAIN.
    int waitReadable(int) override { return s_->recording.empty() ? 0 : 1; }

private:
    static int fail(int e) {
        errno = e;
        return -1;
    }
    std::shared_ptr<FakeV4L2State> s_;
};

}  // namespace velorin::test
