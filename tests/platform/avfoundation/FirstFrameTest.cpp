// SPDX-License-Identifier: GPL-3.0-or-later
// First pictures of movies, turned upright by the display matrix as FFmpeg's
// own player turns them.
#include "platform/avfoundation/FirstFrame.h"

#include <gtest/gtest.h>

#include "platform/avfoundation/MediaUrl.h"
#include "platform/avfoundation/MovieDecoder.h"
#include "support/MediaProbe.h"
#include "support/MovieMaker.h"

namespace velorin::avfoundation {
namespace {

// The colour at (x, y) of a BGRA picture: 'r', 'b' or '?'.
char colourAt(const media::PixelBufferRef& picture, int x, int y) {
    const uint8_t* p = picture->baseAddress() + y * picture->bytesPerRow() + 4 * x;
    if (p[2] > 200 && p[0] < 60) return 'r';
    if (p[0] > 200 && p[2] < 60) return 'b';
    return '?';
}

TEST(FirstFrame, TurnsThePictureUprightByTheDisplayMatrix) {
    test::TempDir dir;
    // 320x180: the left half red, the right half blue.
    const std::string plain = dir.path() + "/plain.mp4";
    ASSERT_TRUE(test::runFfmpeg({"-f", "lavfi", "-i", "color=c=red:s=160x180:d=0.2", "-f", "lavfi", "-i",
                                 "color=c=blue:s=160x180:d=0.2", "-filter_complex", "hstack", "-c:v", "libx264",
                                 "-pix_fmt", "yuv420p", plain}));
    struct Case {
        int matrix;     // counter-clockwise, as ffprobe reports it
        int clockwise;  // the turn that makes it upright
        int width, height;
        // Where the red half ends: the colours at the left, right, top and bottom middles.
        const char* leftRightTopBottom;
    };
    for (const Case& c : {Case{0, 0, 320, 180, "rb??"}, Case{90, 270, 180, 320, "??br"}, Case{180, 180, 320, 180, "br??"},
                          Case{270, 90, 180, 320, "??rb"}}) {
        SCOPED_TRACE(c.matrix);
        const std::string movie = dir.path() + "/turned" + std::to_string(c.matrix) + ".mov";
        ASSERT_TRUE(test::runFfmpeg({"-i", plain, "-c", "copy", "-metadata:s:v:0", "rotate=" + std::to_string(c.matrix), movie}));
        auto decoder = MovieDecoder::open(*mediaSourceForUrl(movie), {});
        ASSERT_TRUE(decoder);
        EXPECT_EQ(decoder->rotation(), c.clockwise);
        std::string error;
        const auto picture = firstFrame(movie, &error);
        ASSERT_TRUE(picture) << error;
        ASSERT_EQ(picture->width(), c.width);
        ASSERT_EQ(picture->height(), c.height);
        const int w = c.width, h = c.height;
        const std::string seen{colourAt(picture, 10, h / 2), colourAt(picture, w - 10, h / 2),
                               colourAt(picture, w / 2, 10), colourAt(picture, w / 2, h - 10)};
        if (c.width == 320) EXPECT_EQ(seen.substr(0, 2), std::string(c.leftRightTopBottom).substr(0, 2));
        else EXPECT_EQ(seen.substr(2), std::string(c.leftRightTopBottom).substr(2));
    }
}

TEST(FirstFrame, FilesWithoutAPictureSayWhy) {
    test::TempDir dir;
    const std::string text = dir.path() + "/notes.mp4";
    std::fclose(std::fopen(text.c_str(), "w"));
    for (const std::string& path : {dir.path() + "/missing.mp4", text, std::string("relative.mp4")}) {
        SCOPED_TRACE(path);
        std::string error;
        EXPECT_FALSE(firstFrame(path, &error));
        EXPECT_NE(error.find(path), std::string::npos) << error;
    }
}

}  // namespace
}  // namespace velorin::avfoundation
