// SPDX-License-Identifier: GPL-3.0-or-later
// Whole recordings through the record buttons: composed frames from a running
// layer, the microphone of a private sound server (a 440 Hz tone), checked
// with ffprobe.

#include <gtest/gtest.h>

#include <cstdio>
#include <filesystem>

#include "core/AudioDataExchangeCenter.h"
#include "core/SettingManager.h"
#include "home/ControlHarness.h"
#include "home/LiveMicrophone.h"
#include "home/SnapshotRecordController.h"
#include "support/MediaProbe.h"
#include "support/PulseServer.h"

namespace velorin {
namespace {

using namespace std::chrono_literals;

// One row of the table below: format and resolution go into SettingManager as texts, while
// extension, width and height are what the finished file must show. The text "1080" stands for
// 1920 by 1080.
struct RecordingCase {
    const char* format;
    const char* resolution;
    const char* extension;
    int width;
    int height;
    bool pauseInTheMiddle;
};

// GoogleTest finds this through the namespace of RecordingCase, so it has to stay beside the type;
// without it a failing case is printed as raw bytes.
void PrintTo(const RecordingCase& c, std::ostream* out) { *out << c.format; }

class RecordingThroughControl : public ::testing::TestWithParam<RecordingCase> {};

TEST_P(RecordingThroughControl, MovieHasTheSettingsSizeSoundAndOnlyThePlayedSpan) {
    const auto& c = GetParam();
    // The server is declared before the microphone, so it is up first and, as locals go in reverse
    // order, is taken down after it.
    test::PulseServer pulse;
    ASSERT_TRUE(pulse.ready());
    test::LiveMicrophone microphone;
    ASSERT_TRUE(microphone.ready());
    test::TempDir dir;
    auto& settings = SettingManager::shareSettingManager();
    settings.setRecordDir(dir.path() + "/Videos");
    settings.setRecordResolution(c.resolution);
    settings.setRecordFormat(c.format);

    auto layer = Layer::create();
    auto background = std::make_shared<SceneElement>();
    background->setType(ElementType::background);
    background->setZDeep(0);
    background->setBuffer(test::makePicture(1280, 720, 3));
    layer->putElement(background);
    auto control = SnapshotRecordController::create({layer, nullptr, {}});
    auto route = std::make_shared<test::FrameRoute>();
    route->control = control;
    layer->setDelegate(route);
    // The microphone's link events reach the feed as they reach the controller.
    auto& audio = AudioDataExchangeCenter::shareAudioDataExchangeCenter();
    audio.setDelegate(control->microphone());

    using Clock = std::chrono::steady_clock;
    // Taken before the press, so the wait for the start counts as played; the half-second
    // tolerance below has to absorb it.
    const auto started = Clock::now();
    ASSERT_TRUE(test::startRecording(*control));
    ASSERT_EQ(audio.observerCount(), 1u);
    Clock::duration paused{};
    if (c.pauseInTheMiddle) {
        dispatch::RunLoop::runFor(1s);
        // Taken before the pause is pressed and closed only once recordPlay() is true again, so
        // the span covers the resume as well. With 1 s, 1.5 s paused and 1 s, about 3.5 s pass and
        // about 2 s count as played.
        const auto pausedAt = Clock::now();
        control->toggleRecordPause("immediately");
        dispatch::RunLoop::runFor(1500ms);
        control->toggleRecordPause("immediately");
        ASSERT_TRUE(test::runMainUntil([&] { return control->recordPlay(); }));
        paused = Clock::now() - pausedAt;
        dispatch::RunLoop::runFor(1s);
    } else {
        dispatch::RunLoop::runFor(2s);
    }
    const std::string path = control->recordService().recorder().path();
    // Worked out before the stop, so the wait for the file to be saved is not counted as played.
    const double played = std::chrono::duration<double>(Clock::now() - started - paused).count();
    ASSERT_TRUE(test::stopRecording(*control));  // the file is saved off the main thread: waited for
    EXPECT_EQ(layer->referenceCount(), 0);
    EXPECT_EQ(audio.observerCount(), 0u);  // the microphone went with the recording
    // The exchange center is shared by the whole process and outlives this test's control, so its
    // delegate is taken away here.
    audio.setDelegate({});

    EXPECT_EQ(std::filesystem::path(path).extension(), c.extension);
    const auto video = test::probe(path, "v:0");
    ASSERT_FALSE(video.empty()) << path;
    EXPECT_EQ(video.at("codec_name"), "h264");
    EXPECT_EQ(video.at("profile"), "Main");
    EXPECT_EQ(video.at("width"), std::to_string(c.width));
    EXPECT_EQ(video.at("height"), std::to_string(c.height));
    EXPECT_EQ(video.at("r_frame_rate"), "25/1");
    // The tolerance is smaller than the 1.5 s pause: a stream that kept the pause would last about
    // 3.5 s against 2 s and fail.
    EXPECT_NEAR(test::number(video, "duration"), played, 0.5);
    const auto sound = test::probe(path, "a:0");
    ASSERT_FALSE(sound.empty());
    EXPECT_EQ(sound.at("codec_name"), "aac");
    EXPECT_NEAR(test::number(sound, "duration"), played, 0.5);
    std::printf("[ measure ] %s: %.2f s played, the picture %.2f s, the sound %.2f s\n", c.format, played,
                test::number(video, "duration"), test::number(sound, "duration"));
    // The paused 1.5 s are in neither stream, and the running time skipped them.
    EXPECT_GE(control->recordInterval(), 1);
    // About 2 s are played in both cases, and a count of whole seconds may land one to either
    // side.
    EXPECT_LE(control->recordInterval(), 3);
}

// The format becomes the end of the test's name, so each row needs a different one, made of
// letters and digits.
INSTANTIATE_TEST_SUITE_P(Formats, RecordingThroughControl,
                         ::testing::Values(RecordingCase{"mp4", "1080", ".mp4", 1920, 1080, false},
                                           RecordingCase{"mov", "720", ".mov", 1280, 720, true}),
                         [](const auto& info) { return std::string(info.param.format); });

}  // namespace
}  // namespace velorin
