// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The camera as a v4l2loopback node, for programs that read V4L2 devices: each
// frame of the source stream is converted from BGRA to YUYV and written, never
// blocking, to the node whose card name is the camera's name.

#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/media/SampleBuffer.h"

namespace velorin {

// Where mirrored frames go: the node, or a pipe or file in tests.
class FrameWriter {
public:
    virtual ~FrameWriter() = default;
    // Writes one whole frame; false when it was dropped.
    virtual bool writeFrame(const uint8_t* data, std::size_t size) = 0;
};

// Writes frames to a descriptor opened non-blocking; a frame that does not
// fit now is dropped.
class DescriptorFrameWriter : public FrameWriter {
public:
    explicit DescriptorFrameWriter(int fd);  // takes ownership
    ~DescriptorFrameWriter() override;
    bool writeFrame(const uint8_t* data, std::size_t size) override;

private:
    int fd_;
    bool warned_ = false;
};

struct LoopbackNode {
    // The first /dev/video* node of the v4l2loopback driver ("v4l2 loopback")
    // that can take output and whose card name is `cardName`.
    static std::optional<std::string> find(const std::string& cardName, const std::string& folder = "/dev");
    // Opens the node non-blocking and sets YUYV at width x height, 1/30 s a frame.
    static std::unique_ptr<FrameWriter> open(const std::string& path, int width, int height);
};

class LoopbackMirror {
public:
    LoopbackMirror(std::unique_ptr<FrameWriter> writer, int width, int height);

    // Converts and writes one frame; frames of another size or format are
    // skipped. Called on the thread that sends the frame, one at a time.
    void write(const media::SampleBufferRef& sample);
    uint64_t framesWritten() const { return written_.load(); }

    // BGRA to YUYV (BT.601, video range), `dst` holding width * 2 bytes a row.
    static void convert(const uint8_t* bgra, std::size_t bgraStride, uint8_t* yuyv, std::size_t yuyvStride, int width,
                        int height);

private:
    std::unique_ptr<FrameWriter> writer_;
    int width_;
    int height_;
    std::vector<uint8_t> yuyv_;
    std::atomic<uint64_t> written_{0};
    bool warnedFormat_ = false;
};

}  // namespace velorin
