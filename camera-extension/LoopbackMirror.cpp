// SPDX-License-Identifier: GPL-3.0-or-later
#include "camera-extension/LoopbackMirror.h"

#include <fcntl.h>
#include <linux/videodev2.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstring>
#include <libyuv/convert_from_argb.h>

#include "platform/log/Log.h"
#include "platform/sysext/LoopbackModule.h"

namespace velorin {

// Turns BGRA frames into YUYV and writes each to a v4l2loopback node with a single write call.
// LoopbackNode::open fixes size and pixel format on the node and hands the descriptor to a
// DescriptorFrameWriter, which closes it. LoopbackMirror::write checks a frame, converts it into
// the one buffer it reuses and passes that to the writer, so calls on the same mirror must not
// overlap. A frame that cannot be written is dropped, not retried.
DescriptorFrameWriter::DescriptorFrameWriter(int fd) : fd_(fd) {}

DescriptorFrameWriter::~DescriptorFrameWriter() {
    if (fd_ >= 0) close(fd_);
}

bool DescriptorFrameWriter::writeFrame(const uint8_t* data, std::size_t size) {
    const ssize_t n = ::write(fd_, data, size);
    if (n == static_cast<ssize_t>(size)) return true;
    if (n < 0 && (errno == EAGAIN || errno == EWOULDBLOCK)) return false;  // the reader is behind: drop
    // A short write also counts as failure. Only the first failure is logged, as a broken node
    // would otherwise add a line for every frame.
    if (!warned_) {
        warned_ = true;
        log::error(n < 0 ? std::string("mirror write failed: ") + std::strerror(errno)
                         : "mirror wrote " + std::to_string(n) + " of " + std::to_string(size) + " bytes");
    }
    return false;
}

std::optional<std::string> LoopbackNode::find(const std::string& cardName, const std::string& folder) {
    return sysext::findLoopbackNode(cardName, folder);
}

std::unique_ptr<FrameWriter> LoopbackNode::open(const std::string& path, int width, int height) {
    // O_NONBLOCK makes a write that would wait return EAGAIN, which writeFrame turns into a
    // dropped frame instead of stalling the stream. O_NOFOLLOW refuses a path whose last part is a
    // symbolic link.
    const int fd = ::open(path.c_str(), O_RDWR | O_NONBLOCK | O_CLOEXEC | O_NOFOLLOW);
    if (fd < 0) {
        log::error("cannot open " + path + ": " + std::strerror(errno));
        return nullptr;
    }
    v4l2_format format{};
    format.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
    format.fmt.pix.width = static_cast<uint32_t>(width);
    format.fmt.pix.height = static_cast<uint32_t>(height);
    format.fmt.pix.pixelformat = V4L2_PIX_FMT_YUYV;
    format.fmt.pix.field = V4L2_FIELD_NONE;
    // YUYV takes 2 bytes a pixel: at 1920x1080 a line is 3,840 bytes and a frame 4,147,200, the
    // size LoopbackMirror gives its buffer.
    format.fmt.pix.bytesperline = static_cast<uint32_t>(width) * 2;
    format.fmt.pix.sizeimage = static_cast<uint32_t>(width) * static_cast<uint32_t>(height) * 2;
    // Matches the BT.601 coefficients libyuv uses in ARGBToYUY2; another value here would shift
    // the colours in readers that honour it.
    format.fmt.pix.colorspace = V4L2_COLORSPACE_SMPTE170M;
    if (ioctl(fd, VIDIOC_S_FMT, &format) != 0) {
        log::error("cannot set the format of " + path + ": " + std::strerror(errno));
        // No writer owns the descriptor yet, so it has to be closed by hand.
        close(fd);
        return nullptr;
    }
    v4l2_streamparm parm{};
    parm.type = V4L2_BUF_TYPE_VIDEO_OUTPUT;
    parm.parm.output.timeperframe.numerator = 1;
    parm.parm.output.timeperframe.denominator = 30;
    // A refused frame rate is only logged, and the node is still used.
    if (ioctl(fd, VIDIOC_S_PARM, &parm) != 0)
        log::error("cannot set the frame rate of " + path + ": " + std::strerror(errno));
    return std::make_unique<DescriptorFrameWriter>(fd);
}

LoopbackMirror::LoopbackMirror(std::unique_ptr<FrameWriter> writer, int width, int height)
    : writer_(std::move(writer)),
      width_(width),
      height_(height),
      yuyv_(static_cast<std::size_t>(width) * static_cast<std::size_t>(height) * 2) {}

void LoopbackMirror::convert(const uint8_t* bgra, std::size_t bgraStride, uint8_t* yuyv, std::size_t yuyvStride,
                             int width, int height) {
    // libyuv's "ARGB" is B, G, R, A in memory, which is our BGRA.
    libyuv::ARGBToYUY2(bgra, static_cast<int>(bgraStride), yuyv, static_cast<int>(yuyvStride), width, height);
}

void LoopbackMirror::write(const media::SampleBufferRef& sample) {
    const media::PixelBufferRef& buffer = sample ? sample->imageBuffer() : nullptr;
    // Frames are never scaled: the node's format and yuyv_ are fixed to one size, and a larger
    // frame would overrun the buffer.
    if (!buffer || buffer->format() != media::PixelFormat::BGRA || buffer->width() != width_ ||
        buffer->height() != height_) {
        if (!warnedFormat_) {
            warnedFormat_ = true;
            log::error("mirror: skipped a frame that is not " + std::to_string(width_) + "x" + std::to_string(height_) +
                       " BGRA");
        }
        return;
    }
    {
        // The lock ends with this block, before the device write. The stride comes from the buffer
        // because its rows may be padded beyond width x 4 bytes.
        media::PixelBufferLock lock(buffer, media::PixelBuffer::readOnly);
        convert(buffer->baseAddress(), buffer->bytesPerRow(), yuyv_.data(), static_cast<std::size_t>(width_) * 2,
                width_, height_);
    }
    // Counts frames written whole; dropped and failed ones are left out.
    if (writer_->writeFrame(yuyv_.data(), yuyv_.size())) ++written_;
}

}  // namespace velorin
