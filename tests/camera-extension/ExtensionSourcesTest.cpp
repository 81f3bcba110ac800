// SPDX-License-Identifier: GPL-3.0-or-later
// The provider, device and stream answers, the streaming counter and the
// placeholder picture, in this process.

#include <gtest/gtest.h>

#include <filesystem>
#include <thread>

#include "camera-extension/ExtensionProvider.h"
#include "camera-extension/HostTime.h"
#include "camera-extension/cameraStreamSink.h"
#include "camera-extension/cameraStreamSource.h"
#include "platform/log/Log.h"
#include "PngFile.h"
#include "BuildPaths.h"

namespace velorin {
namespace {

using namespace cmio::property;

// Each test builds its own provider in this process and reaches the device and its two streams
// through it, so the streaming counter, the sink flag and the custom property start afresh every
// time. The tests call the property getters and setters and the start and stop methods directly,
// then read back the state those calls leave on the device that both streams share. One test draws
// a placeholder and scans its pixels. The conversion of media times to nanoseconds needs no
// provider and is tested without the fixture.
class ExtensionSources : public ::testing::Test {
protected:
    std::shared_ptr<ExtensionProviderSource> ext = ExtensionProviderSource::create(nullptr, "VelorinXExtensionTest");
    // These helpers dereference without a check, so they rely on create() having made the device
    // and both streams.
    ExtensionDeviceSource& device() { return *ext->deviceSource; }
    cameraStreamSource& source() { return *ext->deviceSource->streamSource(); }
    cameraStreamSink& sink() { return *ext->deviceSource->streamSink(); }
};

TEST_F(ExtensionSources, ProviderAndDeviceAnswerOnlyWhatIsAskedAndSupported) {
    EXPECT_EQ(ext->availableProperties(), cmio::PropertySet{providerManufacturer});
    EXPECT_TRUE(ext->providerProperties({})->values().empty());
    // deviceModel belongs to the device, so the provider leaves it out instead of failing: two
    // keys asked, one value answered.
    auto both = ext->providerProperties({providerManufacturer, deviceModel});
    EXPECT_EQ(both->values().size(), 1u);
    EXPECT_EQ(both->text(providerManufacturer), "Velorin Camera Manufacturer");
    cmio::ProviderProperties write;
    write.set(providerManufacturer, std::string("someone else"));
    // The setter reports success yet changes nothing, as the read that follows shows.
    EXPECT_TRUE(ext->setProviderProperties(write));
    EXPECT_EQ(ext->providerProperties({providerManufacturer})->text(providerManufacturer),
              "Velorin Camera Manufacturer");
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(ext->connectClient({uint64_t(i + 1), 1, 1}, nullptr));

    // The same rule on the device: streamFrameDuration belongs to a stream, so three keys asked
    // give two values.
    auto props = device().deviceProperties({deviceTransportType, deviceModel, streamFrameDuration});
    EXPECT_EQ(props->values().size(), 2u);
    EXPECT_EQ(props->integer(deviceTransportType), cmio::fourCC("virt"));
    EXPECT_EQ(props->text(deviceModel), "Velorin Camera Model");
    EXPECT_TRUE(device().setDeviceProperties(*props));
}

TEST_F(ExtensionSources, DeviceHasSourceThenSinkWithOneSharedFormat) {
    const auto& d = *device().device;
    EXPECT_EQ(d.localizedName(), "Velorin IO");
    // Both identifiers are the same string, with the length of a UUID: 32 hex digits and four
    // hyphens.
    EXPECT_EQ(d.deviceID(), d.legacyDeviceID());
    EXPECT_EQ(d.deviceID().size(), 36u);
    EXPECT_NE(ExtensionProviderSource::create(nullptr, "Other")->deviceSource->device->deviceID(), d.deviceID());
    // The order is part of the contract, because a client may pick a stream by position: the test
    // feeder takes index 1 as the sink.
    const auto streams = d.streams();
    ASSERT_EQ(streams.size(), 2u);
    EXPECT_EQ(streams[0]->localizedName(), "SampleCamera.Video");
    EXPECT_EQ(streams[0]->direction(), cmio::StreamDirection::source);
    EXPECT_EQ(streams[1]->localizedName(), "SampleCamera.Video.Sink");
    EXPECT_EQ(streams[1]->direction(), cmio::StreamDirection::sink);
    ASSERT_EQ(source().formats().size(), 1u);
    ASSERT_EQ(sink().formats().size(), 1u);
    const auto f = source().formats()[0];
    EXPECT_EQ(f.formatDescription, sink().formats()[0].formatDescription);
    EXPECT_EQ(f.formatDescription->codecType(), media::fourCC("BGRA"));
    EXPECT_EQ(f.formatDescription->width(), 1920);
    EXPECT_EQ(f.formatDescription->height(), 1080);
    // Equal shortest and longest durations of 1/30 s fix the rate at 30 frames per second.
    EXPECT_EQ(f.minFrameDuration, media::Time::make(1, 30));
    EXPECT_EQ(f.maxFrameDuration, media::Time::make(1, 30));
}

TEST_F(ExtensionSources, SourceStreamCustomPropertyAndFormatIndex) {
    const auto custom = cameraStreamSource::customProperty();
    EXPECT_EQ(custom, "4cc_just_glob_0000");
    EXPECT_EQ(source().streamProperties({custom})->text(custom), "toto");
    auto write = [&](cmio::PropertyValue v) {
        cmio::StreamProperties p;
        p.set(custom, std::move(v));
        return source().setStreamProperties(p);
    };
    EXPECT_TRUE(write(int64_t{5}));  // not a string: ignored
    EXPECT_EQ(source().streamProperties({custom})->text(custom), "toto");
    // The written text is not kept. A string write only switches the answer from "toto" to "sc="
    // and a number, which is 0 here because nothing has been started.
    EXPECT_TRUE(write(std::string("anything")));
    EXPECT_EQ(source().streamProperties({custom})->text(custom), "sc=0");
    // Two starts raise the number to 2. A write comes again before the read, so the test leaves
    // open whether the number is taken at the write or at the read.
    source().startStream(nullptr);
    source().startStream(nullptr);
    write(std::string("x"));
    EXPECT_EQ(source().streamProperties({custom})->text(custom), "sc=2");

    // Both streams have a single format, so 0 is the only valid index. Index 1 is still answered
    // with true, but it logs one line and the active index stays 0.
    for (auto* stream : {static_cast<cmio::StreamSource*>(&source()), static_cast<cmio::StreamSource*>(&sink())}) {
        log::Capture capture;
        cmio::StreamProperties index;
        index.set(streamActiveFormatIndex, int64_t{0});
        EXPECT_TRUE(stream->setStreamProperties(index));
        EXPECT_EQ(capture.count("Invalid index"), 0u);
        index.set(streamActiveFormatIndex, int64_t{1});
        EXPECT_TRUE(stream->setStreamProperties(index));
        EXPECT_EQ(capture.count("Invalid index"), 1u);
        auto read = stream->streamProperties({streamActiveFormatIndex, streamFrameDuration});
        EXPECT_EQ(read->integer(streamActiveFormatIndex), 0);
        EXPECT_EQ(std::get<media::Time>(*read->find(streamFrameDuration)), media::Time::make(1, 30));
    }
}

TEST_F(ExtensionSources, SinkAdvertisesQueueOfOneAndLeavesUnderrunAndEndOfDataOut) {
    auto props = sink().streamProperties(sink().availableProperties());
    EXPECT_EQ(sink().availableProperties().size(), 6u);
    EXPECT_EQ(props->integer(streamSinkBufferQueueSize), 1);
    EXPECT_EQ(props->integer(streamSinkBuffersRequiredForStartup), 1);
    EXPECT_FALSE(props->has(streamSinkBufferUnderrunCount));
    EXPECT_FALSE(props->has(streamSinkEndOfData));
    // A start without authorisation takes nothing; a stop clears the flag whatever came before.
    EXPECT_TRUE(sink().startStream(nullptr));
    // The refused start returned true as well, so the flag is the only sign of whether the sink
    // was taken.
    EXPECT_FALSE(device().sinkStarted);
    EXPECT_TRUE(sink().authorizedToStartStream({7, 1, 1}));
    EXPECT_TRUE(sink().startStream(nullptr));
    EXPECT_TRUE(device().sinkStarted);
    // Starting twice and stopping once clears the flag: the sink keeps a yes or no, not a count as
    // the source side does.
    EXPECT_TRUE(sink().startStream(nullptr));
    EXPECT_TRUE(sink().stopStream(nullptr));
    EXPECT_FALSE(device().sinkStarted);
}

TEST_F(ExtensionSources, StreamingCounterAndTheOneTimer) {
    // A stop with nothing started must leave the counter at 0; the same is checked again at the
    // end, after real starts.
    device().stopStreaming();
    EXPECT_EQ(device().streamingCounter(), 0u);
    EXPECT_FALSE(device().isTimerRunning());
    device().startStreaming();
    device().startStreaming();
    EXPECT_EQ(device().streamingCounter(), 2u);
    EXPECT_TRUE(device().isTimerRunning());
    // The timer depends on the counter being above zero: going from 2 to 1 keeps it running, going
    // from 1 to 0 ends it.
    device().stopStreaming();
    EXPECT_EQ(device().streamingCounter(), 1u);
    EXPECT_TRUE(device().isTimerRunning());
    device().stopStreaming();
    EXPECT_EQ(device().streamingCounter(), 0u);
    EXPECT_FALSE(device().isTimerRunning());
    device().stopStreaming();
    EXPECT_EQ(device().streamingCounter(), 0u);
}

TEST_F(ExtensionSources, PlaceholderIsBlackWithCentredWhiteText) {
    const int64_t now = media::host::nowNanos();
    EXPECT_EQ(device().placeholderText(now), "Velorin " + std::to_string(now / 1'000'000'000));
    // The seconds are cut, not rounded: 1.999999999 s still reads 1.
    EXPECT_EQ(device().placeholderText(1'999'999'999), "Velorin 1");
    auto buffer = device().drawPlaceholder(now);
    ASSERT_TRUE(buffer);
    ASSERT_EQ(buffer->width(), 1920);
    ASSERT_EQ(buffer->height(), 1080);
    EXPECT_TRUE(buffer->isShareable());
    // savePng only opens the file and makes no folders, so the folder has to exist first.
    std::filesystem::create_directories(VELORIN_TEST_OUTPUT_DIR);
    EXPECT_TRUE(test::savePng(*buffer, std::string(VELORIN_TEST_OUTPUT_DIR) + "/placeholder.png"));

    // The bounds start inside out, so the first bright pixel sets all four. With no bright pixel
    // at all, right - left is -1 - 1920 = -1921 and the width check at the end fails.
    int top = 1080, bottom = -1, left = 1920, right = -1;
    bool opaque = true, grey = true;
    for (int y = 0; y < 1080; ++y) {
        // Rows are found through bytesPerRow, since a row may be longer than its 1920 * 4 bytes of
        // pixels.
        const uint8_t* row = buffer->baseAddress() + y * buffer->bytesPerRow();
        for (int x = 0; x < 1920; ++x) {
            const uint8_t* p = row + x * 4;
            opaque = opaque && p[3] == 255;
            grey = grey && p[0] == p[1] && p[1] == p[2];  // white text on black: grey levels only
            // Only pixels brighter than half count, so faint smoothed edges do not widen the box.
            if (p[0] > 128) {
                top = std::min(top, y), bottom = std::max(bottom, y);
                left = std::min(left, x), right = std::max(right, x);
            }
        }
    }
    EXPECT_TRUE(opaque);
    EXPECT_TRUE(grey);
    // The text must lie within rows 528 to 562, a narrow band that holds the middle row 540, and
    // its horizontal midpoint within 8 pixels of column 960.
    EXPECT_GE(top, 528);
    EXPECT_LE(bottom, 562);
    EXPECT_NEAR((left + right) / 2, 960, 8);
    EXPECT_GT(right - left, 100);
}

TEST(HostTime, NanosecondsOrNothing) {
    // 3/2 s is 1.5 s, or 1,500,000,000 ns; with a timescale of one billion, a tick is already a
    // nanosecond.
    EXPECT_EQ(hostNanoseconds(media::Time::make(3, 2)), 1'500'000'000u);
    EXPECT_EQ(hostNanoseconds(media::Time::make(7, 1'000'000'000)), 7u);
    EXPECT_FALSE(hostNanoseconds(media::Time::invalid()));
    EXPECT_FALSE(hostNanoseconds(media::Time::make(-1, 30)));
    // INT64_MAX seconds times a billion does not fit in 64 bits, so the answer is nothing rather
    // than a wrapped number.
    EXPECT_FALSE(hostNanoseconds(media::Time::make(INT64_MAX, 1)));
}

}  // namespace
}  // namespace velorin
