// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/avfoundation/AudioCaptureSession.h"

#include <gtest/gtest.h>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <pulse/error.h>
#include <pulse/simple.h>

#include <algorithm>
#include <cmath>
#include <condition_variable>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <iterator>
#include <map>
#include <optional>
#include <sstream>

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
    std::vector<int64_t> handedAt;  // host time of each delivery
    int64_t frames = 0;
    void captureOutput(const media::SampleBufferRef& sample, const CaptureConnection&) override {
        const int64_t now = media::host::nowNanos();
        std::lock_guard lock(mutex);
        samples.push_back(sample);
        handedAt.push_back(now);
        frames += sample->numSamples();
        changed.notify_all();
    }
    bool waitForFrames(int64_t count, std::chrono::seconds timeout = std::chrono::seconds(5)) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, timeout, [&] { return frames >= count; });
    }
    std::size_t count() {
        std::lock_guard lock(mutex);
        return samples.size();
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

namespace velorin::avfoundation {
namespace {

constexpr int64_t kMs = 1'000'000;

// pactl against the test's server: its output, nothing when it failed.
std::optional<std::string> pactl(const std::string& args) {
    FILE* pipe = popen(("pactl " + args + " 2>/dev/null").c_str(), "r");
    if (!pipe) return std::nullopt;
    std::string out;
    char chunk[512];
    while (std::size_t n = std::fread(chunk, 1, sizeof chunk, pipe)) out.append(chunk, n);
    const int status = pclose(pipe);
    if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return std::nullopt;
    return out;
}

// The first column of the first line of a "pactl list short" listing that
// names `what` in a column; empty when none does.
std::string indexNaming(const std::string& listing, const std::string& what) {
    std::istringstream lines(listing);
    for (std::string line; std::getline(lines, line);) {
        std::istringstream columns(line);
        std::string index, column;
        columns >> index;
        while (columns >> column)
            if (column == what) return index;
    }
    return {};
}

CaptureDevice source(const std::string& name) {
    CaptureDevice device;
    device.uniqueID = device.location = name;
    device.mediaType = media::MediaType::audio;
    device.backend = DeviceBackend::pulse;
    return device;
}

// The pitch (rising zero crossings a second of sound) and the loudness (RMS,
// full scale 1) of the frames of samples [first, last). The pitch leaves out
// the silent frames: how much silence a span holds (the session's filling
// after a loss, up to when the test looks) depends on the machine's load.
struct Tone {
    double pitch = 0;
    double level = 0;
};
Tone toneOf(const std::vector<media::SampleBufferRef>& samples, std::size_t first, std::size_t last) {
    std::vector<int16_t> pcm;
    for (std::size_t i = first; i < last && i < samples.size(); ++i) {
        const auto* data = reinterpret_cast<const int16_t*>(samples[i]->dataBuffer()->data());
        pcm.insert(pcm.end(), data, data + samples[i]->numSamples());
    }
    if (pcm.size() < 2) return {};
    double sumSquares = 0;
    for (int16_t frame : pcm) sumSquares += double(frame) * frame;
    const double level = std::sqrt(sumSquares / double(pcm.size())) / 32768.0;
    std::vector<int16_t> sound;
    std::copy_if(pcm.begin(), pcm.end(), std::back_inserter(sound), [](int16_t frame) { return frame != 0; });
    if (sound.size() < 2) return {0, level};
    int crossings = 0;
    for (std::size_t i = 1; i < sound.size(); ++i) crossings += sound[i - 1] < 0 && sound[i] >= 0;
    return {crossings * 44100.0 / double(sound.size()), level};
}

int64_t stampOf(const media::SampleBufferRef& sample) { return sample->presentationTimeStamp().value; }
int64_t durationOf(const media::SampleBufferRef& sample) { return sample->numSamples() * 1'000'000'000 / 44100; }

// The stamp of the first loud frame (a click); -1 when there is none.
int64_t clickOf(const std::vector<media::SampleBufferRef>& samples) {
    for (const auto& sample : samples) {
        const auto* pcm = reinterpret_cast<const int16_t*>(sample->dataBuffer()->data());
        for (int64_t i = 0; i < sample->numSamples(); ++i)
            if (pcm[i] > 10000) return stampOf(sample) + i * 1'000'000'000 / 44100;
    }
    return -1;
}

// A sound server of the test's own with two more microphones: "low" plays
// 330 Hz, "high" 1500 Hz.
class TwoMicrophones : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_TRUE(server.ready()) << "pulseaudio did not start";
        for (const auto& [name, pitch] : {std::pair{"low", 330}, {"high", 1500}}) {
            const auto module = pactl(std::string("load-module module-sine-source rate=44100 source_name=") + name +
                                      " frequency=" + std::to_string(pitch));
            ASSERT_TRUE(module) << name;
            modules[name] = std::stoi(*module);
        }
        session.setSampleBufferDelegate(recorder, "com.capture.queue.audio");
        session.setSourceLostHandler([this](const std::string& name) {
            std::lock_guard lock(lostMutex);
            lost.push_back(name);
            lostChanged.notify_all();
        });
    }
    void TearDown() override { session.stopRunning(); }

    bool waitForLoss(std::size_t count) {
        std::unique_lock lock(lostMutex);
        return lostChanged.wait_for(lock, std::chrono::seconds(5), [&] { return lost.size() >= count; });
    }
    std::vector<std::string> losses() {
        std::lock_guard lock(lostMutex);
        return lost;
    }
    // Waits for `seconds` more of sound than there is now.
    bool waitForMore(double seconds) {
        int64_t now;
        {
            std::lock_guard lock(recorder->mutex);
            now = recorder->frames;
        }
        return recorder->waitForFrames(now + int64_t(seconds * 44100), std::chrono::seconds(8));
    }

    test::PulseServer server;
    std::map<std::string, int> modules;
    AudioCaptureSession session;
    std::shared_ptr<Recorder> recorder = std::make_shared<Recorder>();
    std::mutex lostMutex;
    std::condition_variable lostChanged;
    std::vector<std::string> lost;
};

// The server may not take the stream to another microphone or to the
// monitor of its output, nor move it when the default input changes.
TEST_F(TwoMicrophones, TheServerCannotMoveTheStreamElsewhere) {
    ASSERT_TRUE(session.setInput(source("low")));
    ASSERT_TRUE(session.startRunning());
    ASSERT_TRUE(recorder->waitForFrames(4410));
    const std::string output = indexNaming(pactl("list short source-outputs").value_or(""), "protocol-native.c");
    ASSERT_FALSE(output.empty()) << "the stream is not listed";
    const auto sourceOf = [&] {
        const std::string low = indexNaming(pactl("list short sources").value_or(""), "low");
        std::istringstream line(pactl("list short source-outputs").value_or(""));
        std::string index, on;
        line >> index >> on;
        return on == low;
    };
    EXPECT_TRUE(sourceOf());
    EXPECT_FALSE(pactl("move-source-output " + output + " high")) << "moved to another microphone";
    EXPECT_FALSE(pactl("move-source-output " + output + " testsink.monitor")) << "moved to the output's monitor";
    EXPECT_TRUE(pactl("set-default-source high"));
    const std::size_t before = recorder->count();
    ASSERT_TRUE(waitForMore(2.5));
    EXPECT_TRUE(sourceOf()) << "the stream is on another source";
    EXPECT_EQ(session.recordingFrom(), "low");
    EXPECT_TRUE(losses().empty());
    std::lock_guard lock(recorder->mutex);
    const Tone after = toneOf(recorder->samples, before, recorder->samples.size());
    std::printf("[ measure ] after the moves: %.1f Hz at %.2f\n", after.pitch, after.level);
    EXPECT_NEAR(after.pitch, 330, 15);
}

// The microphone unloaded while recording: the session says so at once and
// goes on with silence, in time with the host clock, until it is given
// another microphone, whose sound then follows without a hole or an overlap.
TEST_F(TwoMicrophones, LearnsOfItsSourcesLossRecordsSilenceInTimeAndTakesANewInput) {
    ASSERT_TRUE(session.setInput(source("low")));
    ASSERT_TRUE(session.startRunning());
    ASSERT_TRUE(recorder->waitForFrames(4410));
    ASSERT_TRUE(pactl("unload-module " + std::to_string(modules["low"])));
    const int64_t unloaded = media::host::nowNanos();
    ASSERT_TRUE(waitForLoss(1));
    const int64_t told = media::host::nowNanos();
    EXPECT_EQ(losses(), std::vector<std::string>{"low"});
    EXPECT_EQ(session.recordingFrom(), "");
    EXPECT_TRUE(session.isRunning());
    std::size_t lostAt;
    {
        std::lock_guard lock(recorder->mutex);
        lostAt = recorder->samples.size();
    }
    ASSERT_TRUE(waitForMore(0.5));
    std::size_t switchedAt;
    int64_t lastSilence, silenceCheckedAt;
    {
        std::lock_guard lock(recorder->mutex);
        switchedAt = recorder->samples.size();
        lastSilence = stampOf(recorder->samples.back()) + durationOf(recorder->samples.back());
        silenceCheckedAt = media::host::nowNanos();
    }
    ASSERT_TRUE(session.setInput(source("high")));
    ASSERT_TRUE(waitForMore(2.5));
    EXPECT_EQ(session.recordingFrom(), "high");
    session.stopRunning();

    std::lock_guard lock(recorder->mutex);
    const auto& samples = recorder->samples;
    std::printf("[ measure ] told of the loss %.1f ms after the unload; silence up to %.1f ms before the check\n",
                (told - unloaded) / 1e6, (silenceCheckedAt - lastSilence) / 1e6);
    EXPECT_LT(told - unloaded, 1000 * kMs);
    // Silence keeps pace with the clock: what went out ends shortly before now.
    EXPECT_LT(silenceCheckedAt - lastSilence, 200 * kMs);
    EXPECT_GT(silenceCheckedAt - lastSilence, 0);
    EXPECT_NEAR(toneOf(samples, 0, lostAt).pitch, 330, 15);
    // After the loss, silence until the new microphone (a part block of the
    // old one's sound may come first).
    std::size_t firstSound = switchedAt;
    while (firstSound < samples.size() && toneOf(samples, firstSound, firstSound + 1).level == 0) ++firstSound;
    for (std::size_t i = lostAt + 1; i < switchedAt; ++i) EXPECT_EQ(toneOf(samples, i, i + 1).level, 0) << i;
    const Tone high = toneOf(samples, firstSound, samples.size());
    std::printf("[ measure ] then: silence, then %.1f Hz at %.2f\n", high.pitch, high.level);
    EXPECT_NEAR(high.pitch, 1500, 30);
    // One timeline all through: each buffer begins where the one before ends.
    int64_t worst = 0;
    for (std::size_t i = 1; i < samples.size(); ++i) {
        const int64_t step = stampOf(samples[i]) - (stampOf(samples[i - 1]) + durationOf(samples[i - 1]));
        if (std::abs(step) > std::abs(worst)) worst = step;
        EXPECT_LT(std::abs(step), 3 * kMs) << "between buffers " << i - 1 << " and " << i;
    }
    std::printf("[ measure ] %zu buffers, the largest hole or overlap %.3f ms\n", samples.size(), worst / 1e6);
}

// A click played through the output, recorded from the output's monitor:
// its stamp is the moment it played, as the player's latency tells it.
TEST_F(TwoMicrophones, StampsAreTheTimeTheSoundWasHeard) {
    pa_sample_spec spec{PA_SAMPLE_S16LE, 44100, 1};
    pa_buffer_attr attr{};
    attr.maxlength = attr.prebuf = attr.minreq = attr.fragsize = uint32_t(-1);
    attr.tlength = 3 * 441 * 2;
    int error = 0;
    pa_simple* player = pa_simple_new(nullptr, "test player", PA_STREAM_PLAYBACK, "testsink", "click", &spec, nullptr,
                                      &attr, &error);
    ASSERT_TRUE(player) << pa_strerror(error);
    const std::vector<int16_t> quiet(441, 0);
    std::vector<int16_t> click(441, 0);
    std::fill(click.begin(), click.begin() + 100, 20000);
    const auto play = [&](const std::vector<int16_t>& block, int times) {
        for (int i = 0; i < times; ++i) ASSERT_EQ(pa_simple_write(player, block.data(), block.size() * 2, &error), 0);
    };
    ASSERT_TRUE(session.setInput(source("testsink.monitor")));
    ASSERT_TRUE(session.startRunning());
    ASSERT_NO_FATAL_FAILURE(play(quiet, 50));
    ASSERT_NO_FATAL_FAILURE(play(click, 1));
    // The click block's first frame plays a latency after the write, less
    // the block itself.
    const int64_t wrote = media::host::nowNanos();
    const pa_usec_t latency = pa_simple_get_latency(player, &error);
    const int64_t played = wrote + int64_t(latency) * 1000 - 10 * kMs;
    ASSERT_NO_FATAL_FAILURE(play(quiet, 30));
    pa_simple_drain(player, &error);
    pa_simple_free(player);
    ASSERT_TRUE(waitForMore(0.1));
    session.stopRunning();

    std::lock_guard lock(recorder->mutex);
    const auto& samples = recorder->samples;
    const int64_t heard = clickOf(samples);
    ASSERT_GE(heard, 0) << "the click was not recorded";
    std::printf("[ measure ] the click: stamped %.3f ms from when it played (player latency %.1f ms)\n",
                (heard - played) / 1e6, latency / 1e3);
    EXPECT_LT(std::abs(heard - played), 10 * kMs);
    // Stamps follow the sample count. (A monitor's sound is read a moment
    // before it plays, so a stamp may lie after its read.)
    for (std::size_t i = 1; i < samples.size(); ++i)
        EXPECT_LT(std::abs(stampOf(samples[i]) - stampOf(samples[i - 1]) - durationOf(samples[i - 1])), 3 * kMs) << i;
}

// A microphone that hears in real time: a pipe source the test writes a
// block of 10 ms into every 10 ms, the block's last frame heard as it is
// written. The stamps follow the sample count, on the host clock: a buffer
// goes on about when it was heard (its stamp may run a little ahead of the
// server's measure, moving back 2 ms a buffer at most). How far the click's stamp lies from its write,
// and how soon a buffer goes on, is the sound server's and the machine's
// pace (a busy machine reads the pipe late): measured, not asserted.
TEST_F(TwoMicrophones, AMicrophoneHearingInRealTimeStampsEachBufferAtItsFirstFrame) {
    char folder[] = "/tmp/velorin-pipe-XXXXXX";
    ASSERT_TRUE(mkdtemp(folder));
    const std::string fifo = std::string(folder) + "/microphone";
    ASSERT_TRUE(pactl("load-module module-pipe-source source_name=pipe rate=44100 channels=1 format=s16le file=" + fifo));
    const int pipe = ::open(fifo.c_str(), O_WRONLY);
    ASSERT_GE(pipe, 0);
    ASSERT_TRUE(session.setInput(source("pipe")));
    ASSERT_TRUE(session.startRunning());
    std::vector<int16_t> quiet(441, 0), click(441, 0);
    std::fill(click.begin(), click.begin() + 100, 20000);
    int64_t next = media::host::nowNanos(), clickWritten = 0;
    for (int i = 0; i < 150; ++i) {
        next += 10 * kMs;
        const timespec at{time_t(next / 1'000'000'000), long(next % 1'000'000'000)};
        while (clock_nanosleep(CLOCK_MONOTONIC, TIMER_ABSTIME, &at, nullptr) == EINTR) {
        }
        if (i == 100) clickWritten = media::host::nowNanos();
        ASSERT_EQ(::write(pipe, (i == 100 ? click : quiet).data(), 882), 882);
    }
    EXPECT_TRUE(recorder->waitForFrames(149 * 441));
    session.stopRunning();
    ::close(pipe);
    std::filesystem::remove_all(folder);

    std::lock_guard lock(recorder->mutex);
    const auto& samples = recorder->samples;
    const int64_t heard = clickOf(samples);
    ASSERT_GE(heard, 0) << "the click was not recorded";
    std::printf("[ measure ] the click: stamped %.3f ms from a block before its write\n",
                (heard - (clickWritten - 10 * kMs)) / 1e6);
    int64_t most = 0;
    for (std::size_t i = 1; i + 1 < samples.size(); ++i) {  // the last: the part block the stop hands on
        EXPECT_LT(std::abs(stampOf(samples[i]) - stampOf(samples[i - 1]) - durationOf(samples[i - 1])), 3 * kMs) << i;
        const int64_t after = recorder->handedAt[i] - stampOf(samples[i]);
        most = std::max(most, after);
        EXPECT_GT(after, -20 * kMs) << "stamped well after it was handed on: " << i;
        EXPECT_LT(after, 5000 * kMs) << "not on the host clock: " << i;
    }
    std::printf("[ measure ] handed on at most %.1f ms after the stamp\n", most / 1e6);
}

}  // namespace
}  // namespace velorin::avfoundation
