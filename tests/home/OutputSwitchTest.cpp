// SPDX-License-Identifier: GPL-3.0-or-later
// The camera-extension output switch's hold on the composition, its place in
// a composed frame's road and the sink queue's refusals, without an
// extension program.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <optional>
#include <string>
#include <vector>

#include "core/ConfigDb.h"
#include "engine/composition/Layer.h"
#include "home/CameraExtensionLink.h"
#include "home/CameraExtensionOutput.h"
#include "home/FrameRoad.h"
#include "home/FrameStep.h"
#include "platform/cmio/Hardware.h"
#include "platform/log/Log.h"
#include "platform/sysext/SystemExtensions.h"
#include "support/MediaProbe.h"

namespace velorin {
namespace {

using namespace std::chrono_literals;

class OutputSwitch : public ::testing::Test {
protected:
    void SetUp() override {
        setenv("XDG_RUNTIME_DIR", dir.path().c_str(), 1);
        std::filesystem::create_directories(dir.path() + "/programs");  // no extension program in it
        sysext::Manager::Options options;
        options.extensionFolder = dir.path() + "/programs";
        options.stateFile = dir.path() + "/state";
        manager = std::make_unique<sysext::Manager>(options);
        hardware = cmio::Hardware::create();
        link = CameraExtensionLink::create(
            {.manager = manager.get(), .hardware = hardware.get(), .extensionFolder = dir.path() + "/programs"});
        layer = Layer::create();
        output = std::make_shared<CameraExtensionOutput>(CameraExtensionOutput::Options{
            layer, link, [this](uint64_t, uint64_t, uint64_t) { ++opened; }, &settings});
        FrameRoad::Options roadOptions;
        roadOptions.layer = layer;
        road = FrameRoad::create(std::move(roadOptions));
        road->addOutput(FrameRoad::Place::extensionSink, output);
    }

