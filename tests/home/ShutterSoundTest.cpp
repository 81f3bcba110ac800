// SPDX-License-Identifier: GPL-3.0-or-later
#include "home/ShutterSound.h"

#include <gtest/gtest.h>
#include <pulse/simple.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <thread>

#include "core/SettingManager.h"
#include "home/ControlHarness.h"
#include "platform/bundle/Bundle.h"
#include "support/MediaProbe.h"
#include "support/PulseServer.h"

namespace velorin {
namespace {

using namespace std::chrono_literals;
using avfoundation::AudioPlayer;

// The loudest sample the private server's test sink plays while it listens.
class SinkListener {
public:
    // Records from the monitor of the test sink, which carries whatever is played into it. The
    // null server name means the default server, so the private one must be running before a
    // listener is made. The thread starts only if the stream opened; otherwise ready() is false.
    SinkListener() {
        pa_sample_spec sampleSpec{PA_SAMPLE_S16LE, 44100, 1};
        pa_buffer_attr attr{};
        attr.maxlength = uint32_t(-1);
        // 441 samples of 2 bytes are 882 bytes. Small deliveries also keep stop() quick, since a
        // read blocks until its block is full.
        attr.fragsize = sizeof(int16_t) * 441;  // 10 ms a delivery
        stream_ = pa_simple_new(nullptr, "velorin-test", PA_STREAM_RECORD, "testsink.monitor", "listen", &sampleSpec,
                                nullptr, &attr, nullptr);
        if (stream_) thread_ = std::thread([this] { listen(); });
    }
    // A std::thread destroyed while still joinable ends the program, so a test that leaves early
    // has to stop here too.
    ~SinkListener() { stop(); }
    bool ready() const { return stream_ != nullptr; }
    // The order is fixed: raise the flag, join, then free, because the thread may still be reading
    // from the stream. A second call finds nothing to join or free and returns the same peak.
    int stop() {
        stop_ = true;
        if (thread_.joinable()) thread_.join();
        if (stream_) pa_simple_free(stream_);
        stream_ = nullptr;
        return peak_;
    }

private:
    // Runs on the listening thread until the flag is raised or a read fails. Samples are widened
    // to int before abs, since -32768 has no positive counterpart in 16 bits.
    void listen() {
        int16_t block[441];
        while (!stop_ && pa_simple_read(stream_, block, sizeof block, nullptr) == 0)
            for (int16_t v : block) peak_ = std::max(peak_.load(), std::abs(int(v)));
    }
    pa_simple* stream_ = nullptr;
    std::thread thread_;
    // Atomic, as is the peak, because the test's thread and the listening thread both use them.
    std::atomic<bool> stop_{false};
    std::atomic<int> peak_{0};
};

TEST(ShutterSound, TheBundledShutterIsAShortSound) {
    const auto path = bundle::pathForResource("shutter", "wav");
    ASSERT_TRUE(path);
    std::string error;
    auto player = AudioPlayer::create(*path, &error);
    ASSERT_TRUE(player) << error;
    EXPECT_EQ(player->sampleRate(), 44100);
    EXPECT_EQ(player->channels(), 1);
    EXPECT_GT(player->duration(), 0.05);
    EXPECT_LT(player->duration(), 0.5);
    const auto stream = test::probe(*path, "a:0");
    ASSERT_FALSE(stream.empty());
    EXPECT_EQ(stream.at("codec_name"), "pcm_s16le");
}

// Builds the bytes of a wave file. The length written in the data header and the number of bytes
// that follow are separate arguments, so a file can claim 1u << 30 bytes and hold 64.
std::string wave(uint16_t format, uint16_t channels, uint32_t rate, uint16_t bits, uint32_t dataLength,
                 std::size_t dataBytes, bool dataFirst = false, const std::string& between = {}) {
    // The lowest n bytes of a number, lowest first: le(16, 4) gives 16, 0, 0, 0.
    auto le = [](uint32_t v, int n) {
        std::string s;
        for (int i = 0; i < n; ++i) s.push_back(char(v >> (8 * i)));
        return s;
    };
    // The two derived fields are bytes per second and bytes per frame: 88200 and 2 for 16-bit mono
    // at 44100 Hz.
    const std::string fmt = "fmt " + le(16, 4) + le(format, 2) + le(channels, 2) + le(rate, 4) +
                            le(rate * channels * bits / 8, 4) + le(channels * bits / 8, 2) + le(bits, 2);
    const std::string data = "data" + le(dataLength, 4) + std::string(dataBytes, '\x10');
    const std::string body = dataFirst ? data + fmt : fmt + between + data;
    // The size counts "WAVE" and the real body: with 64 sample bytes that is 4 + 24 + 72 = 100.
    return "RIFF" + le(uint32_t(4 + body.size()), 4) + "WAVE" + body;
}

TEST(AudioPlayer, RefusesFilesItCannotPlay) {
    test::TempDir dir;
    const std::pair<const char*, std::string> cases[] = {
        {"not a wave file", std::string("OggS") + std::string(60, '\0')},
        {"samples run past the end", wave(1, 1, 44100, 16, 1u << 30, 64)},
        {"24-bit samples", wave(1, 1, 44100, 24, 60, 60)},
        {"floating-point samples", wave(3, 1, 44100, 32, 64, 64)},
        {"no channels", wave(1, 0, 44100, 16, 64, 64)},
        {"a rate of 1 Hz", wave(1, 1, 1, 16, 64, 64)},
        {"samples before the format", wave(1, 1, 44100, 16, 64, 64, true)},
        {"no samples", wave(1, 1, 44100, 16, 0, 0)},
        {"empty file", ""},
    };
    for (const auto& [what, bytes] : cases) {
        const std::string path = dir.path() + "/sound.wav";
        // The temporary stream closes at the end of this statement, so the file is complete before
        // the player opens it.
        std::ofstream(path, std::ios::binary) << bytes;
        // New for each case, so a message from the case before cannot pass for this one.
        std::string error;
        EXPECT_FALSE(AudioPlayer::create(path, &error)) << what;
        EXPECT_FALSE(error.empty()) << what;
    }
    std::string error;
    EXPECT_FALSE(AudioPlayer::create(dir.path() + "/missing.wav", &error));
    EXPECT_FALSE(error.empty());
    // A well-formed one for contrast: 16-bit stereo with an odd chunk before the samples.
    const std::string path = dir.path() + "/good.wav";
    // The chunk holds 3 bytes and one of padding, since RIFF chunks start at even offsets. A
    // reader that skipped only 3 would miss the samples.
    const std::string oddChunk = std::string("LIST") + std::string("\x03\0\0\0", 4) + "abc" + std::string(1, '\0');
    std::ofstream(path, std::ios::binary) << wave(1, 2, 48000, 16, 4800 * 4, 4800 * 4, false, oddChunk);
    auto player = AudioPlayer::create(path, &error);
    ASSERT_TRUE(player) << error;
    // 4800 frames of 4 bytes at 48000 Hz last 0.1 s.
    EXPECT_DOUBLE_EQ(player->duration(), 0.1);
}

class ShutterThroughTheSink : public ::testing::TestWithParam<const char*> {};

TEST_P(ShutterThroughTheSink, PlaysOnlyWhenTheSettingIsOpen) {
    const bool open = std::string(GetParam()) == "open";
    test::PulseServer pulse;
    ASSERT_TRUE(pulse.ready());
    test::TempDir dir;
    auto& settings = SettingManager::shareSettingManager();
    settings.setSnapshotDir(dir.path());
    settings.setSnapshotDelay("immediately");
    settings.setSnapshotFormat("png");
    settings.setSnapshotSound(GetParam());

    auto layer = Layer::create();
    auto background = std::make_shared<SceneElement>();
    background->setType(ElementType::background);
    background->setZDeep(0);
    background->setBuffer(test::solid(320, 180, 0, 0, 255));
    layer->putElement(background);
    auto control = SnapshotRecordController::create({layer, nullptr, {}});
    auto published = std::make_shared<test::Published>();
    control->setDelegate(published);
    auto route = std::make_shared<test::FrameRoute>();
    route->control = control;
    layer->setDelegate(route);

    SinkListener listener;
    ASSERT_TRUE(listener.ready());
    // The listener is already running before the press, so the start of the sound is not missed.
    std::this_thread::sleep_for(200ms);
    ASSERT_TRUE(control->snapshotButton());
    ASSERT_TRUE(test::runMainUntil([&] { return !published->snapshots.empty() && !control->delaying(); }));
    EXPECT_TRUE(published->snapshots.front().has_value());
    // The shutter lasts less than 0.5 s, so this leaves time for all of it and some delay. The
    // closed case waits just as long for silence.
    std::this_thread::sleep_for(800ms);
    const int peak = listener.stop();
    // The scale ends at 32767, so 2000 is a modest but clear sound. When closed the peak must be
    // exactly 0, as nothing else plays into the private sink.
    if (open) EXPECT_GT(peak, 2000);
    else EXPECT_EQ(peak, 0);
}

INSTANTIATE_TEST_SUITE_P(Settings, ShutterThroughTheSink, ::testing::Values("open", "close"));

}  // namespace
}  // namespace velorin
