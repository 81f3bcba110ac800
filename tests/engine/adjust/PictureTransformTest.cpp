// SPDX-License-Identifier: GPL-3.0-or-later
// Flip, rotation and transparency on frames with padded rows.

#include <gtest/gtest.h>

#include "engine/adjust/AdjustFakes.h"
#include "engine/adjust/FlipAdjust.h"
#include "engine/adjust/RotationAdjust.h"
#include "engine/adjust/TransparencyAdjust.h"

namespace velorin {
namespace {

using namespace test;

// Sends small numbered frames through the flip, rotation and transparency stages and compares
// pixels, sizes and buffer identity with what should come out. The run() helper gives the stage a
// new collector for each frame and reads it as soon as adjustWithChannel() returns, so these tests
// rely on stages that deliver on the calling thread. The same pointer back means the frame was
// passed on or changed in place, another pointer means a new buffer, and nullptr means that
// nothing was delivered. The first value of the channel decides whether a stage does its work here
// or hands its setting to the registry for the phone.
constexpr uint64_t kPhone = 2, kIPhoneWifi = 3, kLocal = 9;

// Needs no lock, because results arrive on the thread that offered the frame.
class Results : public AdjustResultDelegate {
public:
    void adjustResultWithSender(const IAdjust&, const ChannelRef&, const media::PixelBufferRef& buffer) override {
        buffers.push_back(buffer);
    }
    std::vector<media::PixelBufferRef> buffers;
};

// Runs one frame through a stage and returns what it delivered (nothing: nullptr).
template <class Stage>
media::PixelBufferRef run(Stage& stage, const ChannelRef& source, const media::PixelBufferRef& frame) {
    // A new collector for each call keeps buffers[0] tied to this frame, even when one stage is
    // run several times.
    auto results = std::make_shared<Results>();
    stage.setDelegate(results);
    stage.adjustWithChannel(source, frame);
    EXPECT_LE(results->buffers.size(), 1u);
    return results->buffers.empty() ? nullptr : results->buffers[0];
}

class PictureTransform : public ::testing::TestWithParam<int> {
protected:
    // Members are initialised in the order they are declared, so width and height must stay above
    // frame, which is built from them.
    const int width = GetParam(), height = 3;
    media::PixelBufferRef frame = numbered(width, height);
    ChannelRef local = channel(kLocal, "CAM");
};

TEST_P(PictureTransform, FlipMirrorsLeftRightOrTopBottom) {
    // Without padding, a stage that steps by 4 * width instead of bytesPerRow() would pass
    // unnoticed.
    ASSERT_GT(frame->bytesPerRow(), std::size_t(4 * width));  // padded rows
    FlipAdjust flip(1);
    auto mirrored = run(flip, local, frame);
    // The result has to be a new buffer: frame is the source of the second run and the reference
    // for both comparisons.
    ASSERT_TRUE(mirrored && mirrored != frame);
    flip.adjustMetadata()->setAdjustLabel(int64_t{1});
    auto flipped = run(flip, local, frame);
    ASSERT_TRUE(flipped && flipped != frame);
    ASSERT_EQ(mirrored->width(), width);
    for (int y = 0; y < height; ++y)
        for (int x = 0; x < width; ++x) {
            ASSERT_EQ(pixelAt(mirrored, width - 1 - x, y), pixelAt(frame, x, y)) << x << "," << y;
            ASSERT_EQ(pixelAt(flipped, x, height - 1 - y), pixelAt(frame, x, y)) << x << "," << y;
        }
}

TEST_P(PictureTransform, PositiveAnglesTurnClockwise) {
    RotationAdjust rotation(2);
    // The first three are the same quarter turn: -270 + 360 = 90 and 450 - 360 = 90. Likewise 180
    // equals -180, and 270 equals -90.
    for (const int64_t angle : {90, -270, 450, 180, -180, 270, -90}) {
        rotation.adjustMetadata()->setAdjustLabel(angle);
        auto turned = run(rotation, local, frame);
        ASSERT_TRUE(turned && turned != frame) << angle;
        const int turn = *RotationAdjust::clockwiseTurn(angle);
        const bool sideways = turn % 180 != 0;
        ASSERT_EQ(turned->width(), sideways ? height : width) << angle;
        ASSERT_EQ(turned->height(), sideways ? width : height) << angle;
        for (int y = 0; y < height; ++y)
            for (int x = 0; x < width; ++x) {
                // Where source pixel (x, y) lands after a clockwise turn.
                const int tx = turn == 90 ? height - 1 - y : turn == 180 ? width - 1 - x : y;
                // With a 5 x 3 frame, pixel (0, 0) lands at (2, 0) for 90, the top right of the 3
                // x 5 result, and at (0, 4) for 270, its bottom left. The last branch of both
                // formulas stands for 270, so the list above may hold only quarter and half turns.
                const int ty = turn == 90 ? x : turn == 180 ? height - 1 - y : width - 1 - x;
                ASSERT_EQ(pixelAt(turned, tx, ty), pixelAt(frame, x, y)) << angle << " at " << x << "," << y;
            }
    }
}

TEST_P(PictureTransform, HalfOpacityTruncatesAlphaOnlyInPlace) {
    auto before = numbered(width, height);
    TransparencyAdjust transparency(6);
    transparency.adjustMetadata()->setAdjustLabel(0.5f);
    // Padding bytes must stay as they were.
    const std::size_t padding = frame->bytesPerRow() - 4 * std::size_t(width);
    for (int y = 0; y < height; ++y) std::memset(frame->baseAddress() + y * frame->bytesPerRow() + 4 * width, 0xAB, padding);
    EXPECT_EQ(run(transparency, local, frame), frame);
    for (int y = 0; y < height; ++y) {
        for (int x = 0; x < width; ++x) {
            // Half of 255 is 127.5, which truncates to 127; rounding would give 128.
            ASSERT_EQ(pixelAt(frame, x, y) >> 24, 127u) << x << "," << y;
            ASSERT_EQ(pixelAt(frame, x, y) & 0xFFFFFF, pixelAt(before, x, y) & 0xFFFFFF);
        }
        // The first byte after the picture is the one that a loop running a pixel too far would
        // hit.
        ASSERT_EQ(frame->baseAddress()[y * frame->bytesPerRow() + 4 * width], 0xAB);
    }
}

// Both widths must give padded rows, or the assertion at the start of the flip test fails.
INSTANTIATE_TEST_SUITE_P(Widths, PictureTransform, ::testing::Values(5, 1080));

TEST(RotationAdjust, WholeTurnsPassTheVeryBufferAndQuarterTurnsSwapTheSize) {
    RotationAdjust rotation(2);
    auto local = channel(kLocal, "CAM");
    auto frame = numbered(1280, 720);
    // Whole turns in either direction leave nothing to do, so no new buffer is made.
    for (const int64_t angle : {0, 360, -720}) {
        rotation.adjustMetadata()->setAdjustLabel(angle);
        EXPECT_EQ(run(rotation, local, frame), frame) << angle;
    }
    const std::tuple<int64_t, int, int> sizes[] = {{-90, 720, 1280}, {270, 720, 1280}, {180, 1280, 720}};
    for (const auto& [angle, w, h] : sizes) {
        rotation.adjustMetadata()->setAdjustLabel(angle);
        auto turned = run(rotation, local, frame);
        ASSERT_TRUE(turned);
        EXPECT_EQ(turned->width(), w) << angle;
        EXPECT_EQ(turned->height(), h) << angle;
    }
    // Any other angle turns too, into the sideways size, its corners clear.
    rotation.adjustMetadata()->setAdjustLabel(int64_t{45});
    auto turned = run(rotation, local, frame);
    ASSERT_TRUE(turned);
    EXPECT_NE(turned, frame);
    EXPECT_EQ(turned->width(), 720);
    EXPECT_EQ(turned->height(), 1280);
    EXPECT_EQ(turned->baseAddress()[3], 0);  // top-left corner: outside the picture
}

TEST(TransparencyAdjust, OpacityOnePassesUntouchedZeroClearsAndRemovalResets) {
    TransparencyAdjust transparency(6);
    auto local = channel(kLocal, "CAM");
    auto frame = numbered(7, 2);
    auto reference = numbered(7, 2);
    // No label has been set yet, so this also shows that a new stage starts at full opacity.
    EXPECT_EQ(run(transparency, local, frame), frame);
    EXPECT_EQ(std::memcmp(frame->baseAddress(), reference->baseAddress(), frame->dataSize()), 0);

    transparency.adjustMetadata()->setAdjustLabel(3.0f);  // clamped to 1
    EXPECT_EQ(run(transparency, local, frame), frame);
    EXPECT_EQ(pixelAt(frame, 6, 1), pixelAt(reference, 6, 1));

    transparency.adjustMetadata()->setAdjustLabel(0.0f);
    EXPECT_EQ(run(transparency, local, frame), frame);
    // At zero the whole pixel is cleared, colour included, whereas half opacity touches alpha
    // alone.
    for (int y = 0; y < 2; ++y)
        for (int x = 0; x < 7; ++x) EXPECT_EQ(pixelAt(frame, x, y), 0u);

    transparency.removeAdjust();
    EXPECT_EQ(transparency.adjustMetadata()->floatLabel(), 1.0f);
}

TEST(PhoneStep, AChangedSettingGoesToThePhoneOnceAndSwallowsThatFrame) {
    RegistryScope scope;
    FlipAdjust flip(1);
    auto phone = channel(kPhone, "PHONE", "192.168.1.20");
    auto frame = numbered(4, 2);
    // A new stage counts its setting as changed without setValueChanged() being called, so the
    // very first frame sends it and is not delivered.
    EXPECT_EQ(run(flip, phone, frame), nullptr);
    ASSERT_EQ(scope.registry->count(), 1u);
    EXPECT_EQ(scope.registry->sent[0].first, "192.168.1.20");
    // The registry gets the stage's own metadata object, compared here by pointer.
    EXPECT_EQ(scope.registry->sent[0].second, flip.adjustMetadata());
    EXPECT_FALSE(flip.adjustMetadata()->valueChanged());
    // With the flag cleared the frame passes as the same buffer: the flip is left to the phone.
    EXPECT_EQ(run(flip, phone, frame), frame);
    EXPECT_EQ(run(flip, phone, frame), frame);
    EXPECT_EQ(scope.registry->count(), 1u);

    // A new setting: sent again with the next frame.
    flip.adjustMetadata()->setValueChanged(true);
    EXPECT_EQ(run(flip, phone, frame), nullptr);
    EXPECT_EQ(scope.registry->count(), 2u);
}

TEST(PhoneStep, WithoutADeviceTheFramePassesAndNothingIsSent) {
    RegistryScope scope;
    RotationAdjust rotation(2);
    rotation.adjustMetadata()->setAdjustLabel(int64_t{90});
    auto frame = numbered(4, 2);
    // This channel has no address to send to. The flag stays set, so the setting still counts as
    // unsent.
    EXPECT_EQ(run(rotation, channel(kPhone, "PHONE"), frame), frame);
    EXPECT_EQ(scope.registry->count(), 0u);
    EXPECT_TRUE(rotation.adjustMetadata()->valueChanged());
}

TEST(PhoneStep, AnIPhoneOnWifiRotatesHereButFlipsOnThePhone) {
    RegistryScope scope;
    auto wifi = channel(kIPhoneWifi, "IPHONE", "10.1.1.5");
    auto frame = numbered(6, 4);
    RotationAdjust rotation(2);
    rotation.adjustMetadata()->setAdjustLabel(int64_t{90});
    auto turned = run(rotation, wifi, frame);
    ASSERT_TRUE(turned);
    // A 6 x 4 frame turned by 90 is 4 wide, which shows that the turn was made here.
    EXPECT_EQ(turned->width(), 4);
    EXPECT_EQ(scope.registry->count(), 0u);
    FlipAdjust flip(1);
    EXPECT_EQ(run(flip, wifi, frame), nullptr);
    EXPECT_EQ(scope.registry->count(), 1u);
}

}  // namespace
}  // namespace velorin
