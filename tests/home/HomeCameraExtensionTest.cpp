// SPDX-License-Identifier: GPL-3.0-or-later
// The controller's camera-extension output: the road of each composed frame
// through its steps, the published switch and `leave` driving the output, and
// a phone's frames reaching a reader of "Velorin IO" through the real
// extension program.
#include <atomic>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/NotificationDefines.h"
#include "platform/notify/NotificationCenter.h"
#include "tests/home/ExtensionFixture.h"
#include "tests/home/FrameHelpers.h"
#include "tests/home/HomeFixture.h"
#include "core/SettingManager.h"
#include "engine/virtualcam/OXDriveInstaller.h"
#include "engine/recording/RecordServive.h"
#include "engine/composition/SceneElement.h"
#include "engine/virtualcam/VirtualCameraServer.h"
#include "tests/engine/virtualcam/VirtualCamFixtures.h"
#include "tests/support/H264StreamMaker.h"

using namespace velorin;
using namespace velorin::testing;

namespace {

using Place = FrameRoad::Place;

// Notes the name of each step a composed frame of `width` passes, in order.
struct StepLog {
    std::mutex mutex;
    std::vector<std::string> names;
    std::vector<std::string> take() {
        std::lock_guard lock(mutex);
        return std::exchange(names, {});
    }
};

struct NamedStep : MergeDelegate {
    NamedStep(StepLog& log, std::string name, int width) : log(log), name(std::move(name)), width(width) {}
    void mergeOutputWithBuffer(const media::PixelBufferRef& buffer) override {
        if (!buffer) return;
        std::lock_guard lock(log.mutex);
        if (buffer->width() == width) log.names.push_back(name);
    }
    StepLog& log;
    std::string name;
    int width;
};

class HomeComposedStepsTest : public HomeFixture {};

TEST_F(HomeComposedStepsTest, EachFramePassesPluginSinkSnapshotAndRecorderFromOneListAwayOrNot) {
    startModel();
    const auto& road = model->frameRoad();
    StepLog composed, leaving;
    const auto frame = solidFrame(64, 36, 10, 20, 30);
    // Registered out of order, each beside the controller's own output of
    // its place; within a place the registration order holds.
    std::vector<std::shared_ptr<NamedStep>> steps;
    const std::pair<Place, const char*> places[] = {{Place::recorder, "recorder"}, {Place::snapshot, "snapshot"},
                                                    {Place::extensionSink, "sink"}, {Place::plugin, "plugin"},
                                                    {Place::plugin, "plugin 2"}};
    for (const auto& [place, name] : places) {
        steps.push_back(std::make_shared<NamedStep>(composed, name, 64));
        road->addOutput(place, steps.back());
        steps.push_back(std::make_shared<NamedStep>(leaving, name, 0));
        road->addOutput(place, steps.back());
    }
    const std::vector<std::string> all{"plugin", "plugin 2", "sink", "snapshot", "recorder"};
    road->mergeOutputWithBuffer(frame);
    EXPECT_EQ(composed.take(), all);
    // A tick that composed nothing: black at the last size, for all but the
    // snapshot (a camera reader would hold the last picture otherwise).
    road->mergeOutputWithBuffer(nullptr);
    EXPECT_EQ(composed.take(), (std::vector<std::string>{"plugin", "plugin 2", "sink", "recorder"}));

    // Away: the camera outputs get the leaving picture from the road's loop,
    // the snapshot and the recorder still the composition.
    for (auto& step : steps)
        if (step->width == 0) step->width = 1280;  // the leaving picture's width
    model->setLeave(true);
    EXPECT_TRUE(road->leave());
    ASSERT_TRUE(runUntil([&] { return road->outputs().leavingLoops() == 1; }));
    road->mergeOutputWithBuffer(frame);
    EXPECT_EQ(composed.take(), (std::vector<std::string>{"snapshot", "recorder"}));
    ASSERT_TRUE(runUntil([&] {
        std::lock_guard lock(leaving.mutex);
        return leaving.names.size() >= 3;
    }));
    const auto pictures = leaving.take();
    EXPECT_EQ(std::vector<std::string>(pictures.begin(), pictures.begin() + 3),
              (std::vector<std::string>{"plugin", "plugin 2", "sink"}));
    // The preview shows what the camera outputs get, and only while away.
    ASSERT_TRUE(runUntil([&] { return model->leavingFrame() != nullptr; }));
    EXPECT_EQ(model->leavingFrame()->width(), 1280);
    EXPECT_EQ(model->leavingFrame()->height(), 720);
    model->setLeave(false);
    EXPECT_FALSE(road->leave());
    EXPECT_EQ(model->leavingFrame(), nullptr);
    ASSERT_TRUE(runUntil([&] { return road->outputs().leavingLoops() == 0; }));
    drain();
    EXPECT_EQ(model->leavingFrame(), nullptr) << "a leaving picture came back after the return";
    leaving.take();

    // A step that went is skipped.
    steps[2].reset();  // the snapshot's
    road->mergeOutputWithBuffer(frame);
    EXPECT_EQ(composed.take(), (std::vector<std::string>{"plugin", "plugin 2", "sink", "recorder"}));
    EXPECT_TRUE(leaving.take().empty());
}

TEST_F(HomeComposedStepsTest, TheSwitchHoldsTheCompositionOnceWhateverTheWrites) {
    startModel();
    const auto& output = model->cameraExtensionOutput();
    ASSERT_TRUE(output);
    EXPECT_EQ(model->cameraExtension(), nullptr);
    struct Write {
        bool leave;
        bool on;
    };
    // Repeated writes, and switching while away, hold at most one reference.
    const std::vector<std::vector<Write>> sequences{
        {{false, true}, {false, false}},
        {{false, true}, {false, true}, {false, false}, {false, false}},
        {{true, true}, {false, true}, {true, false}, {false, false}},
        {{false, false}, {false, true}, {true, true}, {true, false}, {true, true}, {false, false}},
    };
    for (std::size_t i = 0; i < sequences.size(); ++i) {
        for (const auto& write : sequences[i]) {
            model->setLeave(write.leave);
            model->setIsPushStreamToCameraExtension(write.on);
            EXPECT_EQ(output->isPushStreamToCameraExtension(), write.on) << "sequence " << i;
            EXPECT_EQ(model->frameRoad()->leave(), write.leave) << "sequence " << i;
            EXPECT_EQ(model->layer()->referenceCount(), write.on ? 1 : 0) << "sequence " << i;
        }
        EXPECT_EQ(model->layer()->referenceCount(), 0) << "sequence " << i;
    }
    EXPECT_TRUE(runUntil([&] { return model->frameRoad()->outputs().leavingLoops() == 0; }));
}

// The controller against the real extension program, a phone on loopback
// sending H.264 and a reader of the camera's source stream.
class HomeCameraExtensionTest : public HomeFixture, protected test::ExtensionHost {
protected:
    void configure(HomeViewModel::Services& services) override {
        ASSERT_NO_FATAL_FAILURE(setUpHost());
        services.cameraExtension = linkOptions();
    }
    void TearDown() override {
        std::weak_ptr<CameraExtensionLink> gone = model ? model->cameraExtension() : nullptr;
        // The output holds the link, which must go on this thread, before
        // the hardware it listens to: the controller goes, then no
        // composition tick or leaving turn may hold the output any more.
        auto output = model ? model->cameraExtensionOutput() : nullptr;
        if (model) {
            model->setLeave(false);
            model->setIsPushStreamToCameraExtension(false);
        }
        HomeFixture::TearDown();
        EXPECT_TRUE(test::eventually([&] { return !output || output.use_count() == 1; }));
        output.reset();
        EXPECT_TRUE(test::eventually([&] { return gone.expired(); }));
        reader.close();
        tearDownHost();
    }
    bool sinkReady() const {
        const auto sink = model->cameraExtension()->sink();
        return sink && sink->sinkQueue;
    }
    int matched(int64_t since) { return test::count(reader.since(since), &test::SeenFrame::matched); }
    int leaving(int64_t since) { return test::count(reader.since(since), &test::SeenFrame::leaving); }

