// SPDX-License-Identifier: GPL-3.0-or-later
// The sound of a recording stays with its picture: a recorder fed as the
// home controller feeds it, on a simulated host clock that runs as fast as
// the writer takes the media. Each picture names the time its content was
// captured and reaches the recorder 70 ms later (the road from the camera
// through the composition); the microphone's sound carries a beep at every
// whole second and reaches it in stamped buffers of 10 ms, from a device
// whose own clock may run off the host's. Read back with FFmpeg, a beep must
// be heard with the picture of its moment: at the start, after pauses of
// any length, and over a minute of a microphone that runs fast or slow,
// with no hole in the sound.
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <thread>
#include <vector>

#include "engine/recording/Recorder.h"
#include "platform/media/FormatDescription.h"
#include "platform/media/Time.h"
#include "support/MediaProbe.h"
#include "support/TimeMarkedMedia.h"

namespace velorin {
namespace {

using namespace std::chrono_literals;

constexpr int64_t kMs = 1'000'000;  // nanoseconds

struct Pause {
    double at, length;  // seconds from the simulation's zero
};

struct Scenario {
    double seconds = 3;
    double microphonePpm = 0;       // how much faster the microphone's clock runs than the host's
    std::vector<Pause> pauses;
    int64_t pictureLatency = 70 * kMs;  // capture to recorder
    int64_t soundLatency = 10 * kMs;    // end of a buffer to recorder
};

// What a recording came out as.
struct Outcome {
    std::string path;
    std::vector<test::MarkedPicture> pictures;
    test::DecodedSound sound;
    // Per beep heard in the file: its second, and how far the sound is ahead
    // of the picture there (ms; negative: behind).
    std::vector<std::pair<int, double>> beeps;

