// SPDX-License-Identifier: GPL-3.0-or-later
#include "home/BrandOverlay.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>

#include "core/ImageHelper.h"
#include "support/MediaProbe.h"

namespace velorin {
namespace {

// Gives the address of pixel (x, y). Rows are stepped by bytesPerRow, since a row may be longer
// than its 4 bytes per pixel. Bytes 0 to 2 hold the colour in the order test::solid takes it, and
// byte 3 holds alpha. No bounds are checked, so callers keep x and y inside the buffer.
uint8_t* at(const media::PixelBufferRef& buffer, int x, int y) {
    return buffer->baseAddress() + y * buffer->bytesPerRow() + 4 * x;
}

// Keeps a reference to the latest composed frame. It stays empty until the layer delivers one,
// which is how a test can tell that nothing was composed.
struct LastFrame : MergeDelegate {
    media::PixelBufferRef frame;
    void mergeOutputWithBuffer(const media::PixelBufferRef& buffer) override { frame = buffer; }
};

class BrandOverlayTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The expected corner offsets are worked out from this size, so changing it means changing
        // the table in the corner test.
        layer->layouter().setVisioSize(788, 458);
        writeBrand(400, 200, 200);
    }
    // An opaque green picture with a half-transparent left column, written
    // and handed to the overlay as the picture of its file.
    void writeBrand(int width, int height, uint8_t alpha) {
        auto picture = test::solid(width, height, 0, 255, 0);
        // Only alpha changes, and only in column 0, so one picture offers both an opaque and a
        // translucent pixel to check.
        for (int y = 0; y < height; ++y) at(picture, 0, y)[3] = alpha;
        ASSERT_TRUE(ImageHelper::writePixelBuffer(picture, brandPath));
        auto ready = BrandPicture::load(brandPath);
        ASSERT_TRUE(ready);
        // Writing the file is not enough: applyBrand uses only a picture that was adopted for the
        // path. Adopting again for the same path replaces the held one.
        overlay.adopt(brandPath, std::move(ready));
    }
    bool inScene() const {
        const auto elements = layer->snapshotElements();
        return std::any_of(elements.begin(), elements.end(),
                           [&](const SceneElement& e) { return e.type() == ElementType::brand; });
    }

    // Members are built in this order: brandPath needs dir, and overlay needs layer.
    test::TempDir dir;
    std::string brandPath = dir.path() + "/brand.png";
    std::shared_ptr<Layer> layer = Layer::create();
    BrandOverlay overlay{layer};
};

TEST_F(BrandOverlayTest, EachCornerPlacesTheOverlaySixteenPointsIn) {
    struct CornerCase {
        BrandPosition position;
        double x, y;
    };
    // The far corners are the preview size less the overlay and the 16 point margin: 788 - 160 -
    // 16 = 612 across and 458 - 80 - 16 = 362 down.
    const CornerCase cases[] = {{BrandPosition::leftup, 16, 16},
                                {BrandPosition::leftdown, 16, 362},
                                {BrandPosition::rightup, 612, 16},
                                {BrandPosition::rightdown, 612, 362}};
    for (const auto& c : cases) {
        BrandStyle style{.brandOpened = true, .position = c.position};
        const auto result = overlay.applyBrand(style, brandPath);
        ASSERT_EQ(result.outcome, BrandOverlay::Outcome::shown);
        // At the default zoom the 400 x 200 picture is laid out 160 wide, and the height follows
        // its 2:1 shape. The image sizes below stay those of the source.
        EXPECT_EQ(result.shown.width, 160);
        EXPECT_EQ(result.shown.height, 80);
        EXPECT_EQ(result.shown.imageWidth, 400);
        EXPECT_EQ(result.shown.imageHeight, 200);
        EXPECT_DOUBLE_EQ(result.shown.offsetX, c.x);
        EXPECT_DOUBLE_EQ(result.shown.offsetY, c.y);
        ASSERT_TRUE(result.shown.picture);
        EXPECT_EQ(result.shown.picture->width(), 160);
        EXPECT_EQ(result.shown.picture->height(), 80);
        const auto element = overlay.brandElement();
        EXPECT_EQ(element->z_deep(), 3);
        EXPECT_EQ(element->type(), ElementType::brand);
        // The result speaks in preview points while the element's region is normalized, so the
        // expected rectangle goes through the layer's conversion.
        EXPECT_EQ(element->roi(), layer->visioToNormalize(Rect{c.x, c.y, 160, 80}));
        EXPECT_EQ(element->buffer(), result.shown.picture);
    }
    EXPECT_EQ(layer->snapshotElements().size(), 1u);  // one element, reused
    // The picture held is laid out again for each call.
    layer->layouter().setVisioSize(1280, 720);
    EXPECT_EQ(overlay.applyBrand({.brandOpened = true, .brandZoomValue = 100}, brandPath).shown.width, 480);
    // A new picture handed in for the same file takes the old one's place.
    writeBrand(200, 100, 255);
    const auto result = overlay.applyBrand({.brandOpened = true}, brandPath);
    EXPECT_EQ(result.shown.imageWidth, 200);
    // The width is 160 for the old and the new picture alike, so only imageWidth tells that the
    // new one was used.
    EXPECT_EQ(result.shown.width, 160);
}