    test::SourceReader reader;
};

// The phone's colour bars, stretched over the whole 1920x1080 frame.
bool showsBars(const media::PixelBufferRef& frame) {
    if (frame->width() != 1920 || frame->height() != 1080 || frame->format() != media::PixelFormat::BGRA) return false;
    media::PixelBufferLock lock(frame, media::PixelBuffer::readOnly);
    for (const std::size_t bar : {0u, 3u, 5u, 6u}) {
        const int x = static_cast<int>((2 * bar + 1) * 1920 / 16);
        const auto want = H264StreamMaker::kBars[bar];
        const auto seen = test::pixelAt(frame, x, 1080 * 3 / 8);
        if (!test::near(seen, test::Bgr{want.b, want.g, want.r}, 24)) return false;
    }
    return true;
}

TEST_F(HomeCameraExtensionTest, APhonesFramesReachTheCameraWithTheOutputSwitchedOn) {
    startModel();
    ASSERT_TRUE(model->cameraExtension());
    reader.match = showsBars;

    // Not listed yet: switching on activates the extension, and the camera's
    // appearance sets up the sink, the switch untouched.
    model->setIsPushStreamToCameraExtension(true);
    EXPECT_EQ(model->layer()->referenceCount(), 1);
    ASSERT_TRUE(runUntil([&] { return sinkReady(); }, 5s));
    EXPECT_TRUE(model->isPushStreamToCameraExtension());
    EXPECT_NE(model->cameraExtensionTag().find("\r\nVelorin IO"), std::string::npos);
    ASSERT_TRUE(reader.open());

    announcePhone(*phone, "127.0.0.2");
    auto link = connectPhone("127.0.0.2");
    ASSERT_TRUE(link->sendJson(200, R"({"platfrom": "ios"})"));
    H264StreamMaker::Options options;
    options.width = 640;
    options.height = 360;
    H264StreamMaker maker(options);
    const auto units = maker.makeStream(10);
    ASSERT_GE(units.size(), 5u);
    ASSERT_TRUE(link->sendMessage(202, H264StreamMaker::parameterSetBody(units[0], units[1])));
    for (std::size_t i = 2; i < units.size(); ++i) ASSERT_TRUE(link->sendMessage(202, units[i]));
    const int64_t sent = media::host::nowNanos();
    ASSERT_TRUE(runUntil([&] { return matched(sent) >= 5; }, 5s));

    // Away: the leaving picture instead, then the camera again.
    model->setLeave(true);
    const int64_t away = media::host::nowNanos();
    ASSERT_TRUE(runUntil([&] { return leaving(away) >= 2; }, 3s));
    model->setLeave(false);
    const int64_t back = media::host::nowNanos();
    ASSERT_TRUE(runUntil([&] { return matched(back) >= 5; }, 3s));

    // The uninstall notice (its object is not read) switches the output off
    // and lets the composition go.
    notify::NotificationCenter::defaultCenter().post(NotificationDefines::uninstallCamExtension, 17);
    drain();
    EXPECT_FALSE(model->isPushStreamToCameraExtension());
    EXPECT_FALSE(model->cameraExtensionOutput()->isPushStreamToCameraExtension());
    EXPECT_EQ(model->layer()->referenceCount(), 0);
    // While off it stays off.
    model->deactivateCameraExtension();
    EXPECT_FALSE(model->isPushStreamToCameraExtension());
    EXPECT_EQ(model->layer()->referenceCount(), 0);
}

// The longest gap between neighbours, counting from `from` to `to`.
int64_t longestGap(std::vector<int64_t> times, int64_t from, int64_t to) {
    times.insert(times.begin(), from);
    times.push_back(to);
    int64_t gap = 0;
    for (std::size_t i = 1; i < times.size(); ++i) gap = std::max(gap, times[i] - times[i - 1]);
    return gap;
}

// A phone on loopback streaming at 30 fps into a bound, selected scene, the
// camera-extension output on: a main-thread task of 500 ms stalls neither the
// camera road nor the output, and the preview, after it, shows the newest
// frame through one publication instead of working off a backlog.
TEST_F(HomeCameraExtensionTest, AMainThreadBlockedForHalfASecondStallsNeitherTheCameraNorTheOutput) {
    startModel();
    const auto& road = model->frameRoad();
    std::mutex stampsMutex;
    std::vector<int> stamps;  // the phone frame in each frame the reader got, in order
    reader.match = [&](const media::PixelBufferRef& frame) {
        media::PixelBufferLock lock(frame, media::PixelBuffer::readOnly);
        const int index =
            H264StreamMaker::stampedIndex(frame->baseAddress(), frame->bytesPerRow(), frame->width(), frame->height());
        std::lock_guard guard(stampsMutex);
        stamps.push_back(index);
        return index >= 0;
    };
    // The reader calls back into this test's locals: it stops before they go.
    struct CloseReader {
        test::SourceReader& reader;
        ~CloseReader() { reader.close(); }
    } closeReader{reader};
    model->setIsPushStreamToCameraExtension(true);
    ASSERT_TRUE(runUntil([&] { return sinkReady(); }, 5s));
    ASSERT_TRUE(reader.open());

    announcePhone(*phone, "127.0.0.2");
    auto link = connectPhone("127.0.0.2");
    ASSERT_TRUE(link->sendJson(200, R"({"platfrom": "ios"})"));
    H264StreamMaker::Options options;
    options.width = 640;
    options.height = 360;
    options.keyInterval = 1000;  // one key frame, then a slice a frame
    options.stampIndex = true;
    H264StreamMaker maker(options);
    const auto units = maker.makeStream(240);
    ASSERT_GE(units.size(), 200u);
    ASSERT_TRUE(link->sendMessage(202, H264StreamMaker::parameterSetBody(units[0], units[1])));
    std::atomic<bool> streaming{true};
    std::thread phoneThread([&] {
        auto next = std::chrono::steady_clock::now();
        for (std::size_t i = 2; i < units.size() && streaming; ++i) {
            if (!link->sendMessage(202, units[i])) return;
            next += std::chrono::microseconds(33'333);
            std::this_thread::sleep_until(next);
        }
    });
    struct Join {
        std::atomic<bool>& streaming;
        std::thread& thread;
        ~Join() {
            streaming = false;
            thread.join();
        }
    } join{streaming, phoneThread};
    int published = 0;
    struct Disconnect {
        QMetaObject::Connection connection;
        ~Disconnect() { QObject::disconnect(connection); }
    } counting{QObject::connect(model.get(), &HomeViewModel::cameraFrameChanged, model.get(), [&] { ++published; })};
    ASSERT_TRUE(runUntil([&] { return model->scenes().size() == 2 && matched(0) >= 10 && published >= 10; }, 5s));
    ASSERT_TRUE(model->scenes().front()->hasSource());
    const uint64_t hopsBefore = road->sceneHops();

    // The block, and right after it a marker: what ran between them is what
    // the block had left queued.
    int64_t blockStart = 0, blockEnd = 0;
    uint64_t framesAtStart = 0, framesAtEnd = 0;
    int publishedAtEnd = 0, publishedAtMarker = -1;
    uint64_t numberAtMarker = 0;
    dispatch::Queue::main()->async([&] {
        blockStart = media::host::nowNanos();
        framesAtStart = road->cameraFrames();
        std::this_thread::sleep_for(500ms);
        framesAtEnd = road->cameraFrames();
        publishedAtEnd = published;
        blockEnd = media::host::nowNanos();
        dispatch::Queue::main()->async([&] {
            publishedAtMarker = published;
            numberAtMarker = road->publishedCameraFrame();
        });
    });
    ASSERT_TRUE(runUntil([&] { return publishedAtMarker >= 0; }, 5s));
    ASSERT_TRUE(runUntil([&] { return matched(blockEnd) >= 5; }, 3s));

    // The camera road went on during the block: 15 frames at 30 a second,
    // give or take, and no frame waited for the main thread.
    EXPECT_GE(framesAtEnd - framesAtStart, 10u);
    EXPECT_EQ(road->sceneHops(), hopsBefore);
    // The output too: composed frames kept coming, and they carried new
    // phone frames all the while.
    std::vector<int64_t> times;
    int firstStamp = -1, lastStamp = -1;
    {
        const auto seen = reader.since(0);
        std::lock_guard guard(stampsMutex);
        ASSERT_LE(seen.size(), stamps.size());  // both grow together, under the reader's lock
        for (std::size_t i = 0; i < seen.size(); ++i) {
            if (seen[i].hostNanos < blockStart || seen[i].hostNanos > blockEnd) continue;
            times.push_back(seen[i].hostNanos);
            if (stamps[i] < 0) continue;
            if (firstStamp < 0) firstStamp = stamps[i];
            lastStamp = stamps[i];
        }
    }
    EXPECT_GE(times.size(), 10u);
    EXPECT_LE(longestGap(times, blockStart, blockEnd), 80'000'000);
    EXPECT_GE(lastStamp - firstStamp, 10);
    // The preview: at most one publication was waiting, and it took the
    // newest frame there was, not one from the start of the block.
    EXPECT_LE(publishedAtMarker - publishedAtEnd, 1);
    EXPECT_GE(numberAtMarker, framesAtEnd);
    ASSERT_TRUE(runUntil([&] { return published >= publishedAtMarker + 5; }, 3s));
}

// Notes the host time of every frame that reaches it and hands it on.
struct TimedStep : MergeDelegate {
    explicit TimedStep(std::function<void(const media::PixelBufferRef&)> next) : next(std::move(next)) {}
    void mergeOutputWithBuffer(const media::PixelBufferRef& frame) override {
        if (!frame) return;
        {
            std::lock_guard lock(mutex);
            times.push_back(media::host::nowNanos());
        }
        next(frame);
    }
    std::vector<int64_t> since(int64_t from) {
        std::lock_guard lock(mutex);
        std::vector<int64_t> out;
        for (const auto t : times)
            if (t >= from) out.push_back(t);
        return out;
    }
    std::function<void(const media::PixelBufferRef&)> next;
    std::mutex mutex;
    std::vector<int64_t> times;
};

TEST_F(HomeCameraExtensionTest, APluginClientThatNeverReadsSlowsNeitherTheCameraNorARecording) {
    startModel();
    // The plug-in check looks at a folder of this test; the copy there is current.
    OXDriveInstaller::setPluginFolder(home->path() + "/gstreamer-1.0");
    struct Reset {
        ~Reset() { OXDriveInstaller::setPluginFolder(""); }
    } reset;
    ASSERT_TRUE(OXDriveInstaller::installVirtualCamera());
    auto background = std::make_shared<SceneElement>();
    background->setType(ElementType::background);
    background->setZDeep(0);
    background->setBuffer(test::quadrantPicture(1280, 720));
    model->layer()->putElement(background);

    model->setIsPushStreamToCameraExtension(true);
    ASSERT_TRUE(runUntil([&] { return sinkReady(); }, 5s));
    ASSERT_TRUE(reader.open());
    test::TempDir dir;
    auto record = RecordServive::create();
    ASSERT_TRUE(record->start({"720", "mp4", dir.path()}));
    auto recorder = std::make_shared<TimedStep>([record](const media::PixelBufferRef& frame) { record->push(frame); });
    model->frameRoad()->addOutput(Place::recorder, recorder);
    ASSERT_TRUE(runUntil([&] { return reader.arrived.load() >= 3; }, 3s));

    // A raw client that never reads: each frame is far larger than its socket holds.
    log::Capture capture;
    test::PluginClient stuck = test::PluginClient::connect(VirtualCameraMessageId::connect);
    ASSERT_TRUE(runUntil([&] { return model->isPushStreamToVirtualCam() && model->virtualDriverWell(); }, 5s));
    const auto server = SettingManager::shareSettingManager().pushMeetManager()->virtualCamera();
    const int64_t from = media::host::nowNanos();
    // Only its own 2 s deadline removes it.
    ASSERT_TRUE(runUntil([&] { return server->clientCount() == 0; }, 6s));
    const int64_t to = media::host::nowNanos();
    EXPECT_GE(to - from, 1'500'000'000);
    EXPECT_EQ(capture.countContaining("QD failed to send message to "), 1u);

    // All the while the composition went on at its pace, to the camera and
    // to the recording alike. A frame road that waited on the client would
    // show a gap of 2 s.
    const auto recorded = recorder->since(from);
    std::vector<int64_t> shown;
    for (const auto& f : reader.since(from)) shown.push_back(f.hostNanos);
    const double seconds = double(to - from) / 1e9;
    EXPECT_GE(double(recorded.size()), 15 * seconds);
    EXPECT_GE(double(shown.size()), 15 * seconds);
    EXPECT_LT(longestGap(recorded, from, to), 500'000'000);
    EXPECT_LT(longestGap(shown, from, to), 500'000'000);

    model->setIsPushStreamToVirtualCam(false);
    model->setIsPushStreamToCameraExtension(false);
    record->stop();
    const auto files = dir.files();
    ASSERT_EQ(files.size(), 1u);
    EXPECT_GE(test::number(test::probe(dir.path() + "/" + files[0], "v:0"), "nb_read_frames"), 15 * seconds);
}

}  // namespace
