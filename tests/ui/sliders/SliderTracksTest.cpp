// SPDX-License-Identifier: GPL-3.0-or-later
// Tracks and shapes painted on their own, outside any slider.
#include <gtest/gtest.h>

#include <QImage>
#include <QPainter>

#include <cmath>
#include <functional>

#include "tests/ui/support/UiTestSupport.h"
#include "ui/sliders/AxisTrack.h"
#include "ui/sliders/HalfCapsule.h"

using namespace velorin::ui;
using velorin::testing::near;
using velorin::testing::pixel;

namespace {

// Paints tracks and half capsules into an image or a path and tests points just inside and just
// outside the expected edges. The track tests build an environment by hand with a value or range
// and its configuration, hand it to a helper that paints the track over a black image, and read
// single pixels back. No slider takes part, so the environment is the sole source of the numbers a
// track draws.
const QColor backdrop(0, 0, 0);
const QColor fill(255, 0, 0);

// The track gets the whole image as its rectangle, so pixel coordinates are the track's own
// coordinates.
template <class Environment>
QImage painted(const Track<Environment>& track, QSize size, const Environment& environment) {
    QImage image(size, QImage::Format_ARGB32);
    // A new QImage holds uninitialised pixels, so the backdrop must be laid down before painting.
    image.fill(backdrop);
    QPainter painter(&image);
    painter.setRenderHint(QPainter::Antialiasing);
    track.paint(painter, QRectF(QPointF(0, 0), QSizeF(size)), environment);
    return image;
}

// Square corners keep the mask from rounding off the pixels tested at the ends.
TrackMask rectangle() {
    return [](const QRectF& r) {
        QPainterPath p;
        p.addRect(r);
        return p;
    };
}

}  // namespace

TEST(SliderTracksTest, VerticalValueTrackGrowsUpFromTheBottom) {
    const VerticalValueTrack track(filledView(rectangle(), fill), rectangle());
    ValueTrackEnvironment half;
    // The default environment covers 0...1 without offsets, so 0.5 fills 50 of the 100 rows: y 50
    // to 99, counted from the bottom.
    half.value = 0.5;
    const QImage image = painted<ValueTrackEnvironment>(track, {10, 100}, half);
    EXPECT_TRUE(near(pixel(image, {5, 49}), backdrop)) << "above the half";
    EXPECT_TRUE(near(pixel(image, {5, 50}), fill));
    EXPECT_TRUE(near(pixel(image, {5, 99}), fill));
}

TEST(SliderTracksTest, OutsideAnySliderAValueTrackFillsNothingARangeTrackEverything) {
    const HorizontalValueTrack valueTrack(filledView(rectangle(), fill), rectangle());
    const HorizontalRangeTrack rangeTrack(filledView(rectangle(), fill), rectangle());
    // An empty environment stands for a track with no slider around it. Its defaults are the value
    // 0 for a value track and the full range 0...1 for a range track.
    const QImage value = painted<ValueTrackEnvironment>(valueTrack, {200, 10}, {});
    const QImage range = painted<RangeTrackEnvironment>(rangeTrack, {200, 10}, {});
    for (int x : {0, 100, 199}) {
        EXPECT_TRUE(near(pixel(value, {x, 5}), backdrop)) << x;
        EXPECT_TRUE(near(pixel(range, {x, 5}), fill)) << x;
    }
}

TEST(SliderTracksTest, RangeTracksFillBetweenThePositions) {
    const HorizontalRangeTrack horizontal(filledView(rectangle(), fill), rectangle());
    const VerticalRangeTrack vertical(filledView(rectangle(), fill), rectangle());
    RangeTrackEnvironment e;
    e.range = {0.25, 0.75};
    // The offsets for a thumb width of 27 put the ends at 13.5 + 0.25 * 146 = 50 and 40.5 + 0.75 *
    // 146 = 150. Pixel 149 is therefore the last one filled.
    e.configuration = RangeTrackConfiguration({0, 1}, 27.0);
    const QImage h = painted<RangeTrackEnvironment>(horizontal, {200, 10}, e);
    const QImage v = painted<RangeTrackEnvironment>(vertical, {10, 200}, e);
    EXPECT_TRUE(near(pixel(h, {49, 5}), backdrop));
    EXPECT_TRUE(near(pixel(h, {50, 5}), fill));
    EXPECT_TRUE(near(pixel(h, {149, 5}), fill));
    EXPECT_TRUE(near(pixel(h, {150, 5}), backdrop));
    // Counted from the bottom: the band 50...150 above the bottom edge.
    EXPECT_TRUE(near(pixel(v, {5, 150}), backdrop));
    // Height 200 turns the band into rows 200 - 150 = 50 up to, but not including, 200 - 50 = 150.
    EXPECT_TRUE(near(pixel(v, {5, 149}), fill));
    EXPECT_TRUE(near(pixel(v, {5, 50}), fill));
    EXPECT_TRUE(near(pixel(v, {5, 49}), backdrop));
}