TEST_F(BrandOverlayTest, WithoutAPreviewSizeTheOffsetsStay) {
    // With no preview size a right or lower corner would come out negative (0 - 160 - 16 = -176),
    // so the style's own offsets are used and the brand is still shown.
    layer->layouter().setVisioSize(0, 0);
    const auto result =
        overlay.applyBrand({.brandOpened = true, .position = BrandPosition::rightdown, .offsetX = 30, .offsetY = 40},
                           brandPath);
    ASSERT_EQ(result.outcome, BrandOverlay::Outcome::shown);
    EXPECT_DOUBLE_EQ(result.shown.offsetX, 30);
    EXPECT_DOUBLE_EQ(result.shown.offsetY, 40);
}

TEST_F(BrandOverlayTest, TransparencyScalesAlphaWithinZeroToOne) {
    writeBrand(160, 80, 200);  // overlay size equals the picture: the kept picture must stay unfaded
    struct AlphaCase {
        int transparency;
        int opaque;  // the alpha an opaque pixel gets
        int half;    // the alpha of the 200 column
    };
    // Values are clamped to 0 to 100 and then multiply alpha: at 50, 255 becomes 127.5 and 200
    // becomes 100. The last case expects full alpha after the zero cases, which fails if an
    // earlier call faded the held picture.
    const AlphaCase cases[] = {{100, 255, 200}, {50, 128, 100}, {0, 0, 0}, {-40, 0, 0}, {250, 255, 200}};
    for (const auto& c : cases) {
        const auto result = overlay.applyBrand({.brandOpened = true, .transparencyValue = c.transparency}, brandPath);
        ASSERT_EQ(result.outcome, BrandOverlay::Outcome::shown) << c.transparency;
        const auto& picture = result.shown.picture;
        // Pixel (80, 40) is in the opaque area and (0, 40) in the translucent column. The
        // tolerance of 1 leaves the rounding of 127.5 open.
        EXPECT_NEAR(at(picture, 80, 40)[3], c.opaque, 1) << c.transparency;
        EXPECT_NEAR(at(picture, 0, 40)[3], c.half, 1) << c.transparency;
    }
}

