// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <chrono>
#include <cmath>
#include <vector>
#include <optional>
#include <regex>
#include <thread>

#include "core/SettingManager.h"
#include "engine/recording/RecordServive.h"
#include "engine/recording/Recorder.h"
#include "engine/recording/RecordingFeed.h"
#include "platform/log/Log.h"
#include "platform/media/Time.h"
#include "support/DiscPicture.h"
#include "support/MediaProbe.h"
#include "support/TimeMarkedMedia.h"

namespace velorin {
namespace {

using namespace std::chrono_literals;

TEST(RecordSize, FollowsTheResolutionSettingExactly) {
    const std::pair<const char*, RecordSize> cases[] = {
        {"720", {1280, 720}}, {"1080", {1920, 1080}}, {"4K", {3840, 2160}},
        {"4k", {1280, 720}},  {"", {1280, 720}},      {"2160", {1280, 720}},
    };
    for (const auto& [text, size] : cases) EXPECT_EQ(recordSizeForResolution(text), size) << text;
}

// The chosen resolution's height, as wide as the frame's shape makes it.
TEST(RecordSize, KeepsTheFramesShapeAtTheChosenHeight) {
    struct Case {
        const char* resolution;
        int frameWidth, frameHeight;
        RecordSize size;
    };
    const Case cases[] = {
        {"720", 1280, 720, {1280, 720}},     {"720", 1280, 960, {960, 720}},   {"1080", 1280, 960, {1440, 1080}},
        {"4K", 1280, 960, {2880, 2160}},     {"1080", 640, 360, {1920, 1080}}, {"720", 720, 1280, {406, 720}},
        {"720", 1366, 768, {1280, 720}},     // even, to the nearest
        {"720", 10, 1000, {180, 720}},       // no narrower than a quarter of the height
        {"720", 10000, 100, {2560, 720}},    // no wider than twice the chosen width
        {"1080", 0, 0, {1920, 1080}},
    };
    for (const auto& c : cases)
        EXPECT_EQ(recordSizeForFrame(recordSizeForResolution(c.resolution), c.frameWidth, c.frameHeight), c.size)
            << c.resolution << " for " << c.frameWidth << "x" << c.frameHeight;
}

struct Container {
    const char* format;
    const char* extension;
    const char* formatName;
};

void PrintTo(const Container& c, std::ostream* out) { *out << c.format; }

class RecordToFile : public testing::TestWithParam<Container> {};

TEST_P(RecordToFile, TwoSecondsOfPictureAndTone) {
    test::TempDir dir;
    log::Capture capture;
    auto service = RecordServive::create();
    service->start({"720", GetParam().format, dir.path()});
    EXPECT_EQ(service->width(), 1280);
    EXPECT_EQ(service->height(), 720);
    {
        test::RecordingFeed feed(service, 1280, 720);
        std::this_thread::sleep_for(2s);
        service->stop();
    }
    const auto files = dir.files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(std::regex_match(files[0], std::regex(std::string("[0-9]{14}\\.") + GetParam().extension))) << files[0];
    const std::string path = dir.path() + "/" + files[0];
    EXPECT_EQ(service->recorder().path(), path);

    const auto video = test::probe(path, "v:0");
    EXPECT_EQ(video.at("codec_name"), "h264");
    EXPECT_EQ(video.at("profile"), "Main");
    EXPECT_EQ(video.at("width"), "1280");
    EXPECT_EQ(video.at("height"), "720");
    EXPECT_EQ(video.at("r_frame_rate"), "25/1");
    // The first picture shows at zero, the encoder's reordering delay undone.
    EXPECT_NEAR(test::number(video, "start_time"), 0.0, 1e-6);
    // A loaded machine drops frames the encoder is not ready for; their slots
    // still count, so the duration holds.
    EXPECT_GE(test::number(video, "nb_read_frames"), 25);
    EXPECT_LE(test::number(video, "nb_read_frames"), 52);
    // The encoder's own record of its settings: 2764.8 kbit/s, a key frame every 25.
    EXPECT_TRUE(test::contains(path, "bitrate=2764 ")) << "average bit rate";
    EXPECT_TRUE(test::contains(path, "keyint=25 "));
    EXPECT_LE(test::number(video, "bit_rate"), 1280 * 720 * 3 * 1.5);
    const auto audio = test::probe(path, "a:0");
    EXPECT_EQ(audio.at("codec_name"), "aac");
    EXPECT_EQ(audio.at("sample_rate"), "44100");
    EXPECT_EQ(audio.at("channels"), "2");
    EXPECT_NEAR(test::number(audio, "duration"), 2.0, 0.2);
    const auto container = test::probe(path, "");
    EXPECT_NE(container.at("format_name").find(GetParam().formatName), std::string::npos);
    EXPECT_NEAR(test::number(container, "duration"), 2.0, 0.2);

    EXPECT_EQ(capture.count("Start record"), 1u);
    EXPECT_EQ(capture.count("Record start writing."), 1u);
    EXPECT_EQ(capture.count("Record start writing successfully."), 1u);
    EXPECT_EQ(capture.count("Record success!"), 1u);
}

INSTANTIATE_TEST_SUITE_P(Containers, RecordToFile,
                         testing::Values(Container{"mp4", "mp4", "mp4"}, Container{"mov", "mov", "mov"}),
                         [](const auto& info) { return std::string(info.param.extension); });

TEST(RecordServive, StartReadsTheSettingsOnce) {
    test::TempDir dir;
    auto& settings = SettingManager::shareSettingManager();
    settings.setRecordResolution("1080");
    settings.setRecordFormat("mov");
    settings.setRecordDir(dir.path());
    auto service = RecordServive::create();
    service->start();
    EXPECT_EQ(service->width(), 1920);
    EXPECT_EQ(service->height(), 1080);
    EXPECT_EQ(service->recorder().recordSize(), (RecordSize{1920, 1080}));
    settings.setRecordResolution("720");  // a later change does not split the recording
    // Scaled up to the recording size. Offer frames until the clock has taken
    // some: a loaded machine may need more than one tick.
    for (int i = 0; i < 100 && service->recorder().frameCount() < 3; ++i) {
        service->push(test::makePicture(1280, 720, 0));
        std::this_thread::sleep_for(40ms);
    }
    service->stop();
    const auto files = dir.files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_TRUE(std::regex_match(files[0], std::regex("[0-9]{14}\\.mov"))) << files[0];
    const auto video = test::probe(dir.path() + "/" + files[0], "v:0");
    EXPECT_EQ(video.at("width"), "1920");
    EXPECT_EQ(video.at("height"), "1080");
}

// A 4:3 camera's frames, then frames of another shape: the file's pictures
// take the first frame's shape at the chosen height, and a frame of another
// shape is fitted into them with black bars; a disc stays round in both.
TEST(RecordServive, TheRecordingKeepsTheFramesShape) {
    struct Case {
        const char* resolution;
        const char* format;
        int width, height;  // the file's pictures
    };
    for (const Case& c : {Case{"720", "mp4", 960, 720}, Case{"1080", "mov", 1440, 1080}}) {
        SCOPED_TRACE(c.format);
        test::TempDir dir;
        auto service = RecordServive::create();
        ASSERT_TRUE(service->start({c.resolution, c.format, dir.path()}));
        const test::Bgr grey = {128, 128, 128}, red = {40, 40, 220};
        const auto offer = [&](const media::PixelBufferRef& frame, int64_t until) {
            for (int i = 0; i < 200 && service->recorder().frameCount() < until; ++i) {
                service->push(frame);
                std::this_thread::sleep_for(20ms);
            }
        };
        offer(test::discPicture(1280, 960, 640, 480, 300, grey, red), 25);
        EXPECT_EQ(service->width(), c.width);
        EXPECT_EQ(service->height(), c.height);
        offer(test::discPicture(1280, 720, 640, 360, 300, grey, red), 50);
        service->stop();
        const std::string path = service->recorder().path();
        const auto video = test::probe(path, "v:0");
        ASSERT_FALSE(video.empty());
        EXPECT_EQ(video.at("width"), std::to_string(c.width));
        EXPECT_EQ(video.at("height"), std::to_string(c.height));
        const double duration = test::number(video, "duration");
        for (const double at : {0.2, duration - 0.2}) {
            const auto picture = test::pictureAt(path, at, c.width, c.height);
            ASSERT_TRUE(picture) << at;
            EXPECT_NEAR(test::patchOf(*picture, red, 40).roundness(), 1.0, 0.02) << "at " << at << " s";
        }
        // The 16:9 frames with bars above and below, no wider than the file.
        const auto last = test::pictureAt(path, duration - 0.2, c.width, c.height);
        ASSERT_TRUE(last);
        const test::Bgr black = {0, 0, 0};
        const auto bars = test::patchOf(*last, black, 20);
        EXPECT_EQ(bars.width(), c.width);
        EXPECT_NEAR(bars.pixels, long(c.width) * (c.height - c.width * 9 / 16), c.width * 4);
        EXPECT_NEAR(test::patchOf(*last, grey, 20).width(), c.width, 2);
    }
}

TEST(RecordServive, CacheKeepsTheNewestElevenAndRepeatsTheLast) {
    auto service = RecordServive::create();
    std::vector<std::weak_ptr<media::PixelBuffer>> pushed;
    for (int i = 0; i < 12; ++i) {
        auto buffer = media::PixelBuffer::create(16, 16, media::PixelFormat::BGRA);
        pushed.push_back(buffer);
        service->push(buffer);
    }
    EXPECT_EQ(service->cacheCount(), 11u);
    EXPECT_TRUE(pushed[0].expired());
    EXPECT_FALSE(pushed[1].expired());
    for (int i = 0; i < 10; ++i) service->onTick();
    EXPECT_EQ(service->cacheCount(), 1u);
    EXPECT_TRUE(pushed[10].expired());
    service->onTick();
    service->onTick();
    EXPECT_EQ(service->cacheCount(), 1u);
    EXPECT_FALSE(pushed[11].expired());
}

// Sends `count` frames at a pace the encoder keeps up with; when each send
// had returned.
std::vector<std::chrono::steady_clock::time_point> sendFrames(Recorder& recorder, int width, int height, int count) {
    std::vector<std::chrono::steady_clock::time_point> sent;
    for (int i = 0; i < count; ++i) {
        recorder.sendBuffer(test::makePicture(width, height, i));
        sent.push_back(std::chrono::steady_clock::now());
        std::this_thread::sleep_for(15ms);
    }
    return sent;
}

TEST(Recorder, OddHeightIsCutToEvenAndStopAloneFinishesTheFile) {
    test::TempDir dir;
    Recorder recorder;
    recorder.startRecord({"720", "mp4", dir.path()});
    const auto first = std::chrono::steady_clock::now();
    const auto sent = sendFrames(recorder, 1280, 721, 10);
    EXPECT_EQ(recorder.frameCount(), 10);
    recorder.stopRecord();  // no media call follows
    const auto video = test::probe(recorder.path(), "v:0");
    ASSERT_FALSE(video.empty());
    EXPECT_EQ(video.at("height"), "720");
    EXPECT_GE(test::number(video, "nb_read_frames"), 5);  // some may meet a busy encoder
    // Each picture takes the slot of 40 ms nearest its coming, or the next
    // free one: ten slots at least, and no more than its coming allows (a
    // busy machine sends them later than the test's pace). The file's zero
    // comes after `first`, each picture before its send returned: picture
    // j's nearest slot is at most the one of that return, and each picture
    // after it at most one slot further on.
    const double duration = test::number(video, "duration");
    int lastSlot = 0;
    for (std::size_t j = 0; j < sent.size(); ++j)
        lastSlot = std::max(lastSlot, int(std::lround(std::chrono::duration<double>(sent[j] - first).count() / 0.04)) +
                                          int(sent.size() - 1 - j));
    EXPECT_GE(duration, 0.4 - 0.005);
    EXPECT_LE(duration, (lastSlot + 1) * 0.04 + 0.005)
        << "sent in " << std::chrono::duration<double>(sent.back() - first).count() << " s";
}

TEST(Recorder, TwoStartsInOneSecondGiveTwoFiles) {
    test::TempDir dir;
    Recorder first, second;
    first.startRecord({"720", "mp4", dir.path()});
    second.startRecord({"720", "mp4", dir.path()});
    sendFrames(first, 1280, 720, 3);
    sendFrames(second, 1280, 720, 5);
    // A third start on the same recorder finishes its file before the next.
    second.startRecord({"720", "../mp4", dir.path()});
    sendFrames(second, 1280, 720, 2);
    first.stopRecord();
    second.stopRecord();
    // Each file took the first free name when it got its first picture.
    const auto files = dir.files();
    ASSERT_EQ(files.size(), 3u);
    EXPECT_NE(std::find(files.begin(), files.end(), std::filesystem::path(first.path()).filename().string()), files.end());
    for (const auto& name : files) {
        EXPECT_TRUE(std::regex_match(name, std::regex("[0-9]{14}(-[0-9]+)?\\.mp4"))) << name;
        EXPECT_FALSE(test::probe(dir.path() + "/" + name, "v:0").empty()) << name;
    }
}

TEST(Recorder, NothingIsRecordedAfterStopOrWithoutStart) {
    test::TempDir dir;
    Recorder recorder;
    recorder.sendBuffer(test::makePicture(1280, 720, 0));
    EXPECT_EQ(recorder.frameCount(), 0);
    recorder.startRecord({"720", "mp4", dir.path()});
    recorder.stopRecord();  // before any frame: no empty file stays
    recorder.sendBuffer(test::makePicture(1280, 720, 0));
    EXPECT_TRUE(dir.files().empty());
}

TEST(RecordServive, PauseCutsTheSpanFromBothStreams) {
    test::TempDir dir;
    auto service = RecordServive::create();
    service->start({"720", "mp4", dir.path()});
    {
        test::RecordingFeed feed(service, 1280, 720);
        std::this_thread::sleep_for(1s);
        feed.setPaused(true);
        service->recorder().changeRecordState(true);
        std::this_thread::sleep_for(1s);
        service->recorder().changeRecordState(false);
        feed.setPaused(false);
        std::this_thread::sleep_for(1s);
        service->stop();
    }
    const std::string path = service->recorder().path();
    const auto video = test::probe(path, "v:0");
    const auto audio = test::probe(path, "a:0");
    // Three seconds of wall time less the one-second pause; a loaded machine
    // loses a few frames at the edges, the pause alone would show as a full second.
    EXPECT_NEAR(test::number(video, "duration"), 2.0, 0.5);
    EXPECT_NEAR(test::number(audio, "duration"), 2.0, 0.5);
    EXPECT_GE(test::number(video, "nb_read_frames"), 25);
}

TEST(Recorder, APauseBeforeTheFirstSoundCutsNothingFromTheSound) {
    test::TempDir dir;
    Recorder recorder;
    ASSERT_TRUE(recorder.startRecord({"720", "mp4", dir.path()}));
    sendFrames(recorder, 1280, 720, 5);  // the file is being written, no sound yet
    // Sound of 20 ms a buffer, stamped with the host time it is heard, in real time.
    const media::Time origin = media::host::now();
    const auto hear = [&](int i) {
        std::this_thread::sleep_until(std::chrono::steady_clock::time_point(
            std::chrono::nanoseconds((origin + media::Time::make(int64_t(i + 1) * 882, 44100)).convertScale(
                media::host::timescale).value)));
        recorder.sendMicrophonePixelBuffer(
            test::makeTone(i * 882, 882, origin + media::Time::make(int64_t(i) * 882, 44100)));
    };
    recorder.changeRecordState(true);
    for (int i = 0; i < 25; ++i) hear(i);  // half a second of sound while paused
    recorder.changeRecordState(false);
    for (int i = 25; i < 75; ++i) {  // then one second recorded
        hear(i);
        if (i % 2) recorder.sendBuffer(test::makePicture(1280, 720, i));
    }
    recorder.stopRecord();
    const auto audio = test::probe(recorder.path(), "a:0");
    ASSERT_FALSE(audio.empty());
    // The second after the resume, no more (the paused half second is cut)
    // and no less (the pause before it has nothing of the sound to cut).
    EXPECT_NEAR(test::number(audio, "duration"), 1.0, 0.15);
}

// Without a microphone the sound track is silence, from the first picture
// to the last: packets that play, not an empty track that claims a length.
TEST(Recorder, WithoutAMicrophoneTheSoundIsSilenceAsLongAsThePictures) {
    test::TempDir dir;
    Recorder recorder;
    ASSERT_TRUE(recorder.startRecord({"720", "mp4", dir.path()}));
    recorder.recordSilence();
    sendFrames(recorder, 1280, 720, 40);
    recorder.stopRecord();
    const auto video = test::probe(recorder.path(), "v:0");
    const auto audio = test::probe(recorder.path(), "a:0");
    ASSERT_FALSE(audio.empty());
    EXPECT_GT(test::number(audio, "nb_read_frames"), 10);
    EXPECT_NEAR(test::number(audio, "duration"), test::number(video, "duration"), 0.1);
    const auto sound = test::decodedSound(recorder.path());
    ASSERT_FALSE(sound.samples.empty());
    EXPECT_LT(*std::max_element(sound.samples.begin(), sound.samples.end(),
                                [](float a, float b) { return std::fabs(a) < std::fabs(b); }),
              0.001f);
    EXPECT_EQ(test::decodeErrors(recorder.path()), "");
}

// A recording whose file is made later: nothing on disk until then, and then
// a file that holds the pictures from the start on, at their times.
TEST(Recorder, AFileMadeLaterHoldsWhatCameBeforeIt) {
    test::TempDir dir;
    Recorder recorder;
    ASSERT_TRUE(recorder.startRecord({"720", "mov", dir.path()}, nullptr, true));
    EXPECT_TRUE(recorder.isRecording());
    // Pictures of a 25 a second grid, each sent at its time.
    const int64_t zero = media::host::nowNanos();
    const auto send = [&](int from, int to) {
        for (int i = from; i < to; ++i) {
            const int64_t at = zero + i * 40'000'000LL;
            std::this_thread::sleep_for(std::chrono::nanoseconds(std::max<int64_t>(0, at - media::host::nowNanos())));
            auto picture = test::makePicture(1280, 720, i);
            picture->setCaptureTime(at);
            recorder.sendBuffer(picture);
        }
    };
    send(0, 20);
    EXPECT_TRUE(dir.files().empty());
    ASSERT_TRUE(recorder.makeFile());
    send(20, 30);
    recorder.stopRecord();
    ASSERT_EQ(dir.files().size(), 1u);
    const auto video = test::probe(recorder.path(), "v:0");
    ASSERT_FALSE(video.empty());
    EXPECT_GE(test::number(video, "nb_read_frames"), 25);  // a busy encoder may drop a few
    EXPECT_NEAR(test::number(video, "duration"), 1.2, 0.001);
    EXPECT_NEAR(test::number(video, "start_time"), 0.0, 1e-6);
    EXPECT_EQ(test::decodeErrors(recorder.path()), "");
}

// A file that cannot be made ends its recording as a failed write does, and
// says so; nothing is left on disk.
TEST(Recorder, AFileThatCannotBeMadeEndsTheRecordingAndSaysSo) {
    test::TempDir dir;
    const std::string folder = dir.path() + "/gone";
    std::filesystem::create_directory(folder);
    Recorder recorder;
    std::optional<Recorder::Failure> told;
    recorder.setFailureHandler([&](const Recorder::Failure& failure) { told = failure; });
    ASSERT_TRUE(recorder.startRecord({"720", "mp4", folder}, nullptr, true));
    sendFrames(recorder, 1280, 720, 5);
    std::filesystem::remove(folder);
    EXPECT_FALSE(recorder.makeFile());
    ASSERT_TRUE(told);
    EXPECT_TRUE(told->notMade);
    EXPECT_FALSE(told->reason.empty());
    EXPECT_EQ(told->folder, folder);
    EXPECT_FALSE(recorder.isRecording());
    sendFrames(recorder, 1280, 720, 2);
    recorder.stopRecord();
    EXPECT_TRUE(dir.files().empty());
}

TEST(RecordServive, AStartThatCannotOpenItsFileFailsAndRunsNothing) {
    auto service = RecordServive::create();
    EXPECT_FALSE(service->start({"720", "mp4", "/proc/velorin-no-such-folder"}));
    EXPECT_FALSE(service->running());
    EXPECT_FALSE(service->clock().running());
    EXPECT_FALSE(service->recorder().isRecording());
    service->recorder().sendBuffer(test::makePicture(1280, 720, 0));
    EXPECT_EQ(service->recorder().frameCount(), 0);
    // The same service starts fine once the folder is there.
    test::TempDir dir;
    EXPECT_TRUE(service->start({"720", "mp4", dir.path()}));
    EXPECT_TRUE(service->recorder().isRecording());
    service->stop();
}

}  // namespace
}  // namespace velorin
