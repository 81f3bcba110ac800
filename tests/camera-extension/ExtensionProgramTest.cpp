// SPDX-License-Identifier: GPL-3.0-or-later
// The real VelorinXExtension program, started with a temporary runtime folder
// and ended by its pid, read and fed over the virtual-camera layer.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <memory>

#include "ExtensionProcess.h"
#include "platform/cmio/FrameChannel.h"
#include "platform/cmio/Hardware.h"
#include "platform/media/Time.h"
#include "BuildPaths.h"

namespace velorin {
namespace {

using namespace std::chrono_literals;
using cmio::Status;
using test::ChildProcess;
using test::eventually;

// One reading client: its own connection, the source stream's queue, and the
// frames it chose to keep.
struct Reader {
    std::unique_ptr<cmio::Hardware> hw;
    cmio::DeviceInfo device;
    cmio::SimpleQueueRef queue;
    std::atomic<int> arrived{0};

    bool open() {
        hw = cmio::Hardware::create();  // after the runtime folder is set
        auto found = hw->waitForDevice("Velorin IO", 3000ms);
        if (!found || found->streams.size() != 2) return false;
        device = *found;
        return hw->streamCopyBufferQueue(device.streams[0], [this](cmio::ObjectID, void*) { ++arrived; }, nullptr,
                                         queue) == Status::ok;
    }
    Status start() { return hw->deviceStartStream(device.id, device.streams[0]); }
    Status stop() { return hw->deviceStopStream(device.id, device.streams[0]); }
    media::SampleBufferRef next(std::chrono::milliseconds timeout = 2000ms) {
        media::SampleBufferRef got;
        eventually([&] { return (got = queue->dequeue()) != nullptr; }, timeout);
        return got;
    }
};

bool isPlaceholder(const media::SampleBufferRef& s) {
    const auto& pb = s->imageBuffer();
    const uint8_t* p = pb->baseAddress();
    return p[0] == 0 && p[1] == 0 && p[2] == 0 && p[3] == 255;
}

class ExtensionProgram : public ::testing::Test {
protected:
    void SetUp() override {
        char pattern[] = "/tmp/velorin-ext-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        base_ = pattern;
        setenv("XDG_RUNTIME_DIR", base_.c_str(), 1);
        extension = std::make_unique<ChildProcess>(std::vector<std::string>{VELORIN_EXTENSION_BINARY},
                                                   base_ + "/extension.log");
        ASSERT_GT(extension->pid(), 0);
        // Clients look for the camera once it listens.
        ASSERT_TRUE(test::waitForListener(base_ + "/velorin/cmio-VelorinXExtension.sock"));
        ASSERT_TRUE(reader.open());
    }
    void TearDown() override {
        feeder.reset();
        reader.hw.reset();
        extension.reset();  // SIGTERM to its pid
        std::filesystem::remove_all(base_);
    }
    void startFeeder(std::vector<std::string> args) {
        args.insert(args.begin(), VELORIN_TEST_FEEDER);
        feeder = std::make_unique<ChildProcess>(args, base_ + "/feeder.log");
    }

