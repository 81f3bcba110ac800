// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/media/DisplayLink.h"
#include "platform/media/SampleBuffer.h"
#include "platform/media/Time.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>

using namespace velorin::media;

// Checks media times as fractions of a timescale, the host clock, the size check on audio samples
// and the display link's ticking. The display link test runs in real time, so its bounds are
// loose.
TEST(Time, ArithmeticAndComparisonAcrossTimescales) {
    const Time a = Time::make(1, 25);
    const Time b = Time::make(40, 1000);
    EXPECT_EQ(a, b);
    EXPECT_EQ((a + b).seconds(), 0.08);
    EXPECT_LT(Time::make(1, 30), a);
    EXPECT_EQ(Time::make(3725, 1).convertScale(600).value, 3725 * 600);
    EXPECT_FALSE((Time::invalid() + a).isValid());
    EXPECT_FALSE(Time::make(1, 0).isValid());
}

TEST(Time, HostClockIsMonotonicNanoseconds) {
    const Time t1 = host::now();
    const Time t2 = host::now();
    EXPECT_EQ(t1.timescale, 1'000'000'000);
    EXPECT_LE(t1, t2);
}

TEST(SampleBuffer, AudioNeedsEnoughBytesForItsFrames) {
    auto format = FormatDescription::audio(AudioStreamBasicDescription::pcm(48000, 2, false));
    // 480 frames of 4 bytes, 1920 in all; a 481st frame would need 1924 and is refused.
    auto bytes = std::make_shared<const std::vector<uint8_t>>(4 * 480);
    auto sample = SampleBuffer::createAudio(format, bytes, 480, Time::make(0, 48000));
    ASSERT_TRUE(sample);
    EXPECT_EQ(sample->numSamples(), 480);
    EXPECT_DOUBLE_EQ(sample->duration().seconds(), 0.01);
    EXPECT_FALSE(SampleBuffer::createAudio(format, bytes, 481, Time::make(0, 48000)));
}

TEST(DisplayLink, TicksAboutSixtyTimesASecondUntilStopped) {
    std::atomic<int> ticks{0};
    DisplayLink link([&](Time now, Time output) {
        EXPECT_LT(now, output);
        ++ticks;
    });
    link.start();
    std::this_thread::sleep_for(std::chrono::milliseconds(250));
    link.stop();
    const int seen = ticks.load();
    // At 60 a second, 250 ms give about 15 ticks; the range leaves room for a busy machine.
    EXPECT_GE(seen, 5);
    EXPECT_LE(seen, 20);
    // About three more periods, in which a link still running would have ticked.
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(ticks.load(), seen);
}
