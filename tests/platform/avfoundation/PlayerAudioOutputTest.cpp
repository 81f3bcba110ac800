// SPDX-License-Identifier: GPL-3.0-or-later
// A movie's sound played through a private sound server, heard on the null
// sink's monitor: in step with the pictures' clock, silent while paused, back
// at the start after a replay.
#include "platform/avfoundation/PlayerAudioOutput.h"

#include <gtest/gtest.h>
#include <pulse/simple.h>

#include <atomic>
#include <future>
#include <cmath>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/avfoundation/MediaUrl.h"
#include "platform/avfoundation/MovieSoundDecoder.h"
#include "platform/avfoundation/Player.h"
#include "platform/avfoundation/PlayerItem.h"
#include "platform/media/Time.h"
#include "support/Eventually.h"
#include "support/MediaProbe.h"
#include "support/MovieMaker.h"
#include "support/PulseServer.h"

namespace velorin::avfoundation {
namespace {

using namespace std::chrono_literals;

// Listens to everything the server plays: the loudness of each 10 ms block
// on one timeline. The monitor hands its samples over in bursts, so a block's
// time is counted from the samples before it; the timeline's start is the
// earliest that any block's arrival allows.
class SinkListener {
public:
    static constexpr int64_t kBlockNanos = 10'000'000;

    SinkListener() {
        pa_sample_spec spec{PA_SAMPLE_S16LE, 48000, 2};
        pa_buffer_attr attr{static_cast<uint32_t>(-1), 0, 0, 0, 480 * 4};
        stream_ = pa_simple_new(nullptr, "velorin-test", PA_STREAM_RECORD, "testsink.monitor", "listen", &spec, nullptr,
                                &attr, nullptr);
        if (stream_) thread_ = std::thread([this] { listen(); });
    }
    ~SinkListener() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (stream_) pa_simple_free(stream_);
    }
    bool ready() const { return stream_ != nullptr; }

    // The time of the first loud block from `fromNanos` on, or -1.
    int64_t firstLoud(int64_t fromNanos, double threshold = 1000) const {
        std::lock_guard lock(mutex_);
        for (std::size_t k = 0; k < rms_.size(); ++k)
            if (timeOf(k) >= fromNanos && rms_[k] > threshold) return timeOf(k);
        return -1;
    }
    double loudest(int64_t fromNanos, int64_t toNanos) const {
        std::lock_guard lock(mutex_);
        double most = 0;
        for (std::size_t k = 0; k < rms_.size(); ++k)
            if (timeOf(k) >= fromNanos && timeOf(k) <= toNanos) most = std::max(most, rms_[k]);
        return most;
    }

private:
    int64_t timeOf(std::size_t k) const { return start_ + static_cast<int64_t>(k) * kBlockNanos; }

    void listen() {
        std::vector<int16_t> samples(480 * 2);
        while (!stop_) {
            if (pa_simple_read(stream_, samples.data(), samples.size() * 2, nullptr) < 0) return;
            const int64_t arrived = media::host::nowNanos();
            double sum = 0;
            for (int16_t s : samples) sum += double(s) * s;
            std::lock_guard lock(mutex_);
            start_ = std::min(start_, arrived - static_cast<int64_t>(rms_.size() + 1) * kBlockNanos);
            rms_.push_back(std::sqrt(sum / samples.size()));
        }
    }

