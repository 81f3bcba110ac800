// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The one virtual camera: 1920x1080 BGRA at 30 frames a second. While a client
// reads the source stream and the sink is not started it draws a placeholder
// frame every 1/30 s on the serial queue "timerQueue"; once the sink is
// started it re-sends every buffer the feeding client puts into the sink.

#include <atomic>
#include <mutex>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>

#include "camera-extension/PlaceholderPainter.h"
#include "platform/cmio/Device.h"
#include "platform/cmio/Sources.h"
#include "platform/dispatch/Queue.h"
#include "platform/dispatch/Timer.h"
#include "platform/media/FormatDescription.h"
#include "platform/media/PixelBufferPool.h"
#include "platform/media/SampleBuffer.h"

namespace velorin {

class cameraStreamSource;
class cameraStreamSink;

class ExtensionDeviceSource : public cmio::DeviceSource, public std::enable_shared_from_this<ExtensionDeviceSource> {
public:
    static constexpr int kFrameWidth = 1920;
    static constexpr int kFrameHeight = 1080;
    static constexpr std::size_t kPoolAllocationThreshold = 5;
    static constexpr double kPlaceholderFontSize = 24;
    static constexpr int kTextOffset = 12;

    // Builds the device and both streams; stops the process when a stream
    // cannot be added.
    static std::shared_ptr<ExtensionDeviceSource> create(const std::string& localizedName);
    // The device source behind `device`; stops the process when it is of another kind.
    static std::shared_ptr<ExtensionDeviceSource> of(const cmio::DeviceRef& device);

    cmio::PropertySet availableProperties() override;
    std::optional<cmio::DeviceProperties> deviceProperties(const cmio::PropertySet& requested) override;
    bool setDeviceProperties(const cmio::DeviceProperties& properties) override;

    void startStreaming();
    void stopStreaming();
    void startStreamingSink(const cmio::Client& client);

    uint32_t streamingCounter() const { return _streamingCounter.load(); }
    const std::shared_ptr<cameraStreamSource>& streamSource() const { return _streamSource; }
    const std::shared_ptr<cameraStreamSink>& streamSink() const { return _streamSink; }

    // The placeholder text for a host time: lastMessage, a space, whole seconds.
    std::string placeholderText(int64_t hostNanoseconds) const;
    bool isTimerRunning() const;
    // Draws one placeholder frame into a fresh buffer of the pool without
    // sending it (tests and benchmarks); nothing when the pool refuses.
    media::PixelBufferRef drawPlaceholder(int64_t hostNanoseconds);

    cmio::DeviceRef device;
    std::atomic<bool> sinkStarted{false};

    ExtensionDeviceSource();
    ~ExtensionDeviceSource() override;

private:
    void renderPlaceholderFrame();
    void consumeSinkBuffer(const cmio::Client& client, media::SampleBufferRef sample, uint64_t sequenceNumber,
                           const std::optional<std::string>& error);
    void requestSinkBuffer(const cmio::Client& client);

    std::shared_ptr<cameraStreamSource> _streamSource;
    std::shared_ptr<cameraStreamSink> _streamSink;
    std::atomic<uint32_t> _streamingCounter{0};
    mutable std::mutex _timerMutex;
    dispatch::TimerRef _timer;  // none while no client reads
    dispatch::QueueRef _timerQueue;
    media::FormatDescriptionRef _videoDescription;
    std::shared_ptr<media::PixelBufferPool> _bufferPool;
    std::string lastMessage = "Velorin";  // timer queue only after construction
    std::unique_ptr<PlaceholderPainter> painter;
    std::atomic<bool> warnedAboutTime{false};
    // Held from the placeholder tick's sink check to its send, and while the sink
    // starts: no placeholder can follow the first fed frame.
    std::mutex _placeholderMutex;
};

}  // namespace velorin
