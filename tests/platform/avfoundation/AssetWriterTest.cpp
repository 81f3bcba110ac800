// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/avfoundation/AssetWriter.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <libyuv/convert.h>
#include <thread>

#include "support/MediaProbe.h"

namespace velorin::avfoundation {
namespace {

TEST(AssetWriter, NeverReplacesAnExistingFile) {
    test::TempDir dir;
    const std::string path = dir.path() + "/taken.mp4";
    std::ofstream(path) << "precious";
    bool taken = false;
    std::string error;
    EXPECT_EQ(AssetWriter::create(path, FileType::mpeg4, &error, &taken), nullptr);
    EXPECT_TRUE(taken);
    EXPECT_FALSE(error.empty());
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
    EXPECT_TRUE(std::filesystem::exists(path));
    EXPECT_FALSE(writer->finishWriting());
    EXPECT_EQ(writer->status(), WriterStatus::failed);
    EXPECT_FALSE(std::filesystem::exists(path));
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

// Frames filled in place and queued faster than real time, with sound.
TEST(AssetWriter, WritesPlayableH264AndAac) {
    test::TempDir dir;
    const std::string path = dir.path() + "/clip.mp4";
    auto writer = AssetWriter::create(path, FileType::mpeg4);
    ASSERT_NE(writer, nullptr);
    ASSERT_TRUE(writer->addVideoInput({320, 240, 320 * 240 * 3, 25, 25}));
    ASSERT_TRUE(writer->addAudioInput({}));
    ASSERT_TRUE(writer->startWriting());
    int written = 0;
    for (int i = 0; written < 25; ++i) {
        auto frame = writer->makeVideoFrame();
        if (!frame) {
            std::this_thread::sleep_for(std::chrono::milliseconds(2));
            continue;
        }
        auto picture = test::makePicture(320, 240, i);
        libyuv::ARGBToI420(picture->baseAddress(), static_cast<int>(picture->bytesPerRow()), frame->data(0),
                           frame->stride(0), frame->data(1), frame->stride(1), frame->data(2), frame->stride(2), 320,
                           240);
        ASSERT_TRUE(writer->appendVideoFrame(std::move(frame), media::Time::make(written, 25)));
        ASSERT_TRUE(writer->appendAudio(test::makeTone(written * 1764, 1764, media::Time::make(written * 1764, 44100)),
                                        media::Time::make(written * 1764, 44100)));
        ++written;
    }
    ASSERT_TRUE(writer->finishWriting());
    EXPECT_EQ(writer->status(), WriterStatus::completed);
    EXPECT_TRUE(writer->finishWriting());  // once only; the same answer again

    const auto video = test::probe(path, "v:0");
    EXPECT_EQ(video.at("codec_name"), "h264");
    EXPECT_EQ(video.at("profile"), "Main");
    EXPECT_EQ(video.at("width"), "320");
    EXPECT_EQ(video.at("height"), "240");
    EXPECT_EQ(video.at("nb_read_frames"), "25");
    EXPECT_EQ(video.at("color_space"), "smpte170m");
    EXPECT_EQ(video.at("color_range"), "tv");
    const auto audio = test::probe(path, "a:0");
    EXPECT_EQ(audio.at("codec_name"), "aac");
    EXPECT_EQ(audio.at("sample_rate"), "44100");
    EXPECT_EQ(audio.at("channels"), "2");
    EXPECT_NEAR(test::number(test::probe(path, ""), "duration"), 1.0, 0.1);
}

}  // namespace
}  // namespace velorin::avfoundation