TEST(SliderTracksTest, DefaultGrooveIsThreeHighWithTheAccentFill) {
    const DefaultHorizontalValueTrack track;
    ValueTrackEnvironment e;
    e.value = 0.5;
    e.colors = {fill, QColor(255, 255, 255)};
    // The groove is centred: (44 - 3) / 2 = 20.5, so it ends at 23.5. Rows 21 and 22 are fully
    // covered, while 20 and 23 are half covered, which is why the pixels below are taken at 21, 19
    // and 24.
    EXPECT_EQ(track.frame(QRectF(0, 0, 200, 44)), QRectF(0, 20.5, 200, 3));
    const QImage image = painted<ValueTrackEnvironment>(track, {200, 44}, e);
    EXPECT_TRUE(near(pixel(image, {50, 21}), fill));
    // The groove: white at 0.25 over black.
    EXPECT_TRUE(near(pixel(image, {150, 21}), QColor(64, 64, 64), 2));
    EXPECT_TRUE(near(pixel(image, {150, 19}), backdrop));
    EXPECT_TRUE(near(pixel(image, {150, 24}), backdrop));
}

TEST(SliderTracksTest, HalfCapsuleOutlines) {
    struct Case {
        const char* name;
        HalfCapsule shape;
        QRectF rect;
        QRectF bounds;
        // Inside and outside the outline.
        std::vector<QPointF> inside, outside;
    };
    // For radius 7 this is about 2.05. The insets 1 and 2 add up to 3 and leave a height of 14,
    // hence that radius.
    const double r7 = 7 * (1 - std::sqrt(0.5));  // how far a 45 degree point of radius 7 lies inside its corner
    // Points near the left corners fall outside the outline and points near the right corners
    // inside, since only the left side is rounded. The last row shows that the path takes its size
    // from the rectangle but starts at (0, 0).
    const Case cases[] = {
        {"100 x 20", {0}, {0, 0, 100, 20}, {0, 0, 100, 20},
         {{10, 0.5}, {99.5, 0.5}, {0.5, 10}, {99.5, 19.5}}, {{1, 1}, {1, 19}, {100.5, 10}}},
        {"10 x 40", {0}, {0, 0, 10, 40}, {0, 0, 10, 40},
         {{0.5, 5}, {0.5, 35}, {9.5, 0.5}, {9.5, 39.5}}, {{0.5, 0.5}, {0.5, 39.5}}},
        {"inset 1 by 2", HalfCapsule{1}.insetBy(2), {0, 0, 100, 20}, {3, 3, 94, 14},
         {{10, 3.5}, {96.5, 3.5}, {3.5, 10}, {3 + r7 + 0.5, 3 + r7 + 0.5}}, {{3.5, 3.5}, {97.5, 10}, {50, 2.5}}},
        {"origin (50, 50)", {0}, {50, 50, 100, 20}, {0, 0, 100, 20}, {{10, 0.5}, {99.5, 19.5}}, {{1, 1}}},
    };
    for (const Case& c : cases) {
        const QPainterPath path = c.shape.path(c.rect);
        EXPECT_EQ(path.boundingRect(), c.bounds) << c.name;
        for (const QPointF& p : c.inside) EXPECT_TRUE(path.contains(p)) << c.name << " " << p.x() << "," << p.y();
        for (const QPointF& p : c.outside) EXPECT_FALSE(path.contains(p)) << c.name << " " << p.x() << "," << p.y();
    }
    // Half the smaller side is 10, so an inset of 11 leaves no shape and the path is empty.
    EXPECT_TRUE(HalfCapsule{11}.path({0, 0, 100, 20}).isEmpty()) << "an inset above half the smaller side";
}
