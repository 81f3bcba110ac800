// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <algorithm>
#include <cmath>
#include <tuple>

#include "ui/widgets/PictureDraw.h"

using namespace velorin::ui;

namespace {

// A picture whose left half is `left` and right half `right`, or whose top
// half is `left` and bottom half `right` when `vertical`.
QImage halves(QSize size, QColor left, QColor right, bool vertical = false) {
    QImage image(size, QImage::Format_ARGB32);
    QPainter p(&image);
    if (vertical) {
        p.fillRect(QRect(0, 0, size.width(), size.height() / 2), left);
        p.fillRect(QRect(0, size.height() / 2, size.width(), size.height() - size.height() / 2), right);
    } else {
        p.fillRect(QRect(0, 0, size.width() / 2, size.height()), left);
        p.fillRect(QRect(size.width() / 2, 0, size.width() - size.width() / 2, size.height()), right);
    }
    return image;
}

QImage canvas(QSize size) {
    QImage image(size, QImage::Format_ARGB32_Premultiplied);
    image.fill(Qt::transparent);
    return image;
}

TEST(PictureDraw, PlacesThePictureCentredAcrossAndAtTheTopOrMiddle) {
    struct Case {
        QSizeF picture;
        PictureFit fit;
        PictureAlign align;
        QRectF expected;
    };
    const QRectF frame(0, 0, 200, 100);
    const Case cases[] = {
        // A wider picture filling: both sides cut equally.
        {{400, 100}, PictureFit::fill, PictureAlign::top, {-100, 0, 400, 100}},
        // A taller one filling: cut at the bottom only.
        {{100, 100}, PictureFit::fill, PictureAlign::top, {0, 0, 200, 200}},
        // Fitted: whole, at the top, centred across.
        {{100, 100}, PictureFit::fit, PictureAlign::top, {50, 0, 100, 100}},
        {{400, 100}, PictureFit::fit, PictureAlign::top, {0, 0, 200, 50}},
        {{400, 100}, PictureFit::fit, PictureAlign::centre, {0, 25, 200, 50}},
        // Fill when wider than high, else fit.
        // 16:9 is narrower than the 2:1 frame: filled by width, cut at the bottom.
        {{1920, 1080}, PictureFit::fillWhenWide, PictureAlign::top, {0, 0, 200, 112.5}},
        {{4000, 1000}, PictureFit::fillWhenWide, PictureAlign::top, {-100, 0, 400, 100}},
        {{1080, 1920}, PictureFit::fillWhenWide, PictureAlign::top, {100 - 1080 * 100.0 / 1920 / 2, 0,
                                                                       1080 * 100.0 / 1920, 100}},
        {{50, 50}, PictureFit::fillWhenWide, PictureAlign::top, {50, 0, 100, 100}},
    };
    for (const auto& c : cases) {
        const QRectF r = pictureRect(c.picture, frame.translated(10, 20), c.fit, c.align);
        const QRectF want = c.expected.translated(10, 20);
        EXPECT_NEAR(r.x(), want.x(), 1e-9) << c.picture.width() << "x" << c.picture.height();
        EXPECT_NEAR(r.y(), want.y(), 1e-9);
        EXPECT_NEAR(r.width(), want.width(), 1e-9);
        EXPECT_NEAR(r.height(), want.height(), 1e-9);
    }
    EXPECT_TRUE(pictureRect({0, 10}, frame, PictureFit::fill).isEmpty());
}

TEST(PictureDraw, MirrorsLeftToRightInsideTheFrameAndClipsToIt) {
    const QImage picture = halves({100, 50}, Qt::red, Qt::blue);
    for (bool mirrored : {false, true}) {
        QImage out = canvas({300, 100});
        QPainter p(&out);
        drawPicture(p, picture, QRectF(100, 0, 100, 50), {PictureFit::fill, PictureAlign::top, mirrored, 0});
        p.end();
        const QColor left = mirrored ? Qt::blue : Qt::red;
        const QColor right = mirrored ? Qt::red : Qt::blue;
        EXPECT_EQ(QColor(out.pixel(110, 25)), left);
        EXPECT_EQ(QColor(out.pixel(190, 25)), right);
        // Nothing outside the frame.
        EXPECT_EQ(qAlpha(out.pixel(90, 25)), 0);
        EXPECT_EQ(qAlpha(out.pixel(210, 25)), 0);
        EXPECT_EQ(qAlpha(out.pixel(150, 60)), 0);
    }
}

TEST(PictureDraw, FillCutsAWidePictureAtTheSidesAndATallOneAtTheBottom) {
    // Wide: left third red, middle green, right third blue; filling a square
    // frame shows only the green middle.
    QImage wide(300, 100, QImage::Format_ARGB32);
    {
        QPainter p(&wide);
        p.fillRect(0, 0, 100, 100, Qt::red);
        p.fillRect(100, 0, 100, 100, Qt::green);
        p.fillRect(200, 0, 100, 100, Qt::blue);
    }
    QImage out = canvas({100, 100});
    QPainter p(&out);
    drawPicture(p, wide, QRectF(0, 0, 100, 100), {});
    p.end();
    EXPECT_EQ(QColor(out.pixel(2, 50)), QColor(Qt::green));
    EXPECT_EQ(QColor(out.pixel(97, 50)), QColor(Qt::green));

    // Tall: top half red, bottom half blue; a square frame shows the top half.
    const QImage tall = halves({100, 400}, Qt::red, Qt::blue, true);
    QImage out2 = canvas({100, 100});
    QPainter p2(&out2);
    drawPicture(p2, tall, QRectF(0, 0, 100, 100), {});
    p2.end();
    EXPECT_EQ(QColor(out2.pixel(50, 2)), QColor(Qt::red));
    EXPECT_EQ(QColor(out2.pixel(50, 97)), QColor(Qt::red));
}

TEST(PictureDraw, RoundedCornersAreClippedAndRenderingKeepsTheLook) {
    QImage solid(50, 50, QImage::Format_ARGB32);
    solid.fill(Qt::green);
    const PictureStyle rounded{PictureFit::fill, PictureAlign::top, false, 10};
    const QImage rendered = renderPicture(solid, {100, 60}, 2, rounded);
    ASSERT_EQ(rendered.size(), QSize(200, 120));
    EXPECT_EQ(rendered.devicePixelRatio(), 2);
    EXPECT_EQ(qAlpha(rendered.pixel(0, 0)), 0);          // corner cut
    EXPECT_EQ(qAlpha(rendered.pixel(199, 119)), 0);      // the opposite corner
    EXPECT_EQ(QColor(rendered.pixel(100, 60)), QColor(Qt::green));
    EXPECT_EQ(QColor(rendered.pixel(30, 0)), QColor(Qt::green));  // the edge beside the corner
    EXPECT_TRUE(renderPicture(QImage(), {10, 10}, 1, rounded).isNull());
}

// A picture of fine lines (2 pixels black every 9, both ways) drawn at a
// small size, at one and two device pixels a point and mirrored: every
// pixel is within a few levels of the lines' exact area average, as the
// painter's own smooth scaling (a few pixels of each area) is not.
TEST(PictureDraw, APictureDrawnMuchSmallerIsItsAreaAveraged) {
    const int side = 1800;
    QImage lines(side, side, QImage::Format_RGB32);
    for (int y = 0; y < side; ++y) {
        auto* row = reinterpret_cast<QRgb*>(lines.scanLine(y));
        for (int x = 0; x < side; ++x) row[x] = x % 9 < 2 || y % 9 < 2 ? qRgb(0, 0, 0) : qRgb(255, 255, 255);
    }
    // The share of pixel i of `to` that lies in a line, along one axis.
    const auto dark = [&](int i, int to) {
        const double begin = double(i) * side / to, end = double(i + 1) * side / to;
        double share = 0;
        for (int j = int(begin); j < side && j < end; ++j)
            if (j % 9 < 2) share += std::min(end, j + 1.0) - std::max(begin, double(j));
        return share * to / side;
    };
    for (const auto& [points, ratio, mirrored] :
         {std::tuple{140, 1.0, false}, std::tuple{140, 2.0, false}, std::tuple{333, 1.0, true}}) {
        SCOPED_TRACE(::testing::Message() << points << " points at " << ratio << (mirrored ? ", mirrored" : ""));
        const QImage drawn = renderPicture(lines, {points, points}, ratio, {PictureFit::fill, PictureAlign::top, mirrored, 0});
        const int pixels = drawn.width();
        ASSERT_EQ(pixels, int(points * ratio));
        int worst = 0;
        for (int y = 0; y < pixels; ++y)
            for (int x = 0; x < pixels; ++x) {
                const int across = mirrored ? pixels - 1 - x : x;
                const int wanted = int(std::lround(255 * (1 - dark(y, pixels)) * (1 - dark(across, pixels))));
                worst = std::max(worst, std::abs(qGreen(drawn.pixel(x, y)) - wanted));
            }
        EXPECT_LE(worst, 4);
    }
}

}  // namespace