    double aheadAt(int second) const {
        for (const auto& [s, ahead] : beeps)
            if (s == second) return ahead;
        return NAN;
    }
    double worst() const {
        double w = 0;
        for (const auto& beep : beeps) w = std::max(w, std::fabs(beep.second));
        return w;
    }
};

// Feeds `recorder` the scenario, in host-time order, as fast as its writer
// takes it, and reads the movie back.
Outcome record(Recorder& recorder, const std::string& folder, const Scenario& scenario) {
    const int64_t zero = media::host::nowNanos();
    const auto hostAt = [zero](double seconds) { return zero + int64_t(std::llround(seconds * 1e9)); };
    const auto pausedAt = [&](int64_t t) {
        for (const auto& p : scenario.pauses)
            if (t >= hostAt(p.at) && t < hostAt(p.at + p.length)) return true;
        return false;
    };
    EXPECT_TRUE(recorder.startRecord({"720", "mp4", folder}));

    // Pictures: captured at 7 ms + k * 40 ms.
    auto picture = media::PixelBuffer::create(1280, 720, media::PixelFormat::BGRA);
    int64_t k = 0;
    const auto captured = [&](int64_t n) { return zero + 7 * kMs + n * 40 * kMs; };
    // The microphone: started 0.3 s before, 441 of its samples a buffer.
    static const auto format = media::FormatDescription::audio(media::AudioStreamBasicDescription::pcm(44100, 2, false));
    const double rate = 44100.0 * (1.0 + scenario.microphonePpm * 1e-6);
    const int64_t micStart = zero - 300 * kMs;
    const auto heard = [&](int64_t sample) { return micStart + int64_t(std::llround(double(sample) * 1e9 / rate)); };
    int64_t buffer = 0;
    std::size_t nextPause = 0;
    bool pausedNow = false;
    const int64_t end = hostAt(scenario.seconds);

    const auto waitForWriter = [&] {
        for (int i = 0; i < 20000 && !recorder.readyForMore(); ++i) std::this_thread::sleep_for(1ms);
    };
    for (;;) {
        const int64_t pictureDue = captured(k) + scenario.pictureLatency;
        const int64_t soundDue = heard((buffer + 1) * 441) + scenario.soundLatency;
        int64_t pauseDue = INT64_MAX;
        if (nextPause < scenario.pauses.size())
            pauseDue = pausedNow ? hostAt(scenario.pauses[nextPause].at + scenario.pauses[nextPause].length)
                                 : hostAt(scenario.pauses[nextPause].at);
        const int64_t next = std::min({pictureDue, soundDue, pauseDue});
        if (next >= end) break;
        if (next == pauseDue) {
            pausedNow = !pausedNow;
            recorder.changeRecordState(pausedNow, pauseDue);
            if (!pausedNow) ++nextPause;
        } else if (next == pictureDue) {
            // The controller hands the recorder no picture while paused.
            if (!pausedAt(pictureDue)) {
                waitForWriter();
                test::TimeMark::draw(*picture, (captured(k) - zero) / kMs);
                picture->setCaptureTime(captured(k));
                recorder.sendBuffer(picture);
            }
            ++k;
        } else {
            auto data = std::make_shared<std::vector<uint8_t>>(441 * 4);
            auto* samples = reinterpret_cast<int16_t*>(data->data());
            for (int i = 0; i < 441; ++i) {
                const double t = double(heard(buffer * 441 + i) - zero) / 1e9;
                const auto v = int16_t(std::lround(32767.0 * test::markedSoundAt(t)));
                samples[2 * i] = samples[2 * i + 1] = v;
            }
            waitForWriter();
            recorder.sendMicrophonePixelBuffer(media::SampleBuffer::createAudio(
                format, data, 441, media::Time::make(heard(buffer * 441), media::host::timescale)));
            ++buffer;
        }
    }
    recorder.stopRecord();

    Outcome outcome;
    outcome.path = recorder.path();
    outcome.pictures = test::markedPictures(outcome.path);
    outcome.sound = test::decodedSound(outcome.path);
    for (const double onset : test::beepOnsets(outcome.sound)) {
        const double shown = test::markedTimeAt(outcome.pictures, onset);
        if (std::isnan(shown)) continue;
        const int second = int(std::lround(shown / 1000.0));
        outcome.beeps.emplace_back(second, second * 1000.0 - shown);
    }
    return outcome;
}

void print(const char* what, const Outcome& outcome) {
    std::printf("[ measure ] %s: %zu pictures, %.2f s of sound, longest silence %.1f ms; sound ahead of the picture "
                "(ms) at each beep:",
                what, outcome.pictures.size(), double(outcome.sound.samples.size()) / outcome.sound.rate,
                1000 * test::longestSilence(outcome.sound));
    for (const auto& [second, ahead] : outcome.beeps) std::printf(" %d:%+.1f", second, ahead);
    std::printf("\n");
}

// At the start and after eight pauses whose lengths are off the pictures'
// 40 ms grid, each beep is heard with the picture of its moment.
TEST(RecordingSync, TheSoundStaysWithThePictureFromTheStartAndAfterEachPause) {
    test::TempDir dir;
    Scenario scenario;
    const double lengths[] = {0.31, 0.47, 0.53, 0.66, 0.74, 0.87, 0.95, 1.07};
    double at = 2.1;
    for (const double length : lengths) {
        // The next beep whole and well after the resume, not among its first pictures.
        while (std::fmod(at + length, 1.0) > 0.75 || std::fmod(at + length, 1.0) < 0.1) at += 0.1;
        scenario.pauses.push_back({at, length});
        at += length + 1.3;
    }
    scenario.seconds = at + 0.5;
    Recorder recorder;
    const Outcome outcome = record(recorder, dir.path(), scenario);
    print("eight pauses", outcome);
    ASSERT_GT(outcome.pictures.size(), 300u);
    ASSERT_FALSE(outcome.beeps.empty());
    EXPECT_LT(std::fabs(outcome.beeps.front().second), 20.0) << "at the start";
    for (const auto& pause : scenario.pauses) {
        const int after = int(std::ceil(pause.at + pause.length));
        const double ahead = outcome.aheadAt(after);
        ASSERT_FALSE(std::isnan(ahead)) << "no beep of second " << after << " after the pause at " << pause.at;
        EXPECT_LT(std::fabs(ahead), 20.0) << "after the pause of " << pause.length << " s at " << pause.at << " s";
    }
    // The sound loses what the pictures lose: every beep outside the pauses is there.
    std::size_t expected = 0;
    for (int s = 1; s < scenario.seconds; ++s) {
        bool cut = false;
        for (const auto& p : scenario.pauses) cut = cut || (s >= p.at && s < p.at + p.length);
        expected += cut ? 0 : 1;
    }
    EXPECT_EQ(outcome.beeps.size(), expected);
    EXPECT_LT(test::longestSilence(outcome.sound), 0.005);
}

// A microphone 1000 ppm fast or slow against the host for a minute: the
// sound never slides more than 20 ms from the picture, and never falls silent.
class DriftingMicrophone : public testing::TestWithParam<double> {};

TEST_P(DriftingMicrophone, KeepsTheSoundWithThePictureWithoutAHole) {
    test::TempDir dir;
    Scenario scenario;
    scenario.seconds = 61;
    scenario.microphonePpm = GetParam();
    Recorder recorder;
    const Outcome outcome = record(recorder, dir.path(), scenario);
    print(GetParam() > 0 ? "microphone 1000 ppm fast" : "microphone 1000 ppm slow", outcome);
    EXPECT_GE(outcome.beeps.size(), 59u);
    EXPECT_LT(outcome.worst(), 20.0);
    EXPECT_LT(test::longestSilence(outcome.sound), 0.005);
}

INSTANTIATE_TEST_SUITE_P(Microphones, DriftingMicrophone, testing::Values(1000.0, -1000.0),
                         [](const auto& info) { return std::string(info.param > 0 ? "Fast" : "Slow"); });

}  // namespace
}  // namespace velorin
