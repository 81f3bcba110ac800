// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/avfoundation/AssetWriter.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <libyuv/convert.h>
#include <thread>

#include "platform/log/Log.h"
#include "support/Eventually.h"
#include "support/MediaProbe.h"

namespace velorin::avfoundation {
namespace {

TEST(AssetWriter, NeverReplacesAnExistingFile) {
    test::TempDir dir;
    const std::string path = dir.path() + "/taken.mp4";
    std::ofstream(path) << "precious";
    auto writer = AssetWriter::create(path, FileType::mpeg4);
    ASSERT_NE(writer, nullptr);
    EXPECT_EQ(writer->path(), dir.path() + "/taken-1.mp4");
    std::ifstream in(path);
    std::string text;
    in >> text;
    EXPECT_EQ(text, "precious");
}

TEST(AssetWriter, AWriterThatNeverStartedLeavesNoFile) {
    test::TempDir dir;
    const std::string path = dir.path() + "/empty.mov";
    auto writer = AssetWriter::create(path, FileType::quickTimeMovie);
    ASSERT_NE(writer, nullptr);
    EXPECT_FALSE(writer->finishWriting());
    EXPECT_EQ(writer->status(), WriterStatus::failed);
    EXPECT_FALSE(writer->hasFile());
    EXPECT_TRUE(dir.files().empty());
}

TEST(AssetWriter, RejectsUnusableSettingsAndSound) {
    test::TempDir dir;
    auto writer = AssetWriter::create(dir.path() + "/x.mp4", FileType::mpeg4);
    ASSERT_NE(writer, nullptr);
    EXPECT_FALSE(writer->addVideoInput({641, 360, 1000, 25, 25}));  // odd width for 4:2:0
    EXPECT_FALSE(writer->addAudioInput({44100, 0, 128000}));
    ASSERT_TRUE(writer->addVideoInput({640, 360, 640 * 360 * 3, 25, 25}));
    ASSERT_TRUE(writer->addAudioInput({}));
    ASSERT_TRUE(writer->startWriting());
    // Claims more frames than the block holds.
    auto format = media::FormatDescription::audio(media::AudioStreamBasicDescription::pcm(44100, 2, false));
    auto shortData = std::make_shared<const std::vector<uint8_t>>(16);
    auto lying = media::SampleBuffer::createWithData(format, shortData, {}, 1000);
    EXPECT_FALSE(writer->appendAudio(lying, media::Time::make(0, 44100)));
    EXPECT_FALSE(writer->appendAudio(nullptr, media::Time::make(0, 44100)));
}

// Appends pictures `from` to `from + count` (a 25 fps time line) filled in
// place, as fast as the writer takes them, each with 1/25 s of tone when
// `withSound`.
void appendClip(AssetWriter& writer, int from, int count, bool withSound) {
    for (int i = from; i < from + count;) {
        auto frame = writer.makeVideoFrame();
        if (!frame) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        auto picture = test::makePicture(320, 240, i);
        libyuv::ARGBToI420(picture->baseAddress(), static_cast<int>(picture->bytesPerRow()), frame->data(0),
                           frame->stride(0), frame->data(1), frame->stride(1), frame->data(2), frame->stride(2), 320,
                           240);
        ASSERT_TRUE(writer.appendVideoFrame(std::move(frame), media::Time::make(i, 25)));
        if (withSound)
            ASSERT_TRUE(writer.appendAudio(test::makeTone(i * 1764, 1764, media::Time::make(i * 1764, 44100)),
                                           media::Time::make(i * 1764, 44100)));
        ++i;
    }
}

struct Clip {
    FileType type;
    const char* extension;
    bool withSound;
};

void PrintTo(const Clip& c, std::ostream* out) { *out << c.extension << (c.withSound ? " with sound" : " silent"); }

class WrittenClip : public testing::TestWithParam<Clip> {};

// Two seconds queued faster than real time: a movie that plays, whose header
// holds its real durations, the sound's encoder delay marked so the sound
// starts at zero with the picture, and nothing for the muxer to complain of.
TEST_P(WrittenClip, PlaysWithItsDurationsInTheHeader) {
    test::TempDir dir;
    const std::string path = dir.path() + "/clip." + GetParam().extension;
    log::Capture log;
    auto writer = AssetWriter::create(path, GetParam().type);
    ASSERT_NE(writer, nullptr);
    ASSERT_TRUE(writer->addVideoInput({320, 240, 320 * 240 * 3, 25, 25}));
    ASSERT_TRUE(writer->addAudioInput({}));
    ASSERT_TRUE(writer->startWriting());
    appendClip(*writer, 0, 50, GetParam().withSound);
    ASSERT_TRUE(writer->finishWriting());
    EXPECT_EQ(writer->status(), WriterStatus::completed);
    EXPECT_TRUE(writer->finishWriting());  // once only; the same answer again
    EXPECT_EQ(writer->path(), path);

    const auto video = test::probe(path, "v:0");
    EXPECT_EQ(video.at("codec_name"), "h264");
    EXPECT_EQ(video.at("profile"), "Main");
    EXPECT_EQ(video.at("width"), "320");
    EXPECT_EQ(video.at("height"), "240");
    EXPECT_EQ(video.at("nb_read_frames"), "50");
    EXPECT_EQ(video.at("color_space"), "smpte170m");
    EXPECT_EQ(video.at("color_range"), "tv");
    EXPECT_EQ(test::number(video, "start_time"), 0.0);
    EXPECT_EQ(test::decodeErrors(path), "");
    const auto header = test::headerDurations(path);
    EXPECT_NEAR(header.movieMilliseconds, 2000, 1);
    ASSERT_EQ(header.tracks.size(), 2u);
    EXPECT_NEAR(header.tracks[0].milliseconds, 2000, 1);
    EXPECT_NEAR(header.tracks[0].media / header.tracks[0].timescale, 2.0, 0.001);
    const auto audio = test::probe(path, "a:0");
    EXPECT_EQ(audio.at("codec_name"), "aac");
    EXPECT_EQ(audio.at("sample_rate"), "44100");
    EXPECT_EQ(audio.at("channels"), "2");
    if (GetParam().withSound) {
        EXPECT_EQ(test::number(audio, "start_time"), 0.0);
        EXPECT_NEAR(header.tracks[1].milliseconds, 2000, 25);
        // The media holds the encoder's delay besides the sound.
        EXPECT_GT(header.tracks[1].media / header.tracks[1].timescale, header.tracks[1].milliseconds / 1000);
    } else {
        EXPECT_EQ(header.tracks[1].media, 0);
    }
    EXPECT_EQ(log.countContaining("FFmpeg"), 0u);
}

INSTANTIATE_TEST_SUITE_P(Containers, WrittenClip,
                         testing::Values(Clip{FileType::mpeg4, "mp4", true}, Clip{FileType::quickTimeMovie, "mov", true},
                                         Clip{FileType::mpeg4, "mp4", false},
                                         Clip{FileType::quickTimeMovie, "mov", false}),
                         [](const auto& info) {
                             return std::string(info.param.extension) + (info.param.withSound ? "WithSound" : "Silent");
                         });

// The file is named only once a fragment with a picture is on disk, however
// the sound goes: until then nothing is there to list; from then on it plays.
TEST(AssetWriter, AFileIsNamedOnceItsFirstPictureIsOnDisk) {
    test::TempDir dir;
    const std::string path = dir.path() + "/clip.mov";
    auto writer = AssetWriter::create(path, FileType::quickTimeMovie);
    ASSERT_NE(writer, nullptr);
    ASSERT_TRUE(writer->addVideoInput({320, 240, 320 * 240 * 3, 25, 25}));
    ASSERT_TRUE(writer->addAudioInput({}));
    ASSERT_TRUE(writer->startWriting());
    appendClip(*writer, 0, 3, false);
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    EXPECT_TRUE(dir.files().empty());
    EXPECT_FALSE(writer->hasFile());
    // No sound comes: the picture does not wait for it.
    appendClip(*writer, 3, 12, false);
    ASSERT_TRUE(test::eventually([&] { return !dir.files().empty(); }, std::chrono::seconds(5)));
    EXPECT_TRUE(writer->hasFile());
    EXPECT_EQ(writer->path(), path);
    // What a process that died now would leave plays.
    const std::string copy = dir.path() + "/copy.mov";
    std::filesystem::copy_file(path, copy);
    EXPECT_FALSE(test::probe(copy, "v:0").empty());
    EXPECT_EQ(test::decodeErrors(copy), "");
    ASSERT_TRUE(writer->finishWriting());
}

// Pictures with gaps between them (slots a recording had nothing for), the
// sound going on meanwhile and ending fragments of its own, paced as a
// recording comes: each picture is in the file at its own time, whichever
// track ended the fragment before it.
TEST(AssetWriter, EachPictureKeepsItsTimeAcrossGapsAndFragments) {
    for (const auto& [type, extension] : {std::pair{FileType::mpeg4, "mp4"}, std::pair{FileType::quickTimeMovie, "mov"}}) {
        SCOPED_TRACE(extension);
        test::TempDir dir;
        const std::string path = dir.path() + "/gaps." + extension;
        auto writer = AssetWriter::create(path, type);
        ASSERT_NE(writer, nullptr);
        ASSERT_TRUE(writer->addVideoInput({320, 240, 320 * 240 * 3, 25, 25}));
        ASSERT_TRUE(writer->addAudioInput({}));
        ASSERT_TRUE(writer->startWriting());
        // Slots (1/25 s) with a picture: gaps after the first, of one slot,
        // of five.
        std::vector<int> slots = {0};
        for (int i = 4; i < 40; ++i)
            if (i != 11 && (i < 20 || i > 24)) slots.push_back(i);
        auto next = slots.begin();
        for (int i = 0; i < 42; ++i) {
            ASSERT_TRUE(writer->appendAudio(test::makeTone(i * 1764, 1764, media::Time::make(i * 1764, 44100)),
                                            media::Time::make(i * 1764, 44100)));
            if (next != slots.end() && *next == i) {
                std::unique_ptr<VideoFrame> frame;
                while (!(frame = writer->makeVideoFrame())) std::this_thread::sleep_for(std::chrono::milliseconds(2));
                auto picture = test::makePicture(320, 240, i);
                libyuv::ARGBToI420(picture->baseAddress(), static_cast<int>(picture->bytesPerRow()), frame->data(0),
                                   frame->stride(0), frame->data(1), frame->stride(1), frame->data(2), frame->stride(2),
                                   320, 240);
                ASSERT_TRUE(writer->appendVideoFrame(std::move(frame), media::Time::make(i, 25)));
                ++next;
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(20));
        }
        ASSERT_TRUE(writer->finishWriting());
        std::vector<int> written;
        FILE* pipe = popen(("ffprobe -v error -select_streams v:0 -show_entries packet=pts_time -of csv=p=0 '" + path +
                            "' 2>/dev/null")
                               .c_str(),
                           "r");
        ASSERT_NE(pipe, nullptr);
        char line[64];
        while (fgets(line, sizeof line, pipe)) written.push_back(int(std::lround(std::atof(line) * 25)));
        pclose(pipe);
        EXPECT_EQ(written, slots);
    }
}

}  // namespace
}  // namespace velorin::avfoundation
