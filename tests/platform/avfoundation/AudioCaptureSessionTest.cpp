// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/avfoundation/AudioCaptureSession.h"

#include <gtest/gtest.h>

#include <cmath>
#include <condition_variable>

#include "platform/avfoundation/CaptureDevice.h"
#include "support/PulseServer.h"

namespace velorin::avfoundation {
namespace {

class PulseCapture : public ::testing::Test {
protected:
    static void SetUpTestSuite() { server_ = new test::PulseServer; }
    static void TearDownTestSuite() {
        delete server_;
        server_ = nullptr;
    }
    void SetUp() override { ASSERT_TRUE(server_->ready()) << "pulseaudio did not start"; }
    static test::PulseServer* server_;
};
test::PulseServer* PulseCapture::server_ = nullptr;

struct Recorder : CaptureOutputDelegate {
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<media::SampleBufferRef> samples;
    int64_t frames = 0;
    void captureOutput(const media::SampleBufferRef& sample, const CaptureConnection&) override {
        std::lock_guard lock(mutex);
        samples.push_back(sample);
        frames += sample->numSamples();
        changed.notify_all();
    }
    bool waitForFrames(int64_t count) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, std::chrono::seconds(5), [&] { return frames >= count; });
    }
};

TEST_F(PulseCapture, ListsSourcesWithoutSinkMonitors) {
    auto microphones = CaptureDevices::audioDevices();
    ASSERT_EQ(microphones.size(), 1u);
    EXPECT_EQ(microphones[0]->uniqueID, "sine");
    EXPECT_EQ(microphones[0]->mediaType, media::MediaType::audio);
    auto fallback = CaptureDevices::defaultDevice(media::MediaType::audio);
    ASSERT_TRUE(fallback);
    EXPECT_EQ(fallback->uniqueID, "sine");
}

TEST_F(PulseCapture, RecordsTheSineAtTheRequestedRateWithRisingHostTimes) {
    auto microphone = CaptureDevices::defaultDevice(media::MediaType::audio);
    ASSERT_TRUE(microphone);
    AudioCaptureSession session;
    auto recorder = std::make_shared<Recorder>();
    ASSERT_TRUE(session.setInput(*microphone));
    session.setSampleBufferDelegate(recorder, "com.capture.queue.audio");
    ASSERT_TRUE(session.startRunning());
    ASSERT_TRUE(recorder->waitForFrames(44100 / 2));
    session.stopRunning();

    std::lock_guard lock(recorder->mutex);
    ASSERT_GE(recorder->samples.size(), 10u);
    // About 44100 frames a second on the host clock: the time stamps advance
    // with the frames they carry (the sine source may deliver ahead of time).
    const auto& first = recorder->samples.front();
    const auto& final = recorder->samples.back();
    const double span = (final->presentationTimeStamp() - first->presentationTimeStamp()).seconds();
    const double rate = double(recorder->frames - final->numSamples()) / span;
    EXPECT_NEAR(rate, 44100, 4410);
    std::vector<int16_t> pcm;
    media::Time last = media::Time::invalid();
    for (const auto& sample : recorder->samples) {
        const auto& asbd = sample->formatDescription()->audioDescription();
        EXPECT_EQ(asbd.sampleRate, 44100);
        EXPECT_EQ(asbd.channelsPerFrame, 1u);
        EXPECT_EQ(asbd.bitsPerChannel, 16u);
        EXPECT_TRUE(last < sample->presentationTimeStamp());
        last = sample->presentationTimeStamp();
        const auto* data = reinterpret_cast<const int16_t*>(sample->dataBuffer()->data());
        pcm.insert(pcm.end(), data, data + sample->numSamples());
    }
    EXPECT_LE(last, media::host::now());
    // Frequency from rising zero crossings, level from the RMS.
    int crossings = 0;
    double sumSquares = 0;
    for (std::size_t i = 1; i < pcm.size(); ++i) {
        if (pcm[i - 1] < 0 && pcm[i] >= 0) ++crossings;
        sumSquares += double(pcm[i]) * pcm[i];
    }
    const double frequency = crossings * 44100.0 / pcm.size();
    EXPECT_NEAR(frequency, test::PulseServer::kSineFrequency, 20);
    const double rms = std::sqrt(sumSquares / pcm.size()) / 32768.0;
    EXPECT_GT(rms, 0.05);
    EXPECT_LT(rms, 0.75);
}

TEST_F(PulseCapture, StopsPromptlyAndRestarts) {
    auto microphone = CaptureDevices::defaultDevice(media::MediaType::audio);
    ASSERT_TRUE(microphone);
    AudioCaptureSession session;
    auto recorder = std::make_shared<Recorder>();
    session.setSampleBufferDelegate(recorder, "audio");
    ASSERT_TRUE(session.setInput(*microphone));
    ASSERT_TRUE(session.startRunning());
    ASSERT_TRUE(recorder->waitForFrames(441));
    session.stopRunning();
    std::size_t afterStop;
    {
        std::lock_guard lock(recorder->mutex);
        afterStop = recorder->samples.size();
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(60));
    {
        std::lock_guard lock(recorder->mutex);
        EXPECT_EQ(recorder->samples.size(), afterStop);
    }
    ASSERT_TRUE(session.startRunning());
    ASSERT_TRUE(recorder->waitForFrames(int64_t(afterStop) * 441 + 441));
}

TEST(AudioCaptureSession, RefusesWhatItCannotRecord) {
    AudioCaptureSession session;
    EXPECT_FALSE(session.startRunning());
    CaptureDevice camera;
    camera.location = "/dev/video0";
    EXPECT_FALSE(session.setInput(camera));
    EXPECT_FALSE(session.setAudioSettings({media::codec::linearPCM, 0, 44100}));
    EXPECT_FALSE(session.setAudioSettings({media::codec::h264, 1, 44100}));
    EXPECT_FALSE(session.setAudioSettings({media::codec::linearPCM, 1, 1000}));
    EXPECT_TRUE(session.setAudioSettings({media::codec::linearPCM, 2, 48000}));
}

}  // namespace
}  // namespace velorin::avfoundation
