// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/avfoundation/CaptureSession.h"


#include "platform/avfoundation/CaptureFrameConverter.h"
#include "platform/avfoundation/V4L2Io.h"
#include "platform/avfoundation/V4L2Reader.h"
#include "platform/avfoundation/CaptureThread.h"
#include "platform/log/Log.h"

namespace velorin::avfoundation {
namespace {

// Runs one reader thread that pulls frames from the source, converts them and calls the delegate.
// setInput() must come before startRunning(), which starts the source and then the thread;
// stopRunning() ends the thread first and stops the source after it. The mutex guards the source,
// delegate, label and thread handle, while the running flag and the output size are atomics, so
// the loop reads them for each frame without locking.
constexpr int kStartWidth = 1280;
constexpr int kStartHeight = 720;
constexpr int kReadTimeoutMs = 50;

// Both sizes travel in one 64-bit value, so the reader never sees the width of one call with the
// height of another: 1280 x 720 becomes 0x500000002D0. The casts to uint32_t keep a sign from
// spreading into the upper half.
uint64_t packSize(int width, int height) {
    return (uint64_t(uint32_t(width)) << 32) | uint32_t(height);
}

}  // namespace

std::unique_ptr<VideoFrameSource> openV4L2Source(const CaptureDevice& device) {
    if (device.backend != DeviceBackend::v4l2 || device.mediaType != media::MediaType::video) return nullptr;
    auto io = V4L2Io::openNode(device.location);
    if (!io) return nullptr;
    return std::make_unique<V4L2Reader>(std::move(io));
}

CaptureSession::CaptureSession(VideoSourceFactory factory)
    : factory_(std::move(factory)), connection_(makeCaptureConnection()) {}

CaptureSession::~CaptureSession() { stopRunning(); }

bool CaptureSession::setInput(const CaptureDevice& device) {
    // The new source is opened before the old one is stopped, so a failed open leaves a running
    // session as it was. After a success the session is stopped and needs startRunning() again.
    auto source = factory_ ? factory_(device) : nullptr;
    if (!source) return false;
    stopRunning();
    std::lock_guard lock(mutex_);
    source_ = std::move(source);
    return true;
}

void CaptureSession::removeInput() {
    stopRunning();
    std::lock_guard lock(mutex_);
    source_.reset();
}

bool CaptureSession::hasInput() const {
    std::lock_guard lock(mutex_);
    return source_ != nullptr;
}

bool CaptureSession::canDeliverSize(int width, int height) {
    std::lock_guard lock(mutex_);
    return source_ && source_->supportsSize(width, height);
}

void CaptureSession::setOutputSize(int width, int height) {
    outputSize_.store(width > 0 && height > 0 ? packSize(width, height) : 0);
}

void CaptureSession::setSampleBufferDelegate(std::weak_ptr<CaptureOutputDelegate> delegate, std::string queueLabel) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
    if (!queueLabel.empty()) queueLabel_ = std::move(queueLabel);
}

bool CaptureSession::startRunning() {
    std::lock_guard lock(mutex_);
    if (running_.load()) return true;
    if (!source_) return false;
    const uint64_t size = outputSize_.load();
    const int width = size ? int(size >> 32) : kStartWidth;
    const int height = size ? int(size & 0xffffffffu) : kStartHeight;
    // It has to be joined before the assignment below, since assigning to a joinable std::thread
    // terminates the process.
    if (reader_.joinable()) reader_.join();  // a reader that ended on a camera failure
    if (!source_->start(width, height)) return false;
    // Set before the thread exists, because readLoop() tests it at once and would otherwise end.
    running_.store(true);
    reader_ = std::thread([this] { readLoop(); });
    return true;
}

void CaptureSession::stopRunning() {
    endCaptureThread(mutex_, running_, reader_);
    std::lock_guard lock(mutex_);
    if (source_) source_->stop();
}

void CaptureSession::readLoop() {
    std::string label;
    std::weak_ptr<CaptureOutputDelegate> weakDelegate;
    VideoFrameSource* source;
    {
        std::lock_guard lock(mutex_);
        label = queueLabel_;
        // Copied once: a delegate or label set while running counts from the next start.
        weakDelegate = delegate_;
        source = source_.get();
    }
    nameCaptureThread(label);
    CaptureFrameConverter converter;
    while (running_.load()) {
        auto result = source->read(kReadTimeoutMs, [&](const RawFrame& frame) {
            // Taken before the conversion, so decoding time does not shift the timestamp.
            const media::Time captured = media::host::now();
            const uint64_t size = outputSize_.load();
            auto pixels = converter.convert(frame, int(size >> 32), int(size & 0xffffffffu));
            if (!pixels) return;
            pixels->setCaptureTime(captured.value);
            media::SampleTimingInfo timing;
            timing.presentationTimeStamp = captured;
            auto sample = media::SampleBuffer::createForImageBuffer(std::move(pixels), timing);
            if (!sample) return;
            if (auto delegate = weakDelegate.lock()) delegate->captureOutput(sample, connection_);
        });
        if (result == VideoFrameSource::ReadResult::failed) {
            log::error("camera capture ended: " + label);
            running_.store(false);
            break;
        }
    }
}

}  // namespace velorin::avfoundation
