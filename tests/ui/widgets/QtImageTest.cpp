// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QImage>

#include <cstring>
#include <memory>

#include "platform/imaging/Image.h"
#include "ui/widgets/QtImage.h"

using namespace velorin;
using namespace velorin::ui;
using imaging::AlphaMode;
using imaging::ImageLayout;

namespace {

// A 3 x 2 picture whose every pixel holds the bytes b, g, r, a in memory.
std::shared_ptr<imaging::Image> picture(ImageLayout layout, AlphaMode alpha, uint8_t b0, uint8_t b1, uint8_t b2,
                                        uint8_t b3) {
    // Layout and alpha mode only say how the bytes are to be read; the same four bytes are stored
    // in each pixel whatever they are.
    auto image = imaging::Image::create(3, 2, layout, alpha);
    for (int y = 0; y < image->height(); ++y) {
        // Each row's address is asked for anew, so the loop does not depend on rows being exactly
        // 12 bytes apart.
        uint8_t* row = image->pixels().row(y);
        for (int x = 0; x < image->width(); ++x) {
            row[4 * x] = b0;
            row[4 * x + 1] = b1;
            row[4 * x + 2] = b2;
            row[4 * x + 3] = b3;
        }
    }
    return image;
}

TEST(QtImage, FormatFollowsLayoutAndAlphaOverThePicturesOwnBytes) {
    struct Case {
        ImageLayout layout;
        AlphaMode alpha;
        QImage::Format format;
        QRgb expected;  // pixel() of bytes 10, 20, 30, 128 (as stored for a premultiplied format)
    };
    // Byte 10 is blue in the bgra cases but red in rgba, hence 30, 20, 10 against 10, 20, 30. The
    // RGB32 cases ignore the fourth byte, so alpha reads 255, not 128; for bgrx that holds even
    // with straight alpha.
    const Case cases[] = {
        {ImageLayout::bgra, AlphaMode::straight, QImage::Format_ARGB32, qRgba(30, 20, 10, 128)},
        {ImageLayout::bgra, AlphaMode::premultiplied, QImage::Format_ARGB32_Premultiplied,
         qRgba(30, 20, 10, 128)},
        {ImageLayout::bgra, AlphaMode::none, QImage::Format_RGB32, qRgb(30, 20, 10)},
        {ImageLayout::bgrx, AlphaMode::straight, QImage::Format_RGB32, qRgb(30, 20, 10)},
        {ImageLayout::rgba, AlphaMode::straight, QImage::Format_RGBA8888, qRgba(10, 20, 30, 128)},
    };
    for (const auto& c : cases) {
        auto source = picture(c.layout, c.alpha, 10, 20, 30, 128);
        const QImage image = qtImage(source);
        ASSERT_FALSE(image.isNull());
        EXPECT_EQ(image.format(), c.format);
        EXPECT_EQ(image.size(), QSize(3, 2));
        // The stride must be the picture's own, or the second row would be read from the wrong
        // place.
        EXPECT_EQ(image.bytesPerLine(), static_cast<qsizetype>(source->rowBytes()));
        // No copy: the QImage reads the picture's memory.
        EXPECT_EQ(image.constBits(), source->data());
        EXPECT_EQ(image.pixel(2, 1), c.expected) << static_cast<int>(c.format);
    }
}

TEST(QtImage, ALayoutWithoutAQtFormatOrNoPictureGivesANullImage) {
    EXPECT_TRUE(qtImage(picture(ImageLayout::argb, AlphaMode::straight, 1, 2, 3, 4)).isNull());
    EXPECT_TRUE(qtImage(nullptr).isNull());
}

TEST(QtImage, ThePictureLivesExactlyAsLongAsTheLastCopyOfTheImage) {
    auto source = picture(ImageLayout::bgra, AlphaMode::straight, 1, 2, 3, 255);
    std::weak_ptr<const imaging::Image> watch = source;
    // Moving source in leaves the QImage holding the only strong reference; a pointer kept here
    // would hold the picture alive and hide an early release. The unique_ptrs let each QImage be
    // destroyed at a chosen step.
    auto image = std::make_unique<QImage>(qtImage(std::move(source)));
    EXPECT_FALSE(watch.expired());
    auto copy = std::make_unique<QImage>(*image);  // shallow
    image.reset();
    EXPECT_FALSE(watch.expired());
    // Reads the pixels through the copy after the first QImage is gone: bytes 1, 2, 3 are blue,
    // green, red, so red is 3.
    EXPECT_EQ(copy->pixel(0, 0), qRgba(3, 2, 1, 255));
    copy.reset();
    EXPECT_TRUE(watch.expired());
}

TEST(QtImage, WritingDetachesSoThePictureIsNeverWritten) {
    auto source = picture(ImageLayout::bgra, AlphaMode::straight, 1, 2, 3, 255);
    QImage image = qtImage(source);
    // setPixel() detaches first, giving the QImage its own buffer, so the address differs
    // afterwards and the source's first byte is still 1 rather than 200.
    image.setPixel(0, 0, qRgba(200, 200, 200, 255));
    EXPECT_NE(image.constBits(), source->data());
    EXPECT_EQ(source->data()[0], 1);
}

}  // namespace