    std::string base_;
    std::unique_ptr<ChildProcess> extension;
    std::unique_ptr<ChildProcess> feeder;
    Reader reader;
};

TEST_F(ExtensionProgram, PublishesTheCameraWithItsIdentityAndStreams) {
    auto props = reader.hw->copyProperties(reader.device.id, {cmio::property::deviceModel,
                                                              cmio::property::deviceTransportType});
    ASSERT_TRUE(props);
    EXPECT_EQ(props->text(cmio::property::deviceModel), "Velorin Camera Model");
    EXPECT_EQ(props->integer(cmio::property::deviceTransportType), cmio::fourCC("virt"));
    cmio::PropertyValue name;
    ASSERT_EQ(reader.hw->getPropertyData(reader.device.streams[1], {cmio::selector::name}, name), Status::ok);
    EXPECT_EQ(std::get<std::string>(name), "SampleCamera.Video.Sink");
    auto sink = reader.hw->copyProperties(reader.device.streams[1], {cmio::property::streamSinkBufferQueueSize,
                                                                     cmio::property::streamSinkEndOfData});
    ASSERT_TRUE(sink);
    EXPECT_EQ(sink->integer(cmio::property::streamSinkBufferQueueSize), 1);
    EXPECT_FALSE(sink->has(cmio::property::streamSinkEndOfData));
    // A second copy cannot take the same service.
    ChildProcess second({VELORIN_EXTENSION_BINARY}, base_ + "/second.log");
    ASSERT_TRUE(eventually([&] { return second.count("already running") > 0; }));
}

TEST_F(ExtensionProgram, ReaderGetsThirtyPlaceholdersASecondAndNothingWithoutReaders) {
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(reader.arrived.load(), 0);  // opened but not started: nothing is drawn
    const cmio::PropertyAddress custom{cmio::fourCC("just"), cmio::scope::global, cmio::element::main};
    cmio::PropertyValue value;
    ASSERT_EQ(reader.hw->getPropertyData(reader.device.streams[0], custom, value), Status::ok);
    EXPECT_EQ(std::get<std::string>(value), "toto");

    ASSERT_EQ(reader.start(), Status::ok);
    auto first = reader.next();
    ASSERT_TRUE(first);
    // The frames' own time stamps show the 1/30 s clock even on a loaded
    // machine: at most 17 in any half second, evenly spaced.
    std::vector<int64_t> stamps;
    test::eventually([&] {
        if (auto s = reader.queue->dequeue())
            stamps.push_back(s->presentationTimeStamp().convertScale(media::host::timescale).value);
        return stamps.size() >= 16;
    }, 3000ms);
    ASSERT_GE(stamps.size(), 16u);
    const auto inHalfSecond = std::count_if(stamps.begin(), stamps.end(),
                                            [&](int64_t t) { return t - stamps[0] < 500'000'000; });
    EXPECT_LE(inHalfSecond, 17);
    std::vector<int64_t> gaps;
    for (std::size_t i = 1; i < stamps.size(); ++i) gaps.push_back(stamps[i] - stamps[i - 1]);
    ASSERT_FALSE(gaps.empty());
    std::nth_element(gaps.begin(), gaps.begin() + gaps.size() / 2, gaps.end());
    EXPECT_NEAR(double(gaps[gaps.size() / 2]) / 1e6, 1000.0 / 30, 3.0);
    const auto& pb = first->imageBuffer();
    EXPECT_EQ(pb->width(), 1920);
    EXPECT_EQ(pb->height(), 1080);
    EXPECT_EQ(pb->format(), media::PixelFormat::BGRA);
    EXPECT_TRUE(isPlaceholder(first));
    const int64_t pts = first->presentationTimeStamp().convertScale(media::host::timescale).value;
    // A host-clock stamp of the moment it was drawn: in the past, and recent.
    const double age = double(media::host::nowNanos() - pts) / 1e9;
    EXPECT_GT(age, 0.0);
    EXPECT_LT(age, 4.0);

    // Light pixels only in the text band around the middle.
    int lightAbove = 0, lightBand = 0;
    for (int y = 0; y < 1080; ++y) {
        const uint8_t* row = pb->baseAddress() + y * pb->bytesPerRow();
        for (int x = 0; x < 1920; ++x) {
            if (row[x * 4 + 1] < 128) continue;
            if (y >= 526 && y <= 562 && x > 760 && x < 1160) ++lightBand;
            else ++lightAbove;
        }
    }
    EXPECT_GT(lightBand, 100);
    EXPECT_EQ(lightAbove, 0);

    // A second client's start makes two running starts.
    Reader other;
    ASSERT_TRUE(other.open());
    ASSERT_EQ(other.start(), Status::ok);
    ASSERT_EQ(reader.hw->setPropertyData(reader.device.streams[0], custom, std::string("hello")), Status::ok);
    ASSERT_EQ(reader.hw->getPropertyData(reader.device.streams[0], custom, value), Status::ok);
    EXPECT_EQ(std::get<std::string>(value), "sc=2");
    // One stop leaves the placeholders running for the other reader.
    ASSERT_EQ(other.stop(), Status::ok);
    first.reset();
    const int still = reader.arrived.load();
    EXPECT_TRUE(eventually([&] { return reader.arrived.load() > still + 3; }));
    ASSERT_EQ(reader.stop(), Status::ok);
    std::this_thread::sleep_for(100ms);
    const int stopped = reader.arrived.load();
    std::this_thread::sleep_for(200ms);
    EXPECT_EQ(reader.arrived.load(), stopped);
}

TEST_F(ExtensionProgram, FedFramesReplacePlaceholdersUntilTheFeederGoes) {
    ASSERT_EQ(reader.start(), Status::ok);
    ASSERT_TRUE(reader.next());
    // Frames stamped one second in the past must arrive with that stamp.
    startFeeder({"128", "1", "30", "-1000"});
    ASSERT_TRUE(eventually([&] {
        auto s = reader.queue->dequeue();
        return s && s->imageBuffer()->baseAddress()[0] == 128;
    }));
    int fed = 0, placeholders = 0;
    for (int i = 0; i < 10; ++i) {
        auto s = reader.next();
        ASSERT_TRUE(s);
        if (isPlaceholder(s)) {
            ++placeholders;
            continue;
        }
        ++fed;
        EXPECT_EQ(s->imageBuffer()->baseAddress()[1000], 128);
        const int64_t pts = s->presentationTimeStamp().convertScale(media::host::timescale).value;
        EXPECT_NEAR(double(media::host::nowNanos() - pts) / 1e9, 1.0, 0.3);
        const auto hostTime = std::any_cast<uint64_t>(s->attachment(cmio::attachment::hostTimeNanos));
        EXPECT_EQ(hostTime, uint64_t(pts));
    }
    EXPECT_EQ(fed, 10);
    EXPECT_EQ(placeholders, 0);
    EXPECT_NE(feeder->output().find("initSink started"), std::string::npos);

    feeder->kill(SIGKILL);
    EXPECT_TRUE(eventually([&] {
        auto s = reader.queue->dequeue();
        return s && isPlaceholder(s);
    }));
}

TEST_F(ExtensionProgram, FullSinkQueueRefusesTheFeedersFrame) {
    startFeeder({"64", "3", "20", "0", "10"});
    ASSERT_TRUE(eventually([&] { return feeder->count("done") == 1; }, 5000ms));
    EXPECT_GT(feeder->count("error enqueuing"), 0u);
    // With no reader the fed frames are dropped, and the extension keeps serving.
    ASSERT_EQ(reader.start(), Status::ok);
    EXPECT_TRUE(reader.next());
}

TEST_F(ExtensionProgram, ReadersHoldingFiveBuffersEmptyThePool) {
    // The layer lets one reader hold four frames; a second reader holds the fifth.
    std::vector<media::SampleBufferRef> held;
    ASSERT_EQ(reader.start(), Status::ok);
    ASSERT_TRUE(eventually([&] {
        if (auto s = reader.queue->dequeue()) held.push_back(s);
        return held.size() == 4;
    }));
    Reader second;
    ASSERT_TRUE(second.open());
    ASSERT_EQ(second.start(), Status::ok);
    auto fifth = second.next();
    ASSERT_TRUE(fifth);
    EXPECT_TRUE(eventually([&] { return extension->count("out of pixel buffers -6689") >= 2; }));
    const int arrived = second.arrived.load();
    std::this_thread::sleep_for(150ms);
    EXPECT_EQ(second.arrived.load(), arrived);  // those ticks sent nothing
    held.clear();
    fifth.reset();
    EXPECT_TRUE(eventually([&] { return second.arrived.load() > arrived; }));
}

}  // namespace
}  // namespace velorin
