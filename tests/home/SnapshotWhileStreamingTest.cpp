// SPDX-License-Identifier: GPL-3.0-or-later
// A snapshot taken while the camera-extension output runs, against the real
// extension program: the camera keeps getting the composition through the
// whole count-down and after it, and the snapshot holds the composed picture.

#include <stdlib.h>

#include "ExtensionFixture.h"
#include "core/ImageHelper.h"
#include "core/SettingManager.h"
#include "core/VImageConvert.h"
#include "home/ControlHarness.h"

namespace velorin::test {
namespace {

TEST_F(ExtensionOutputTest, ASnapshotKeepsTheRunningOutputGoingThroughItsCountDown) {
    // No sound server: the shutter and the microphone find nothing.
    setenv("PULSE_SERVER", "unix:/nonexistent/velorin-no-server", 1);
    TempDir dir;
    auto& settings = SettingManager::shareSettingManager();
    settings.setSnapshotDir(dir.path() + "/Pictures");
    settings.setSnapshotDelay("3");
    settings.setSnapshotFormat("png");
    settings.setSnapshotSound("close");
    HeldSleeper sleeper;
    auto control = SnapshotRecordController::create({layer, nullptr, sleeper.sleeper()});
    auto published = std::make_shared<Published>();
    control->setDelegate(published);
    std::weak_ptr<SnapshotRecordController> weak = control;
    auto snapshot = std::make_shared<FrameStep>([weak](const media::PixelBufferRef& frame) {
        if (auto target = weak.lock()) target->composedFrame(frame);
    });
    road->addOutput(FrameRoad::Place::snapshot, snapshot);

    link->observeCameraConnected();
    ASSERT_TRUE(activateAndList());
    ASSERT_TRUE(mainUntil([&] { return sinkReady(); }));
    ASSERT_TRUE(reader.open());
    output->setPushStreamToCameraExtension(true);
    ASSERT_TRUE(eventually([&] { return count(reader.since(0), &SeenFrame::composed) >= 3; }));
    ASSERT_EQ(layer->referenceCount(), 1);

    // The count-down is held in its first second: the camera still gets the
    // composition, and nothing is saved yet.
    sleeper.hold();
    ASSERT_TRUE(control->snapshotButton());
    ASSERT_TRUE(sleeper.waitForSleeps(1));
    const int64_t during = media::host::nowNanos();
    EXPECT_TRUE(eventually([&] { return count(reader.since(during), &SeenFrame::composed) >= 5; }));
    EXPECT_TRUE(layer->isRunning());
    EXPECT_EQ(layer->referenceCount(), 1);
    EXPECT_TRUE(output->holdsLayer());
    EXPECT_TRUE(published->snapshots.empty());
    std::error_code ignored;
    EXPECT_TRUE(std::filesystem::is_empty(dir.path() + "/Pictures", ignored));

    sleeper.release();
    ASSERT_TRUE(runMainUntil([&] { return !published->snapshots.empty() && !control->delaying(); }));
    ASSERT_TRUE(published->snapshots.front().has_value());
    const auto image = ImageHelper::loadCGImage(*published->snapshots.front());
    ASSERT_TRUE(image);
    EXPECT_EQ(image->width(), 1280);
    EXPECT_EQ(image->height(), 720);
    const auto pixels = VImageConvert::cgImageToBuffer(image);
    for (int q = 0; q < 4; ++q) {
        const uint8_t* p = pixels.view().row(q >= 2 ? 540 : 180) + 4 * (q % 2 ? 960 : 320);
        EXPECT_TRUE(near({p[0], p[1], p[2]}, kQuadrants[q])) << "quadrant " << q;
    }
    EXPECT_EQ(sleeper.asked().size(), 3u);

    // The snapshot gave back only its own reference: the output goes on.
    EXPECT_EQ(layer->referenceCount(), 1);
    EXPECT_TRUE(output->holdsLayer());
    const int64_t after = media::host::nowNanos();
    EXPECT_TRUE(eventually([&] { return count(reader.since(after), &SeenFrame::composed) >= 3; }));

    snapshot.reset();
    unsetenv("PULSE_SERVER");
}

}  // namespace
}  // namespace velorin::test
