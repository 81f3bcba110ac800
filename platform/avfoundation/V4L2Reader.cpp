// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/avfoundation/V4L2Reader.h"

#include <linux/videodev2.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <string>

#include "platform/log/Log.h"

namespace velorin::avfoundation {
namespace {

// Streams frames from a V4L2 camera through driver buffers mapped into this process. start picks a
// pixel format, takes the size the driver answers with, maps and queues the buffers and turns
// streaming on; read then takes one filled buffer at a time, lends it to the sink and queues it
// again; stop ends the stream and frees the buffers. streaming_ guards this order: before start,
// read fails and stop does nothing. The order of this array is the order of preference.
constexpr uint32_t kPreferred[] = {V4L2_PIX_FMT_MJPEG, V4L2_PIX_FMT_YUYV, V4L2_PIX_FMT_NV12};
// Bounds on what a driver may claim, so nothing downstream sizes buffers from nonsense.
constexpr int kMaxDimension = 8192;

std::string errnoText(const char* what) { return std::string(what) + ": " + std::strerror(errno); }

// The bytes an uncompressed frame must hold.
std::size_t minimumSize(uint32_t format, uint32_t bytesPerLine, int height) {
    // At 640 by 480 without padding, YUYV has 1280 bytes a line and needs 614400; NV12 has 640 a
    // line and needs 307200 plus half as much for colour, 460800.
    const std::size_t luma = std::size_t(bytesPerLine) * height;
    return format == V4L2_PIX_FMT_NV12 ? luma + luma / 2 : luma;
}

}  // namespace

V4L2Reader::V4L2Reader(std::unique_ptr<V4L2Io> io) : io_(std::move(io)) {}

// The body runs before io_ is destroyed, so the buffers can still be unmapped and freed through
// it.
V4L2Reader::~V4L2Reader() { stop(); }

std::vector<uint32_t> V4L2Reader::offeredFormats() {
    std::vector<uint32_t> formats;
    // A driver refuses the first index past its list, which ends the loop; 64 is the bound for one
    // that keeps answering.
    for (uint32_t i = 0; i < 64; ++i) {
        v4l2_fmtdesc desc{};
        desc.index = i;
        desc.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        if (io_->ioctl(VIDIOC_ENUM_FMT, &desc) < 0) break;
        formats.push_back(desc.pixelformat);
    }
    return formats;
}

bool V4L2Reader::supportsSize(int width, int height) {
    for (uint32_t format : offeredFormats()) {
        if (std::find(std::begin(kPreferred), std::end(kPreferred), format) == std::end(kPreferred)) continue;
        for (uint32_t i = 0; i < 256; ++i) {
            v4l2_frmsizeenum size{};
            size.index = i;
            size.pixel_format = format;
            if (io_->ioctl(VIDIOC_ENUM_FRAMESIZES, &size) < 0) break;
            if (size.type == V4L2_FRMSIZE_TYPE_DISCRETE) {
                // One entry must cover both sides: for 1280 by 720, a size of 1920 by 1080 will
                // do, 1920 by 700 will not.
                if (int(size.discrete.width) >= width && int(size.discrete.height) >= height) return true;
            } else if (int(size.stepwise.max_width) >= width && int(size.stepwise.max_height) >= height) {
                return true;
            }
        }
    }
    return false;
}

bool V4L2Reader::start(int width, int height) {
    // A running stream is kept as it is, whatever size is asked for now. A failed read leaves
    // streaming_ set as well, so a restart needs stop first.
    if (streaming_) return true;
    const auto offered = offeredFormats();
    uint32_t chosen = 0;
    for (uint32_t format : kPreferred)
        if (std::find(offered.begin(), offered.end(), format) != offered.end()) {
            chosen = format;
            break;
        }
    if (!chosen) {
        log::error("camera offers none of MJPEG, YUYV, NV12");
        return false;
    }
    v4l2_format fmt{};
    fmt.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    fmt.fmt.pix.width = static_cast<uint32_t>(width);
    fmt.fmt.pix.height = static_cast<uint32_t>(height);
    fmt.fmt.pix.pixelformat = chosen;
    fmt.fmt.pix.field = V4L2_FIELD_ANY;
    if (io_->ioctl(VIDIOC_S_FMT, &fmt) < 0) {
        log::error(errnoText(errno == EBUSY ? "camera is in use by another stream" : "camera refused the format"));
        return false;
    }
    // VIDIOC_S_FMT may succeed with another size or format than was asked for; the code below
    // works with the driver's answer, once it is checked.
    const auto& pix = fmt.fmt.pix;
    if (std::find(std::begin(kPreferred), std::end(kPreferred), pix.pixelformat) == std::end(kPreferred) ||
        pix.width < 2 || pix.height < 2 || pix.width > kMaxDimension || pix.height > kMaxDimension) {
        log::error("camera answered with an unusable format");
        return false;
    }
    format_ = RawFrame{};
    format_.pixelFormat = pix.pixelformat;
    format_.width = static_cast<int>(pix.width);
    format_.height = static_cast<int>(pix.height);
    if (pix.pixelformat != V4L2_PIX_FMT_MJPEG) {
        const uint32_t rowBytes = pix.pixelformat == V4L2_PIX_FMT_YUYV ? pix.width * 2 : pix.width;
        // A row never counts as shorter than its pixels need: for 640 pixels of YUYV, a driver's
        // answer of 0 becomes 1280, while a padded 1536 stays. MJPEG is compressed and has no row
        // length.
        format_.bytesPerLine = std::max(pix.bytesperline, rowBytes);
    }

    v4l2_requestbuffers request{};
    request.count = kBufferCount;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    if (io_->ioctl(VIDIOC_REQBUFS, &request) < 0 || request.count < 2) {
        log::error(errnoText("camera gave no capture buffers"));
        return false;
    }
    // The driver may grant another number of buffers than requested; at most 32 are mapped and
    // queued.
    buffers_.assign(std::min<uint32_t>(request.count, 32), Mapping{});
    for (uint32_t i = 0; i < buffers_.size(); ++i) {
        v4l2_buffer buffer{};
        buffer.index = i;
        buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
        buffer.memory = V4L2_MEMORY_MMAP;
        if (io_->ioctl(VIDIOC_QUERYBUF, &buffer) < 0) {
            log::error(errnoText("camera buffer query failed"));
            releaseBuffers();
            return false;
        }
        buffers_[i].address = io_->map(buffer.length, buffer.m.offset);
        if (!buffers_[i].address) {
            log::error(errnoText("camera buffer cannot be mapped"));
            releaseBuffers();
            return false;
        }
        // Stored before queueing, so that releaseBuffers unmaps the right length if queueBuffer
        // fails.
        buffers_[i].length = buffer.length;
        if (!queueBuffer(i)) {
            releaseBuffers();
            return false;
        }
    }
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    if (io_->ioctl(VIDIOC_STREAMON, &type) < 0) {
        log::error(errnoText("camera did not start streaming"));
        releaseBuffers();
        return false;
    }
    streaming_ = true;
    return true;
}

bool V4L2Reader::queueBuffer(uint32_t index) {
    v4l2_buffer buffer{};
    buffer.index = index;
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    if (io_->ioctl(VIDIOC_QBUF, &buffer) < 0) {
        log::error(errnoText("camera buffer cannot be queued"));
        return false;
    }
    return true;
}

VideoFrameSource::ReadResult V4L2Reader::read(int timeoutMs, const std::function<void(const RawFrame&)>& sink) {
    if (!streaming_) return ReadResult::failed;
    int ready = io_->waitReadable(timeoutMs);
    if (ready == 0) return ReadResult::timeout;
    if (ready < 0) {
        log::error(errnoText("camera stopped delivering"));
        return ReadResult::failed;
    }
    v4l2_buffer buffer{};
    buffer.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    buffer.memory = V4L2_MEMORY_MMAP;
    if (io_->ioctl(VIDIOC_DQBUF, &buffer) < 0) {
        if (errno == EAGAIN) return ReadResult::timeout;
        log::error(errnoText("camera frame cannot be taken"));
        return ReadResult::failed;
    }
    if (buffer.index >= buffers_.size()) {
        log::error("camera returned an unknown buffer");
        return ReadResult::failed;
    }
    const Mapping& mapping = buffers_[buffer.index];
    // A bytesused of 0 is taken as a full buffer. A size beyond the mapping is refused below,
    // since the sink would read past its end.
    const std::size_t used = buffer.bytesused ? buffer.bytesused : mapping.length;
    bool usable = !(buffer.flags & V4L2_BUF_FLAG_ERROR) && used <= mapping.length;
    if (usable && format_.pixelFormat != V4L2_PIX_FMT_MJPEG)
        usable = used >= minimumSize(format_.pixelFormat, format_.bytesPerLine, format_.height);
    if (usable) {
        RawFrame frame = format_;
        frame.data = static_cast<const uint8_t*>(mapping.address);
        frame.size = used;
        // The frame points into the mapped buffer, which goes back to the driver right after this
        // call, so the sink must copy what it wants to keep.
        sink(frame);
    } else {
        log::debug("camera frame dropped: damaged or short");
    }
    // Dropped frames are queued again too, or the driver would run out of buffers. The result is
    // then still ReadResult::frame, although the sink was not called.
    return queueBuffer(buffer.index) ? ReadResult::frame : ReadResult::failed;
}

void V4L2Reader::releaseBuffers() {
    // Unmapped first, since a driver may refuse to free buffers that are still mapped; the request
    // for 0 buffers then frees them. start also comes here when it fails halfway, with entries
    // that have no address yet.
    for (auto& mapping : buffers_)
        if (mapping.address) io_->unmap(mapping.address, mapping.length);
    buffers_.clear();
    v4l2_requestbuffers request{};
    request.count = 0;
    request.type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    request.memory = V4L2_MEMORY_MMAP;
    io_->ioctl(VIDIOC_REQBUFS, &request);
}

void V4L2Reader::stop() {
    if (!streaming_) return;
    int type = V4L2_BUF_TYPE_VIDEO_CAPTURE;
    // Takes the queued buffers back from the driver, so it must come before they are unmapped and
    // freed.
    io_->ioctl(VIDIOC_STREAMOFF, &type);
    streaming_ = false;
    releaseBuffers();
}

}  // namespace velorin::avfoundation