TEST_F(BrandOverlayTest, SwitchedOffOrWithoutImageTheBrandGoesAndABadFileLeavesIt) {
    ASSERT_EQ(overlay.applyBrand({.brandOpened = true}, brandPath).outcome, BrandOverlay::Outcome::shown);
    EXPECT_TRUE(inScene());
    EXPECT_EQ(overlay.applyBrand({.brandOpened = false}, brandPath).outcome, BrandOverlay::Outcome::removed);
    EXPECT_FALSE(inScene());

    ASSERT_EQ(overlay.applyBrand({.brandOpened = true}, brandPath).outcome, BrandOverlay::Outcome::shown);
    // No path at all means no brand, so it is removed even though the style is on. A path without
    // a held picture, tested below, leaves the scene alone instead.
    EXPECT_EQ(overlay.applyBrand({.brandOpened = true}, std::nullopt).outcome, BrandOverlay::Outcome::removed);
    EXPECT_FALSE(inScene());

    ASSERT_EQ(overlay.applyBrand({.brandOpened = true}, brandPath).outcome, BrandOverlay::Outcome::shown);
    // A file whose picture it does not hold, a broken one (of which no
    // picture can be made) or one not yet decoded, is not read here.
    const std::string broken = dir.path() + "/broken.png";
    // The temporary stream closes at the end of this statement, so the text is on disk before load
    // reads it.
    std::ofstream(broken) << "not a picture";
    overlay.adopt(broken, BrandPicture::load(broken));
    EXPECT_EQ(overlay.held(broken), nullptr);
    EXPECT_EQ(overlay.applyBrand({.brandOpened = true, .brandZoomValue = 0}, broken).outcome,
              BrandOverlay::Outcome::unchanged);
    const std::string other = dir.path() + "/other.png";
    // A valid picture, but never adopted, so applyBrand must leave the old overlay in place rather
    // than decode it.
    ASSERT_TRUE(ImageHelper::writePixelBuffer(test::solid(40, 20, 0, 0, 255), other));
    EXPECT_EQ(overlay.applyBrand({.brandOpened = true}, other).outcome, BrandOverlay::Outcome::unchanged);
    EXPECT_EQ(overlay.applyBrand({.brandOpened = true}, dir.path() + "/missing.png").outcome,
              BrandOverlay::Outcome::unchanged);
    EXPECT_TRUE(inScene());
    EXPECT_EQ(overlay.brandElement()->buffer()->width(), 160);  // the previous overlay
    EXPECT_NE(overlay.held(brandPath), nullptr);
}

TEST_F(BrandOverlayTest, TheBrandIsDrawnAboveCameraAndBackground) {
    layer->layouter().setVisioSize(1280, 720);
    // Fully opaque, so nothing of the camera shows through and the colours can be compared
    // exactly.
    writeBrand(400, 200, 255);
    ASSERT_EQ(overlay.applyBrand({.brandOpened = true, .position = BrandPosition::rightdown}, brandPath).outcome,
              BrandOverlay::Outcome::shown);
    // Stored after the brand, so only the depth can put the brand on top.
    auto background = std::make_shared<SceneElement>();
    background->setType(ElementType::background);
    background->setZDeep(0);
    background->setBuffer(test::solid(1280, 720, 255, 0, 0));
    auto camera = std::make_shared<SceneElement>();
    camera->setType(ElementType::camera);
    camera->setZDeep(1);
    camera->setRoi(Rect{0, 0, 1280, 720});
    camera->setBuffer(test::solid(1280, 720, 0, 0, 255));
    layer->putElement(background);
    layer->putElement(camera);
    auto frames = std::make_shared<LastFrame>();
    layer->setDelegate(frames);
    // Called directly, so the test composes a frame without waiting for a clock. The delegate has
    // to be set first to receive it.
    layer->onTick();
    ASSERT_TRUE(frames->frame);
    const auto& frame = frames->frame;
    // The frame may have another size than the preview, so points are scaled: in a 1920 wide frame
    // the factor is 1.5 and (1184, 664), the overlay's centre, becomes (1776, 996).
    const double scale = frame->width() / 1280.0;
    // The overlay covers (1104, 624) to (1264, 704) in the 1280 x 720 space.
    const uint8_t* inside = at(frame, int(1184 * scale), int(664 * scale));
    EXPECT_EQ(inside[0], 0);
    EXPECT_EQ(inside[1], 255);
    EXPECT_EQ(inside[2], 0);
    const uint8_t* outside = at(frame, int(600 * scale), int(300 * scale));
    EXPECT_EQ(outside[2], 255);  // the camera over the background
    EXPECT_EQ(outside[1], 0);
}

}  // namespace
}  // namespace velorin