    test::TempDir dir;
    ConfigDb settings{dir.path() + "/ConfigData.sqlite3"};
    std::unique_ptr<sysext::Manager> manager;
    std::unique_ptr<cmio::Hardware> hardware;
    std::shared_ptr<CameraExtensionLink> link;
    std::shared_ptr<Layer> layer;
    std::shared_ptr<CameraExtensionOutput> output;
    std::shared_ptr<FrameRoad> road;
    int opened = 0;
};

struct Sequence {
    const char* name;
    std::string steps;  // 1: switch on, 0: switch off, L: leave toggled, D: deactivation
};

void PrintTo(const Sequence& s, std::ostream* out) { *out << s.name; }

class LayerReferences : public OutputSwitch, public ::testing::WithParamInterface<Sequence> {};

TEST_P(LayerReferences, ReturnToZeroAfterEverySequence) {
    log::Capture capture;
    int changes = 0;
    bool on = false;
    for (const char step : GetParam().steps) {
        if (step == '1' || step == '0') {
            const bool want = step == '1';
            if (want && !on) ++changes;
            on = want;
            output->setPushStreamToCameraExtension(want);
        } else if (step == 'L') {
            road->setLeave(!road->leave());
        } else if (step == 'D') {
            output->deactivateCameraExtension();  // no program: nothing happens
        }
        EXPECT_EQ(layer->referenceCount(), on ? 1 : 0) << "after step " << step;
        EXPECT_EQ(output->holdsLayer(), on);
    }
    output->setPushStreamToCameraExtension(false);
    road->setLeave(false);
    EXPECT_EQ(layer->referenceCount(), 0);
    EXPECT_FALSE(layer->isRunning());
    EXPECT_EQ(opened, changes);  // one analytics event per real switch-on
    // Each switch-on looked for the camera and, not finding it, asked for the
    // program; each deactivation asked for it too.
    const auto deactivations = std::count(GetParam().steps.begin(), GetParam().steps.end(), 'D');
    EXPECT_EQ(capture.count("Failed to find any system extensions"), std::size_t(changes + deactivations));
}

INSTANTIATE_TEST_SUITE_P(Sequences, LayerReferences,
                         ::testing::Values(Sequence{"OnOff", "10"}, Sequence{"RepeatedWrites", "1100"},
                                           Sequence{"OffFirst", "0010"}, Sequence{"Flapping", "1010101"},
                                           Sequence{"AwayBetween", "1L0L1L"}, Sequence{"AwayFirst", "L1L0"},
                                           Sequence{"DeactivateWithoutProgram", "1D0D"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(OutputSwitch, DestroyingTheOutputReleasesItsHold) {
    output->setPushStreamToCameraExtension(true);
    EXPECT_EQ(layer->referenceCount(), 1);
    output.reset();
    EXPECT_EQ(layer->referenceCount(), 0);
}

// The switch as the person left it decides the next launch: each change is
// stored, and only an output left on (or a table from before the switch was
// kept, with the extension activated) comes back by itself.
TEST_F(OutputSwitch, EveryChangeIsStoredAndALaunchResumesOnlyAnOutputLeftOn) {
    const char* key = CameraExtensionOutput::kSwitchKey;
    EXPECT_FALSE(settings.exists(key));
    output->setPushStreamToCameraExtension(true);
    EXPECT_EQ(settings.query(key), "open");
    output->setPushStreamToCameraExtension(false);
    EXPECT_EQ(settings.query(key), "close");
    output.reset();

    struct Case {
        const char* name;
        bool activated;
        std::optional<std::string> stored;  // none: no row
        bool resumes;
    };
    const Case cases[] = {
        {"never activated", false, std::nullopt, false},
        {"left on, extension gone since", false, "open", false},
        {"activated by an earlier version", true, std::nullopt, true},
        {"left on", true, "open", true},
        {"switched off", true, "close", false},
    };
    log::setEcho(false);  // the activated program is missing: its restarts are logged
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        if (c.activated && !link->isActivated()) {
            std::ofstream(dir.path() + "/state") << CameraExtensionLink::kExtensionIdentifier << "\n";
            manager->startActivatedExtensions();
            ASSERT_TRUE(link->isActivated());
        }
        if (c.stored)
            settings.set(key, *c.stored);
        else
            settings.deleteKey(key);
        auto launched = std::make_shared<CameraExtensionOutput>(
            CameraExtensionOutput::Options{layer, link, [this](uint64_t, uint64_t, uint64_t) { ++opened; }, &settings});
        EXPECT_EQ(launched->resumeActivatedOutput(), c.resumes);
        EXPECT_EQ(launched->isPushStreamToCameraExtension(), c.resumes);
        EXPECT_EQ(layer->referenceCount(), c.resumes ? 1 : 0);
        EXPECT_EQ(settings.query(key), c.resumes ? std::optional<std::string>("open") : c.stored);
    }
    log::setEcho(true);
    EXPECT_EQ(opened, 1) << "only the person's switch-on counts";
}

// An absent frame reaches the recorder as opaque black, before the first
// picture at the size the composition starts with (1280 x 720), after it at
// the last size; the snapshot gets nothing.
TEST_F(OutputSwitch, EveryComposedFrameReachesSnapshotThenRecorderAndAnAbsentOneOnlyTheRecorderBlack) {
    std::vector<std::string> order;
    auto snapshot = std::make_shared<FrameStep>(
        [&](const media::PixelBufferRef& f) { order.push_back("snapshot " + std::to_string(f->width())); });
    auto recorder = std::make_shared<FrameStep>([&](const media::PixelBufferRef& f) {
        const uint8_t* p = f->baseAddress() + f->bytesPerRow() * (f->height() - 1) + 4 * (f->width() - 1);
        const bool black = p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 0xFF;
        order.push_back("record " + std::to_string(f->width()) + (black ? " black" : ""));
    });
    road->addOutput(FrameRoad::Place::recorder, recorder);
    road->addOutput(FrameRoad::Place::snapshot, snapshot);
    output->setPushStreamToCameraExtension(true);  // no sink: the extension step drops the frame
    road->mergeOutputWithBuffer(nullptr);
    road->mergeOutputWithBuffer(test::solid(64, 36, 1, 2, 3));
    road->setLeave(true);  // away: snapshot and recorder still get composed frames
    road->mergeOutputWithBuffer(test::solid(32, 18, 1, 2, 3));
    road->mergeOutputWithBuffer(nullptr);
    EXPECT_EQ(order, (std::vector<std::string>{"record 1280 black", "snapshot 64", "record 64", "snapshot 32",
                                               "record 32", "record 32 black"}));
    road->setLeave(false);
}

TEST_F(OutputSwitch, AFullSinkQueueRefusesTheFrameAndKeepsNoReference) {
    log::Capture capture;
    auto queue = cmio::SimpleQueue::create(1);
    ASSERT_EQ(queue->enqueue(media::SampleBuffer::createForImageBuffer(test::solid(8, 8, 0, 0, 0), {})),
              cmio::Status::ok);
    auto frame = test::solid(1920, 1080, 9, 9, 9);
    EXPECT_FALSE(link->enqueueSinkFrame(queue, frame));
    EXPECT_EQ(capture.count("error enqueuing"), 1u);
    EXPECT_EQ(frame.use_count(), 1);  // the refused sample is gone
    EXPECT_EQ(queue->count(), 1u);
    // Without a connected sink a frame is not pushed at all.
    EXPECT_FALSE(link->pushToCameraExtension(frame));
    EXPECT_EQ(link->sinkPool().outstandingCount(), 0u);
}

}  // namespace
}  // namespace velorin