    pa_simple* stream_ = nullptr;
    std::atomic<bool> stop_{false};
    mutable std::mutex mutex_;
    std::vector<double> rms_;
    int64_t start_ = INT64_MAX;
    std::thread thread_;
};

// A 3-second moving picture whose tone (440 Hz) starts at 1 s.
std::string makeMovieWithLateTone(const test::TempDir& dir) {
    const std::string path = dir.path() + "/tone.mp4";
    EXPECT_TRUE(test::runFfmpeg({"-f", "lavfi", "-i", "testsrc2=s=320x180:r=25:d=3", "-f", "lavfi", "-i",
                                 "sine=frequency=440:sample_rate=44100:duration=3", "-af",
                                 "volume=enable='lt(t,1)':volume=0", "-c:v", "libx264", "-preset", "ultrafast", "-pix_fmt",
                                 "yuv420p", "-c:a", "aac", "-ac", "2", "-movflags", "+faststart", path}));
    return path;
}

TEST(MovieSoundDecoder, ReadsTheTrackOnThePictureTimelineAndSeeks) {
    test::TempDir dir;
    const std::string path = makeMovieWithLateTone(dir);
    auto decoder = MovieSoundDecoder::open(*mediaSourceForUrl(path), {});
    ASSERT_TRUE(decoder);
    std::vector<int16_t> block(4800 * 2);
    std::size_t frames = 0;
    double quietBefore = 0, loudAfter = 0;
    while (const std::size_t n = decoder->read(block.data(), 4800)) {
        const int64_t at = decoder->positionMicros();  // after the block
        double sum = 0;
        for (std::size_t i = 0; i < n * 2; ++i) sum += double(block[i]) * block[i];
        const double rms = std::sqrt(sum / (n * 2));
        if (at <= 900'000) quietBefore = std::max(quietBefore, rms);
        if (at >= 1'300'000 && at <= 2'800'000) loudAfter = std::max(loudAfter, rms);
        frames += n;
    }
    EXPECT_NEAR(double(frames) / MovieSoundDecoder::kSampleRate, 3.0, 0.1);
    EXPECT_LT(quietBefore, 50);
    EXPECT_GT(loudAfter, 1500);
    ASSERT_TRUE(decoder->seek(2'000'000));
    ASSERT_GT(decoder->read(block.data(), 480), 0u);
    EXPECT_NEAR(decoder->positionMicros(), 2'010'000, 15'000);

    // A movie without sound has no track to read.
    const std::string silent = dir.path() + "/silent.mp4";
    ASSERT_TRUE(test::makeMovie(silent));
    std::string error;
    EXPECT_FALSE(MovieSoundDecoder::open(*mediaSourceForUrl(silent), {}, &error));
    EXPECT_NE(error.find("no sound track"), std::string::npos);
}

TEST(PlayerAudioOutput, TheSoundFollowsThePicturesClock) {
    test::PulseServer server;
    ASSERT_TRUE(server.ready());
    test::TempDir dir;
    const std::string path = makeMovieWithLateTone(dir);
    SinkListener listener;
    ASSERT_TRUE(listener.ready());
    // The monitor first hands over what it held before the listener came;
    // its times are right once it runs in step.
    std::this_thread::sleep_for(1500ms);

    auto item = PlayerItem::create(path);
    auto player = Player::create(item);
    auto sound = PlayerAudioOutput::create(item);
    const int64_t started = media::host::nowNanos();
    player->play();
    ASSERT_TRUE(test::eventually([&] { return sound->state() == PlayerAudioOutput::State::playing; }, 5s));

    // The tone starts when the playhead passes 1 s.
    const auto toneDue = [&] {
        return item->hostTimeForItemTime(media::Time::make(1'000'000, 1'000'000)).convertScale(media::host::timescale).value;
    };
    ASSERT_TRUE(test::eventually([&] { return listener.firstLoud(started) > 0; }, 5s));
    const int64_t due = toneDue();
    const int64_t offset = listener.firstLoud(started) - due;
    EXPECT_LT(std::llabs(offset), 150'000'000) << offset / 1'000'000 << " ms between the tone and its pictures";
    EXPECT_LT(listener.loudest(started, due + offset - 200'000'000), 1000);  // the silent second was silent

    // A pause silences at once; a resume plays on.
    std::this_thread::sleep_for(300ms);
    player->pause();
    const int64_t paused = media::host::nowNanos();
    std::this_thread::sleep_for(500ms);
    EXPECT_LT(listener.loudest(paused + 150'000'000, media::host::nowNanos() - 20'000'000), 1000);
    const int64_t resumed = media::host::nowNanos();
    player->play();
    ASSERT_TRUE(test::eventually([&] { return listener.firstLoud(resumed) > 0; }, 3s));
    EXPECT_LT(listener.firstLoud(resumed) - resumed, 250'000'000);

    // Played again from the start: the silent second first, the tone after it.
    std::promise<bool> sought;
    player->seekToTime(media::Time::zero(), [&](bool done) { sought.set_value(done); });
    ASSERT_TRUE(sought.get_future().get());
    const int64_t replayed = media::host::nowNanos();
    std::this_thread::sleep_for(700ms);
    EXPECT_LT(listener.loudest(replayed + 150'000'000, media::host::nowNanos() - 50'000'000), 1000);
    ASSERT_TRUE(test::eventually([&] { return listener.firstLoud(replayed + 700'000'000) > 0; }, 3s));
    const int64_t offsetAgain = listener.firstLoud(replayed + 700'000'000) - toneDue();
    EXPECT_LT(std::llabs(offsetAgain), 150'000'000) << offsetAgain / 1'000'000 << " ms after a replay";
    EXPECT_LT(std::llabs(sound->driftMicros()), 100'000);
}

TEST(PlayerAudioOutput, AMovieWithoutSoundStaysSilent) {
    test::PulseServer server;
    test::TempDir dir;
    const std::string path = dir.path() + "/silent.mp4";
    ASSERT_TRUE(test::makeMovie(path));
    auto item = PlayerItem::create(path);
    auto sound = PlayerAudioOutput::create(item);
    EXPECT_TRUE(test::eventually([&] { return sound->state() == PlayerAudioOutput::State::silent; }, 5s));
}

}  // namespace
}  // namespace velorin::avfoundation
