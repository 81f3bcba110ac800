// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/ImageHelper.h"

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cstring>
#include <filesystem>

#include "platform/imaging/ImageFile.h"

using namespace velorin;
using media::PixelBuffer;
using media::PixelBufferRef;
namespace fs = std::filesystem;

namespace {
// Writes pixel buffers to image files, loads them back and makes thumbnails, all with real files
// on disk. The fixture gives each test a folder named after the process and the test, so parallel
// runs do not meet, and removes it afterwards. A test draws a two-colour picture, passes it
// through ImageHelper and then checks the return value, whether a file exists, and the size and
// pixels of what was loaded.
class ImageHelperTest : public testing::Test {
protected:
    void SetUp() override {
        dir_ = fs::temp_directory_path() / ("velorin-imagehelper-" + std::to_string(getpid()) + "-" +
                                            testing::UnitTest::GetInstance()->current_test_info()->name());
        fs::create_directories(dir_);
    }
    void TearDown() override {
        // One test takes away the folder's write permission. It has to come back first, or the
        // files inside could not be deleted.
        fs::permissions(dir_, fs::perms::owner_all);
        fs::remove_all(dir_);
    }
    std::string path(const std::string& name) const { return (dir_ / name).string(); }

    // Left half red, right half green, opaque.
    static PixelBufferRef picture(int w, int h) {
        PixelBufferRef p = PixelBuffer::create(w, h, media::PixelFormat::BGRA);
        // Bytes are in blue, green, red, alpha order, so 00 00 ff ff is red. Rows are reached
        // through bytesPerRow() because they may be longer than 4 * w.
        for (int y = 0; y < h; ++y)
            for (int x = 0; x < w; ++x)
                std::memcpy(p->baseAddress() + y * p->bytesPerRow() + 4 * x, x < w / 2 ? "\x00\x00\xff\xff" : "\x00\xff\x00\xff", 4);
        return p;
    }
    fs::path dir_;
};

// Assumes four bytes per pixel. Which byte is red depends on the image's layout, so callers choose
// the index.
const uint8_t* pixel(const imaging::ImageRef& image, int x, int y) { return image->data() + y * image->rowBytes() + 4 * x; }
}  // namespace

TEST_F(ImageHelperTest, WritesEachFormatByExactExtension) {
    const PixelBufferRef frame = picture(64, 32);
    // tolerance is how far a channel may be off: 0 for PNG, which is lossless, 40 for the lossy
    // formats. Extensions are matched with their case, so x.PNG is refused.
    struct Case {
        const char* name;
        bool written;
        int tolerance;
    } const cases[] = {{"a.png", true, 0},   {"a.jpg", true, 40},  {"a.jpeg", true, 40}, {"a.heic", true, 40},
                       {"x.PNG", false, 0},  {"a.gif", false, 0},  {"noextension", false, 0}};
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const bool heic = std::strstr(c.name, "heic") != nullptr;
        // HEIC can be written only where an encoder is present. Without one the call must fail and
        // leave no file.
        const bool expected = c.written && (!heic || imaging::heicEncoderAvailable());
        EXPECT_EQ(ImageHelper::writePixelBuffer(frame, path(c.name)), expected);
        EXPECT_EQ(fs::exists(path(c.name)), expected);
        if (!expected) continue;
        const imaging::ImageRef image = ImageHelper::loadCGImage(path(c.name));
        ASSERT_TRUE(image);
        EXPECT_EQ(image->width(), 64);
        EXPECT_EQ(image->height(), 32);
        // Red is byte 0 in rgba and byte 2 in bgra; green is byte 1 in both, so it needs no such
        // choice.
        const int redIndex = image->layout() == imaging::ImageLayout::rgba ? 0 : 2;
        // The samples at x = 5 and x = 60 lie well away from the colour edge at x = 32, where
        // lossy compression mixes the two halves.
        EXPECT_NEAR(pixel(image, 5, 5)[redIndex], 255, c.tolerance);
        EXPECT_NEAR(pixel(image, 60, 5)[1], 255, c.tolerance);
        EXPECT_NEAR(pixel(image, 60, 5)[redIndex], 0, c.tolerance);
    }
    EXPECT_FALSE(ImageHelper::loadCGImage(path("missing.png")));
}

TEST_F(ImageHelperTest, ReadOnlyFolderOrNoFrameReturnsFalse) {
    if (geteuid() == 0) {
        // root writes into any folder with write bits off; /proc takes no new files even from root.
        EXPECT_FALSE(ImageHelper::writePixelBuffer(picture(8, 8), "/proc/velorin-x.png"));
        // The folder "gone" is never created, so this covers a missing folder as well.
        EXPECT_FALSE(ImageHelper::writePixelBuffer(picture(8, 8), path("gone/x.png")));
    } else {
        fs::permissions(dir_, fs::perms::owner_read | fs::perms::owner_exec);
        EXPECT_FALSE(ImageHelper::writePixelBuffer(picture(8, 8), path("x.png")));
    }
    EXPECT_FALSE(ImageHelper::writePixelBuffer(nullptr, path("y.png")));
    EXPECT_FALSE(fs::exists(path("y.png")));
}

TEST_F(ImageHelperTest, ThumbnailIsStretchedToTheSize) {
    ASSERT_TRUE(ImageHelper::writePixelBuffer(picture(1920, 1080), path("big.png")));
    EXPECT_EQ(ImageHelper::makeThumbnail(path("big.png"), path("thumb.png"), 128, 72), path("thumb.png"));
    const imaging::ImageRef thumb = ImageHelper::loadCGImage(path("thumb.png"));
    ASSERT_TRUE(thumb);
    EXPECT_EQ(thumb->width(), 128);
    EXPECT_EQ(thumb->height(), 72);
    // The colour edge of the 128 pixel wide thumbnail is at x = 64, so x = 10 is red and x = 120
    // green.
    EXPECT_EQ(pixel(thumb, 10, 10)[2], 255);
    EXPECT_EQ(pixel(thumb, 120, 60)[1], 255);

    // An unsupported output extension, a missing source and a zero width each give no path, and
    // the last two leave no file either.
    EXPECT_EQ(ImageHelper::makeThumbnail(path("big.png"), path("thumb.gif"), 128, 72), std::nullopt);
    EXPECT_EQ(ImageHelper::makeThumbnail(path("missing.png"), path("t.png"), 128, 72), std::nullopt);
    EXPECT_EQ(ImageHelper::makeThumbnail(path("big.png"), path("t.png"), 0, 72), std::nullopt);
    EXPECT_FALSE(fs::exists(path("t.png")));
}
