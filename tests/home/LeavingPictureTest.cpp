// SPDX-License-Identifier: GPL-3.0-or-later
// The leaving picture on the camera-extension output while the recorder
// still gets the composed frames, from the frame road's one `leave`.

#include <array>
#include <cstdio>
#include <optional>

#include "ExtensionFixture.h"
#include "engine/recording/RecordServive.h"

namespace velorin::test {
namespace {

// The mean colour of each quadrant of the recording's frame at one second,
// as FFmpeg decodes it (the frame shrunk to 2x2 by averaging).
std::optional<std::array<Bgr, 4>> recordedQuadrants(const std::string& path) {
    const std::string command = "ffmpeg -v error -ss 1 -i '" + path +
                                "' -frames:v 1 -vf format=bgra,scale=2:2:flags=area -f rawvideo -pix_fmt bgra - 2>/dev/null";
    FILE* pipe = popen(command.c_str(), "r");
    if (!pipe) return std::nullopt;
    uint8_t p[16] = {};
    const std::size_t n = fread(p, 1, sizeof p, pipe);
    pclose(pipe);
    if (n != sizeof p) return std::nullopt;
    std::array<Bgr, 4> out;
    for (int q = 0; q < 4; ++q) out[q] = {p[4 * q], p[4 * q + 1], p[4 * q + 2]};
    return out;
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
    auto recorder = std::make_shared<FrameStep>([&](const media::PixelBufferRef& frame) {
        ++recorded;
        record->push(frame);
    });
    road->addOutput(FrameRoad::Place::recorder, recorder);
    output->setPushStreamToCameraExtension(true);
    ASSERT_TRUE(eventually([&] { return count(reader.since(0), &SeenFrame::composed) >= 3; }));

    // From the first leaving picture on: leaving pictures only, twice a
    // second (the fifth no sooner than some two seconds after the first),
    // while the recorder still gets the composition.
    const int64_t left = media::host::nowNanos();
    road->setLeave(true);
    EXPECT_TRUE(eventually([&] { return road->outputs().leavingLoops() == 1; }, 10s));
    ASSERT_TRUE(eventually([&] { return count(reader.since(left), &SeenFrame::leaving) >= 1; }, 10s));
    int64_t from = 0;
    for (const auto& f : reader.since(left))
        if (f.leaving && !from) from = f.hostNanos;
    const int recordedBefore = recorded.load();
    ASSERT_TRUE(eventually([&] { return count(reader.since(from), &SeenFrame::leaving) >= 5; }, 20s));
    auto frames = reader.since(from);
    EXPECT_EQ(count(frames, &SeenFrame::composed), 0);
    EXPECT_EQ(count(frames, &SeenFrame::leaving), int(frames.size()));
    EXPECT_GE(frames[4].hostNanos - from, 1'200'000'000) << "more than twice a second";
    EXPECT_TRUE(eventually([&] { return recorded.load() - recordedBefore >= 40; }, 20s));

    road->setLeave(false);
    EXPECT_TRUE(eventually([&] { return road->outputs().leavingLoops() == 0; }, 10s));
    const int64_t back = media::host::nowNanos();
    EXPECT_TRUE(eventually([&] { return count(reader.since(back), &SeenFrame::composed) >= 3; }));
    recorder.reset();
    record->stop();

    const auto files = dir.files();
    ASSERT_EQ(files.size(), 1u);
    const std::string path = dir.path() + "/" + files[0];
    // About three seconds of composition; the encoder drops pictures rather
    // than hold the road when the machine is loaded.
    EXPECT_GE(number(probe(path, "v:0"), "nb_read_frames"), 25);
    const auto colours = recordedQuadrants(path);
    ASSERT_TRUE(colours);
    for (int q = 0; q < 4; ++q)
        EXPECT_TRUE(near((*colours)[q], kQuadrants[q], 16))
            << "quadrant " << q << ": " << int((*colours)[q].b) << "," << int((*colours)[q].g) << ","
            << int((*colours)[q].r);
}

TEST_F(ExtensionOutputTest, AnOutputSwitchedOnWhileAwayGetsThePictureAndQuickTogglesLeaveOneLoop) {
    link->observeCameraConnected();
    ASSERT_TRUE(activateAndList());
    ASSERT_TRUE(mainUntil([&] { return sinkReady(); }));
    ASSERT_TRUE(reader.open());
    road->setLeave(true);  // no output on yet
    EXPECT_TRUE(eventually([&] { return road->outputs().leavingLoops() == 1; }, 10s));
    output->setPushStreamToCameraExtension(true);
    EXPECT_TRUE(eventually([&] { return count(reader.since(0), &SeenFrame::leaving) >= 1; }, 10s));

    for (int i = 0; i < 5; ++i) {
        road->setLeave(false);
        road->setLeave(true);
        road->setLeave(true);  // a write that changes nothing starts nothing
    }
    EXPECT_TRUE(eventually([&] { return road->outputs().leavingLoops() == 1; }, 10s));
    // One loop: twice a second, never ten (the fourth leaving picture from
    // here no sooner than a second on).
    const int64_t from = media::host::nowNanos();
    ASSERT_TRUE(eventually([&] { return count(reader.since(from), &SeenFrame::leaving) >= 4; }, 20s));
    EXPECT_EQ(road->outputs().leavingLoops(), 1);
    std::vector<int64_t> at;
    for (const auto& f : reader.since(from))
        if (f.leaving) at.push_back(f.hostNanos);
    EXPECT_GE(at[3] - at[0], 900'000'000) << "more than one loop";
    road->setLeave(false);
    EXPECT_TRUE(eventually([&] { return road->outputs().leavingLoops() == 0; }, 10s));
}

}  // namespace
}  // namespace velorin::test
