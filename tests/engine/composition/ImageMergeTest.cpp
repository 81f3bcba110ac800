// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/composition/ImageMerge.h"

#include <gtest/gtest.h>

#include <cstring>

#include "engine/composition/AlphaBlend.h"
#include "engine/composition/Layouter.h"
#include "platform/log/Log.h"
#include "support/DiscPicture.h"
#include "support/MediaProbe.h"

namespace velorin {
namespace {

using test::solid;
using test::discPicture;
using test::patchOf;

const uint8_t* at(const media::PixelBufferRef& buffer, int x, int y) {
    return buffer->baseAddress() + y * buffer->bytesPerRow() + 4 * x;
}

SceneElement element(ElementType type, media::PixelBufferRef buffer, std::optional<Rect> roi = std::nullopt) {
    SceneElement e;
    e.setType(type);
    e.setBuffer(std::move(buffer));
    e.setRoi(roi);
    return e;
}

struct MergeSizeCase {
    const char* name;
    std::vector<std::pair<ElementType, std::pair<int, int>>> buffers;
    int width, height;
};

TEST(Layouter, MergeSizeFollowsTheCameraOrTheWidestCappedAt1080p) {
    const MergeSizeCase cases[] = {
        {"4K camera", {{ElementType::background, {1280, 720}}, {ElementType::camera, {3840, 2160}}}, 3840, 2160},
        {"4K background alone", {{ElementType::background, {3840, 2160}}}, 1920, 1080},
        {"1440p background and brand", {{ElementType::background, {2560, 1440}}, {ElementType::brand, {1280, 720}}}, 1920, 1080},
        {"720p background alone", {{ElementType::background, {1280, 720}}}, 1280, 720},
        {"first of equal widths", {{ElementType::brand, {800, 600}}, {ElementType::background, {800, 450}}}, 800, 600},
    };
    for (const auto& c : cases) {
        Layouter layouter;
        std::vector<SceneElement> elements;
        for (const auto& [type, size] : c.buffers) elements.push_back(element(type, solid(size.first, size.second, 0, 0, 0)));
        layouter.layout(elements);
        EXPECT_EQ(layouter.mergeWidth(), c.width) << c.name;
        EXPECT_EQ(layouter.mergeHeight(), c.height) << c.name;
    }
}

TEST(Layouter, ABrandInItsCornerTellsNoFrameSizeAndATurnedCameraGetsAFrameOfThePreviewsShape) {
    // The brand has a region of its own: alone it leaves the frame as it was.
    Layouter layouter;
    std::vector<SceneElement> brand{element(ElementType::brand, solid(32, 14, 0, 0, 0), Rect{16, 16, 52, 23})};
    layouter.layout(brand);
    EXPECT_EQ(layouter.mergeWidth(), 1280);
    EXPECT_EQ(layouter.mergeHeight(), 720);
    std::vector<SceneElement> background{element(ElementType::background, solid(1920, 1080, 0, 0, 0))};
    layouter.layout(background);
    layouter.layout(brand);
    EXPECT_EQ(layouter.mergeWidth(), 1920);
    EXPECT_EQ(layouter.mergeHeight(), 1080);

    // A camera picture higher than wide: a 16:9 frame as wide as it is high.
    const std::pair<std::pair<int, int>, std::pair<int, int>> cameras[] = {
        {{720, 1280}, {1280, 720}}, {{1080, 1920}, {1920, 1080}}, {{480, 640}, {640, 360}},
        {{2160, 3840}, {3840, 2160}}, {{1280, 720}, {1280, 720}}, {{640, 480}, {640, 480}}, {{500, 500}, {500, 500}},
    };
    for (const auto& [picture, frame] : cameras) {
        std::vector<SceneElement> camera{element(ElementType::camera, solid(picture.first, picture.second, 0, 0, 0))};
        layouter.layout(camera);
        EXPECT_EQ(std::pair(layouter.mergeWidth(), layouter.mergeHeight()), frame)
            << picture.first << "x" << picture.second;
    }
}

TEST(Layouter, MergeSizeStaysWithoutABufferToMeasure) {
    Layouter layouter;
    std::vector<SceneElement> elements{element(ElementType::background, solid(640, 360, 0, 0, 0))};
    layouter.layout(elements);
    std::vector<SceneElement> empty{element(ElementType::camera, nullptr, Rect{1, 2, 3, 4})};
    layouter.layout(empty);
    EXPECT_EQ(layouter.mergeWidth(), 640);
    EXPECT_EQ(empty[0].roi(), (Rect{1, 2, 3, 4}));  // no buffer: region untouched
}

TEST(Layouter, RegionsAreMappedIntoTheMergeSize) {
    Layouter layouter;
    auto big = solid(1920, 1080, 0, 0, 0);
    std::vector<SceneElement> elements{
        element(ElementType::background, big, Rect{5, 5, 5, 5}),
        element(ElementType::brand, solid(8, 8, 0, 0, 0), Rect{1000, 600, 400, 200}),
        element(ElementType::none, solid(8, 8, 0, 0, 0)),
    };
    layouter.layout(elements);
    EXPECT_EQ(elements[0].roi(), (Rect{0, 0, 1920, 1080}));
    EXPECT_EQ(elements[1].roi(), (Rect{1500, 900, 420, 180}));
    EXPECT_EQ(elements[2].roi(), (Rect{0, 0, 1920, 1080}));

    // The camera's region is in preview points; near the whole preview it covers all.
    const std::pair<Rect, Rect> camera[] = {
        {Rect{100, 50, 300, 200}, Rect{243.654822335, 117.903930131, 730.964467005, 471.615720524}},
        {Rect{0, 0, 788, 458}, Rect{0, 0, 1920, 1080}},
        {Rect{3, 3, 786.5, 456.1}, Rect{0, 0, 1920, 1080}},
    };
    for (const auto& [in, out] : camera) {
        std::vector<SceneElement> one{element(ElementType::camera, big, in)};
        layouter.layout(one);
        const Rect r = *one[0].roi();
        EXPECT_NEAR(r.x, out.x, 0.01);
        EXPECT_NEAR(r.y, out.y, 0.01);
        EXPECT_NEAR(r.width, out.width, 0.01);
        EXPECT_NEAR(r.height, out.height, 0.01);
    }
    // 2 points off is no longer "the whole preview".
    std::vector<SceneElement> off{element(ElementType::camera, big, Rect{0, 0, 786, 458})};
    layouter.layout(off);
    EXPECT_LT(off[0].roi()->width, 1920.0);
}

TEST(ImageMerge, SubBufferAcceptsTheRightEdgeAndDropsOnePixelMore) {
    auto canvas = solid(100, 50, 0, 0, 0);
    const imaging::Buffer base = imaging::Buffer::of(*canvas);
    log::Capture capture;
    const auto edge = ImageMerge::subBuffer(base, {60, 10, 40, 40});
    ASSERT_TRUE(edge);
    EXPECT_EQ(edge->data, canvas->baseAddress() + 10 * canvas->bytesPerRow() + 60 * 4);
    EXPECT_EQ(edge->width, 40);
    EXPECT_EQ(capture.count("ROI is out of bounds."), 0u);
    const Rect bad[] = {{61, 10, 40, 40}, {0, 11, 10, 40}, {-1, 0, 5, 5}, {120, 0, -20, 10}, {0, 0, 0.5, 10}};
    for (const auto& rect : bad) EXPECT_FALSE(ImageMerge::subBuffer(base, rect)) << rect.x << "," << rect.width;
    EXPECT_EQ(capture.count("ROI is out of bounds."), std::size(bad));
    for (const auto& line : capture.lines()) {
        if (line.text == "ROI is out of bounds.") {
            EXPECT_EQ(line.sink, log::Sink::console);
        }
    }
}

int reference(int top, int alpha, int bottom) { return (alpha * top + (255 - alpha) * bottom + 127) / 255; }

// The whole tick's placement and blending, as the layer runs them.
media::PixelBufferRef composed(std::vector<SceneElement> elements, Layouter& layouter, ImageMerge& merge) {
    layouter.layout(elements);
    return merge.merge(elements, layouter.mergeWidth(), layouter.mergeHeight());
}

TEST(AlphaBlend, MatchesStraightAlphaOverForEveryAlphaAndValue) {
    // Row = alpha, column = top value; three bottoms.
    auto top = media::PixelBuffer::create(256, 256, media::PixelFormat::BGRA);
    for (int a = 0; a < 256; ++a)
        for (int v = 0; v < 256; ++v) {
            uint8_t* p = top->baseAddress() + a * top->bytesPerRow() + 4 * v;
            p[0] = uint8_t(v), p[1] = uint8_t(255 - v), p[2] = uint8_t(v / 2), p[3] = uint8_t(a);
        }
    for (const int b : {0, 77, 255}) {
        auto bottom = solid(256, 256, uint8_t(b), uint8_t(255 - b), uint8_t(b), uint8_t(b));
        const imaging::Buffer t = imaging::Buffer::of(*top);
        const imaging::Buffer d = imaging::Buffer::of(*bottom);
        alphaBlend(t, d, d);
        for (int a = 0; a < 256; ++a)
            for (int v = 0; v < 256; ++v) {
                const uint8_t* p = at(bottom, v, a);
                ASSERT_EQ(p[0], reference(v, a, b)) << a << " " << v;
                ASSERT_EQ(p[1], reference(255 - v, a, 255 - b));
                ASSERT_EQ(p[2], reference(v / 2, a, b));
                ASSERT_EQ(p[3], reference(255, a, b));
            }
    }
}

TEST(AlphaBlend, OverOpaqueBlackGivesTheBlendsBytesOverABlackBottom) {
    // Row = alpha, column = top value; widths with a rest after the wide part.
    for (const int width : {256, 253}) {
        auto top = media::PixelBuffer::create(width, 256, media::PixelFormat::BGRA);
        for (int a = 0; a < 256; ++a)
            for (int v = 0; v < width; ++v) {
                uint8_t* p = top->baseAddress() + a * top->bytesPerRow() + 4 * v;
                p[0] = uint8_t(v), p[1] = uint8_t(255 - v), p[2] = uint8_t(v * 7), p[3] = uint8_t(a);
            }
        auto blended = solid(width, 256, 0, 0, 0, 255);
        auto over = media::PixelBuffer::create(width, 256, media::PixelFormat::BGRA);
        alphaBlend(imaging::Buffer::of(*top), imaging::Buffer::of(*blended), imaging::Buffer::of(*blended));
        overOpaqueBlack(imaging::Buffer::of(*top), imaging::Buffer::of(*over));
        for (int y = 0; y < 256; ++y)
            ASSERT_EQ(std::memcmp(over->baseAddress() + y * over->bytesPerRow(),
                                  blended->baseAddress() + y * blended->bytesPerRow(), 4 * std::size_t(width)),
                      0)
                << "width " << width << " alpha " << y;
        // In place, the same.
        overOpaqueBlack(imaging::Buffer::of(*top), imaging::Buffer::of(*top));
        for (int y = 0; y < 256; ++y)
            ASSERT_EQ(std::memcmp(top->baseAddress() + y * top->bytesPerRow(),
                                  blended->baseAddress() + y * blended->bytesPerRow(), 4 * std::size_t(width)),
                      0)
                << "in place, width " << width << " alpha " << y;
    }
}

// Without a background the lowest element covers the frame: what it keeps
// under transparent pixels must not survive into the frame, which every
// output shows without its alpha; the frame is what the preview shows over
// its dark ground, the picture's colour times its alpha, and opaque.
TEST(ImageMerge, TheLowestPictureIsPutOverOpaqueBlackWhateverItKeepsUnderItsAlpha) {
    const uint8_t red[3] = {0, 0, 191}, magenta[3] = {255, 0, 255};
    struct Case {
        const char* name;
        ElementType type;
        int width, height;  // of the picture
        const uint8_t* colour;
        uint8_t alpha;
    };
    const Case cases[] = {
        {"removed camera, no background", ElementType::camera, 640, 480, magenta, 0},
        {"camera at 50 %, no background", ElementType::camera, 640, 480, red, 127},
        {"opaque camera", ElementType::camera, 640, 480, red, 255},
        {"background's transparent part", ElementType::background, 1280, 720, magenta, 0},
        {"background's half-transparent part", ElementType::background, 1280, 720, magenta, 128},
        {"background scaled into the frame", ElementType::background, 1920, 1080, red, 127},
    };
    for (const auto& c : cases) {
        Layouter layouter;
        ImageMerge merge;
        const auto picture = solid(c.width, c.height, c.colour[0], c.colour[1], c.colour[2], c.alpha);
        std::vector<SceneElement> elements{element(c.type, picture, c.type == ElementType::camera
                                                                       ? std::optional<Rect>(Rect{0, 0, 788, 458})
                                                                       : std::nullopt)};
        if (c.type == ElementType::background)  // and the camera of another size over part of it
            elements.push_back(element(ElementType::camera, solid(1280, 720, 0, 200, 0), Rect{612, 352, 160, 90}));
        const auto out = composed(elements, layouter, merge);
        ASSERT_NE(out, nullptr) << c.name;
        for (const auto& [x, y] : {std::pair{0, 0}, {out->width() / 3, out->height() / 2}, {7, out->height() - 1}}) {
            const uint8_t* p = at(out, x, y);
            for (int channel = 0; channel < 3; ++channel)
                EXPECT_EQ(p[channel], reference(c.colour[channel], c.alpha, 0))
                    << c.name << " channel " << channel << " at " << x << "," << y;
            EXPECT_EQ(p[3], 255) << c.name;
        }
    }
}

TEST(ImageMerge, BlendWithTopAlphaNoneHalfAndFull) {
    struct Case {
        uint8_t alpha;
        uint8_t blue, alphaOut;
    };
    // top blue 200 over bottom blue 100 (opaque)
    const Case cases[] = {{0, 100, 255}, {128, 150, 255}, {255, 200, 255}};
    ImageMerge merge;
    for (const auto& c : cases) {
        auto out = merge.blend(solid(40, 20, 200, 0, 0, c.alpha), solid(80, 40, 100, 0, 0));
        ASSERT_NE(out, nullptr);
        EXPECT_EQ(out->width(), 40);
        EXPECT_EQ(at(out, 7, 7)[0], c.blue) << int(c.alpha);
        EXPECT_EQ(at(out, 7, 7)[3], c.alphaOut);
    }
    EXPECT_EQ(merge.blend(nullptr, solid(4, 4, 0, 0, 0)), nullptr);
}

TEST(ImageMerge, ElementsAreScaledIntoTheirRegionsOverTheCanvas) {
    ImageMerge merge;
    log::Capture capture;
    auto brand = solid(10, 10, 0, 0, 255, 255);
    const std::vector<SceneElement> elements{
        element(ElementType::background, solid(320, 180, 255, 0, 0), Rect{0, 0, 160, 90}),
        element(ElementType::camera, solid(64, 64, 0, 255, 0), Rect{40, 20, 80, 50}),
        element(ElementType::brand, brand, Rect{150, 80, 10, 10}),  // read in place
        element(ElementType::brand, brand, Rect{155, 80, 10, 10}),  // leaves the canvas
        element(ElementType::brand, nullptr, Rect{0, 0, 10, 10}),   // nothing to draw
    };
    auto out = merge.merge(elements, 160, 90);
    ASSERT_NE(out, nullptr);
    EXPECT_EQ(out->width(), 160);
    EXPECT_EQ(out->height(), 90);
    EXPECT_EQ(at(out, 5, 5)[0], 255);   // background, scaled down
    // An opaque picture scaled into its region stays exactly opaque, so
    // nothing of the canvas shows through it.
    EXPECT_EQ(at(out, 80, 45)[1], 255);  // camera inside its region
    EXPECT_EQ(at(out, 80, 45)[0], 0);
    EXPECT_EQ(at(out, 80, 45)[3], 255);
    EXPECT_EQ(at(out, 39, 45)[1], 0);   // and nowhere else
    EXPECT_EQ(at(out, 155, 85)[2], 255);
    EXPECT_EQ(capture.count("ROI is out of bounds."), 1u);

    EXPECT_EQ(merge.merge({}, 160, 90), nullptr);
    EXPECT_EQ(merge.merge({element(ElementType::background, nullptr, Rect{0, 0, 4, 4})}, 160, 90), nullptr);
}


bool opaqueBlack(const uint8_t* p) { return p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 255; }

TEST(ImageMerge, APictureInACornerAloneStandsThereInAnOpaqueFrameOfTheFramesSize) {
    const uint8_t green[3] = {0, 200, 0};
    struct Case {
        const char* name;
        SceneElement element;
        int width, height;
        Rect shown;  // in the frame
    };
    const Case cases[] = {
        {"brand", element(ElementType::brand, solid(32, 14, 0, 200, 0), Rect{1232, 16, 32, 14}), 1280, 720,
         {1232, 16, 32, 14}},
        {"camera in its corner box",
         element(ElementType::camera, solid(1280, 720, 0, 200, 0), Rect{612, 352, 160, 90}), 1280, 720,
         {994.3, 553.4, 259.9, 141.5}},
    };
    for (const auto& c : cases) {
        Layouter layouter;
        ImageMerge merge;
        log::Capture capture;
        const auto out = composed({c.element}, layouter, merge);
        ASSERT_NE(out, nullptr) << c.name;
        EXPECT_EQ(out->width(), c.width) << c.name;
        EXPECT_EQ(out->height(), c.height) << c.name;
        const auto patch = patchOf(*out, green, 4);
        EXPECT_NEAR(patch.left, c.shown.x, 1) << c.name;
        EXPECT_NEAR(patch.top, c.shown.y, 1) << c.name;
        EXPECT_NEAR(patch.width(), c.shown.width, 1) << c.name;
        EXPECT_NEAR(patch.height(), c.shown.height, 1) << c.name;
        EXPECT_EQ(patch.pixels, long(patch.width()) * patch.height()) << c.name;
        // Everything else is opaque black, as the preview's backdrop.
        for (const auto& [x, y] : {std::pair{0, 0}, {c.width - 1, c.height - 1}, {10, c.height / 2}})
            EXPECT_TRUE(opaqueBlack(at(out, x, y))) << c.name << " at " << x << "," << y;
        EXPECT_EQ(capture.count("ROI is out of bounds."), 0u);
    }
}

TEST(ImageMerge, NoPictureIsDrawnOutOfShape) {
    const uint8_t sky[3] = {200, 120, 40}, sun[3] = {40, 220, 250}, phone[3] = {0, 160, 0};
    struct Case {
        const char* name;
        std::pair<int, int> camera;
        Rect box;  // the camera box in preview points
        int width, height;
        double sunX, sunY, sunDiameter;
    };
    const Case cases[] = {
        // The turned phone stands in the middle of a 16:9 frame, over the
        // whole background: the sun beside it stays round and in its place.
        {"turned phone", {720, 1280}, {0, 0, 788, 458}, 1280, 720, 200, 360, 201},
        // A 4:3 camera in its corner box: the 16:9 background fills the 4:3
        // frame, cut at the sides, the sun round in the middle.
        {"4:3 camera in the corner", {640, 480}, {612, 352, 160, 90}, 640, 480, 320, 240, 134},
    };
    for (const auto& c : cases) {
        Layouter layouter;
        ImageMerge merge;
        const auto background = discPicture(1280, 720, c.name[0] == 't' ? 200 : 640, 360, 100, sky, sun);
        const auto out = composed({element(ElementType::background, background),
                                   element(ElementType::camera, solid(c.camera.first, c.camera.second, 0, 160, 0),
                                           c.box)},
                                  layouter, merge);
        ASSERT_NE(out, nullptr) << c.name;
        EXPECT_EQ(out->width(), c.width) << c.name;
        EXPECT_EQ(out->height(), c.height) << c.name;
        const auto disc = patchOf(*out, sun, 8);
        EXPECT_NEAR(disc.roundness(), 1.0, 0.03) << c.name << ": " << disc.width() << "x" << disc.height();
        EXPECT_NEAR(disc.width(), c.sunDiameter, 2) << c.name;
        EXPECT_NEAR((disc.left + disc.right) / 2.0, c.sunX, 2) << c.name;
        EXPECT_NEAR((disc.top + disc.bottom) / 2.0, c.sunY, 2) << c.name;
    }

    // The turned phone itself: fitted to the frame's height, centred across,
    // the background on both sides of it.
    Layouter layouter;
    ImageMerge merge;
    const auto out = composed({element(ElementType::background, solid(1280, 720, sky[0], sky[1], sky[2])),
                               element(ElementType::camera, solid(720, 1280, 0, 160, 0), Rect{0, 0, 788, 458})},
                              layouter, merge);
    ASSERT_NE(out, nullptr);
    const auto standing = patchOf(*out, phone, 4);
    EXPECT_EQ(standing.top, 0);
    EXPECT_EQ(standing.height(), 720);
    EXPECT_NEAR(standing.width(), 405, 1);
    EXPECT_NEAR(standing.left, (1280 - 405) / 2, 1);
    EXPECT_EQ(patchOf(*out, sky, 4).width(), 1280);
}

}  // namespace
}  // namespace velorin
