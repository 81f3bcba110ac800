// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/avfoundation/AudioCaptureSession.h"

#include <pulse/error.h>
#include <pulse/simple.h>

#include <vector>

#include "platform/avfoundation/CaptureThread.h"
#include "platform/log/Log.h"

namespace velorin::avfoundation {
namespace {
constexpr uint32_t kBlocksPerSecond = 100;
}

AudioCaptureSession::AudioCaptureSession() : connection_(makeCaptureConnection()) {}

AudioCaptureSession::~AudioCaptureSession() { stopRunning(); }

bool AudioCaptureSession::setInput(const CaptureDevice& device) {
    if (device.mediaType != media::MediaType::audio || device.backend != DeviceBackend::pulse ||
        device.location.empty())
        return false;
    std::lock_guard lock(mutex_);
    sourceName_ = device.location;
    hasInput_ = true;
    return true;
}

void AudioCaptureSession::removeInput() {
    stopRunning();
    std::lock_guard lock(mutex_);
    hasInput_ = false;
    sourceName_.clear();
}

bool AudioCaptureSession::hasInput() const {
    std::lock_guard lock(mutex_);
    return hasInput_;
}

bool AudioCaptureSession::setAudioSettings(const AudioSettings& settings) {
    if (settings.formatID != media::codec::linearPCM || settings.channels < 1 || settings.channels > 2 ||
        settings.sampleRate < 8000 || settings.sampleRate > 192000)
        return false;
    std::lock_guard lock(mutex_);
    settings_ = settings;
    return true;
}

void AudioCaptureSession::setSampleBufferDelegate(std::weak_ptr<CaptureOutputDelegate> delegate,
                                                  std::string queueLabel) {
    std::lock_guard lock(mutex_);
    delegate_ = std::move(delegate);
    if (!queueLabel.empty()) queueLabel_ = std::move(queueLabel);
}

bool AudioCaptureSession::startRunning() {
    std::lock_guard lock(mutex_);
    if (running_.load()) return true;
    if (!hasInput_) return false;
    if (reader_.joinable()) reader_.join();  // a reader that ended on a server failure
    pa_sample_spec sampleSpec{};
    sampleSpec.format = PA_SAMPLE_S16LE;
    sampleSpec.channels = static_cast<uint8_t>(settings_.channels);
    sampleSpec.rate = settings_.sampleRate;
    pa_buffer_attr attr{};
    attr.maxlength = static_cast<uint32_t>(-1);
    attr.fragsize = static_cast<uint32_t>(pa_bytes_per_second(&sampleSpec) / kBlocksPerSecond);
    int error = 0;
    pa_simple* stream = pa_simple_new(nullptr, "Velorin", PA_STREAM_RECORD, sourceName_.c_str(), "Microphone",
                                      &sampleSpec, nullptr, &attr, &error);
    if (!stream) {
        log::error(std::string("microphone cannot be opened: ") + pa_strerror(error));
        return false;
    }
    running_.store(true);
    reader_ = std::thread([this, stream] { readLoop(stream); });
    return true;
}

void AudioCaptureSession::stopRunning() {
    endCaptureThread(mutex_, running_, reader_);
}

void AudioCaptureSession::readLoop(void* handle) {
    auto* stream = static_cast<pa_simple*>(handle);
    std::string label;
    std::weak_ptr<CaptureOutputDelegate> weakDelegate;
    AudioSettings settings;
    {
        std::lock_guard lock(mutex_);
        label = queueLabel_;
        weakDelegate = delegate_;
        settings = settings_;
    }
    nameCaptureThread(label);
    const auto format = media::FormatDescription::audio(
        media::AudioStreamBasicDescription::pcm(settings.sampleRate, settings.channels, false));
    const int64_t frames = settings.sampleRate / kBlocksPerSecond;
    const std::size_t bytes = static_cast<std::size_t>(frames) * settings.channels * sizeof(int16_t);
    const int64_t blockNanos = frames * media::host::timescale / settings.sampleRate;
    int64_t lastStamp = 0;
    while (running_.load()) {
        auto block = std::make_shared<std::vector<uint8_t>>(bytes);
        int error = 0;
        if (pa_simple_read(stream, block->data(), bytes, &error) < 0) {
            log::error(std::string("microphone stopped delivering: ") + pa_strerror(error));
            running_.store(false);
            break;
        }
        // The block's first frame was heard one block and the server's latency ago.
        int latencyError = 0;
        const pa_usec_t latency = pa_simple_get_latency(stream, &latencyError);
        int64_t stamp = media::host::nowNanos() - blockNanos - static_cast<int64_t>(latency) * 1000;
        if (stamp <= lastStamp) stamp = lastStamp + 1;
        lastStamp = stamp;
        auto sample = media::SampleBuffer::createAudio(format, std::move(block), frames,
                                                       media::Time::make(stamp, media::host::timescale));
        if (!sample) continue;
        if (auto delegate = weakDelegate.lock()) delegate->captureOutput(sample, connection_);
    }
    pa_simple_free(stream);
}

}  // namespace velorin::avfoundation
