// SPDX-License-Identifier: GPL-3.0-or-later
// The leaving picture on the camera-extension output while the recorder
// still gets the composed frames.

#include <cstdio>

#include "ExtensionFixture.h"
#include "engine/RecordServive.h"

namespace velorin::test {
namespace {

// The mean colour of one quadrant of the recording's middle frame, as FFmpeg decodes it.
std::optional<Bgr> recordedQuadrant(const std::string& path, int quadrant) {
    const std::string crop = "crop=iw/4:ih/4:" + std::string(quadrant % 2 ? "iw*5/8" : "iw/8") + ":" +
                             std::string(quadrant / 2 ? "ih*5/8" : "ih/8");
    const std::string command = "ffmpeg -v error -ss 1 -i '" + path + "' -frames:v 1 -vf " + crop +
                                ",scale=1:1 -f rawvideo -pix_fmt bgra - 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    uint8_t p[4] = {};
    const std::size_t n = fread(p, 1, 4, pipe);
    pclose(pipe);
    if (n != 4) return std::nullopt;
    return Bgr{p[0], p[1], p[2]};
}

TEST_F(ExtensionOutputTest, LeavingPictureGoesOutTwiceASecondWhileTheRecordingKeepsTheComposition) {
    link->observeCameraConnected();
    ASSERT_TRUE(activateAndList());
    ASSERT_TRUE(mainUntil([&] { return sinkReady(); }));
    ASSERT_TRUE(reader.open());
    TempDir dir;
    auto record = RecordServive::create();
    record->start({"720", "mp4", dir.path()});
    std::atomic<int> recorded{0};
    output->setRecorderHook([&](const media::PixelBufferRef& frame) {
        ++recorded;
        record->push(frame);
    });
    output->setPushStreamToCameraExtension(true);
    ASSERT_TRUE(eventually([&] { return count(reader.since(0), &SeenFrame::composed) >= 3; }));

    output->setLeave(true);
    EXPECT_TRUE(eventually([&] { return output->leavingLoops() == 1; }, 1000ms));
    std::this_thread::sleep_for(150ms);  // a composed frame in flight may still arrive
    const int64_t from = media::host::nowNanos();
    const int recordedBefore = recorded.load();
    std::this_thread::sleep_for(2100ms);
    auto frames = reader.since(from);
    EXPECT_EQ(count(frames, &SeenFrame::composed), 0);
    EXPECT_GE(count(frames, &SeenFrame::leaving), 3);
    EXPECT_LE(count(frames, &SeenFrame::leaving), 6);
    EXPECT_EQ(count(frames, &SeenFrame::leaving), int(frames.size()));
    EXPECT_GE(recorded.load() - recordedBefore, 40);  // the composition still runs at 25 a second

    output->setLeave(false);
    EXPECT_TRUE(eventually([&] { return output->leavingLoops() == 0; }, 1000ms));
    const int64_t back = media::host::nowNanos();
    EXPECT_TRUE(eventually([&] { return count(reader.since(back), &SeenFrame::composed) >= 3; }));
    output->setRecorderHook(nullptr);
    record->stop();

    const auto files = dir.files();
    ASSERT_EQ(files.size(), 1u);
    const std::string path = dir.path() + "/" + files[0];
    EXPECT_GE(number(probe(path, "v:0"), "nb_read_frames"), 50);
    for (int q = 0; q < 4; ++q) {
        const auto colour = recordedQuadrant(path, q);
        ASSERT_TRUE(colour) << "quadrant " << q;
        EXPECT_TRUE(near(*colour, kQuadrants[q], 16)) << "quadrant " << q << ": " << int(colour->b) << ","
                                                      << int(colour->g) << "," << int(colour->r);
    }
}

TEST_F(ExtensionOutputTest, AnOutputSwitchedOnWhileAwayGetsThePictureAndQuickTogglesLeaveOneLoop) {
    link->observeCameraConnected();
    ASSERT_TRUE(activateAndList());
    ASSERT_TRUE(mainUntil([&] { return sinkReady(); }));
    ASSERT_TRUE(reader.open());
    output->setLeave(true);  // no output on yet
    EXPECT_TRUE(eventually([&] { return output->leavingLoops() == 1; }, 1000ms));
    output->setPushStreamToCameraExtension(true);
    EXPECT_TRUE(eventually([&] { return count(reader.since(0), &SeenFrame::leaving) >= 1; }, 1500ms));

    for (int i = 0; i < 5; ++i) {
        output->setLeave(false);
        output->setLeave(true);
        output->setLeave(true);  // a write that changes nothing starts nothing
    }
    EXPECT_TRUE(eventually([&] { return output->leavingLoops() == 1; }, 1000ms));
    const int64_t from = media::host::nowNanos();
    std::this_thread::sleep_for(1600ms);
    EXPECT_EQ(output->leavingLoops(), 1);
    const int leaving = count(reader.since(from), &SeenFrame::leaving);
    EXPECT_GE(leaving, 2);
    EXPECT_LE(leaving, 5);  // one loop: twice a second, never ten
    output->setLeave(false);
    EXPECT_TRUE(eventually([&] { return output->leavingLoops() == 0; }, 1000ms));
}

}  // namespace
}  // namespace velorin::test
