// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A small provider for the tests: one device with a source stream and a sink
// stream, recording what the layer asks of it.

#include <atomic>
#include <mutex>
#include <string>
#include <vector>

#include "platform/cmio/Device.h"
#include "platform/cmio/Provider.h"
#include "platform/cmio/Stream.h"

namespace velorin::cmio::test {

// Plays a camera with fixed answers, so tests can compare them literally, and notes the calls that
// matter in a journal. TestProvider::make() builds the provider, its device and two streams and
// links them, but leaves starting the service to the caller. Client, provider and device calls
// arrive at TestProvider, stream calls at the two TestStreams, which write to the provider's
// Journal through a reference. The journal's methods lock, since a test may read it while the
// layer is calling in.
struct Journal {
    std::mutex mutex;
    std::vector<std::string> events;
    void add(std::string e) {
        std::lock_guard lock(mutex);
        events.push_back(std::move(e));
    }
    // Returns a copy, so a caller can walk it without the lock. Entries are only appended, so an
    // index into an earlier copy stays valid in a later one.
    std::vector<std::string> all() {
        std::lock_guard lock(mutex);
        return events;
    }
    int count(const std::string& e) {
        std::lock_guard lock(mutex);
        int n = 0;
        // Compares whole strings; each match adds 1, so "start sink" does not count towards "start
        // source".
        for (const auto& x : events) n += x == e;
        return n;
    }
};

// Serves as source or sink. The flag only decides whether a queue size is among the available
// properties; the name ends up in journal entries such as "start sink".
class TestStream : public StreamSource {
public:
    TestStream(std::string name, Journal& journal, bool sink) : name_(std::move(name)), journal_(journal), sink_(sink) {}
    std::vector<StreamFormat> formats() override {
        // Both durations are 1/30 s, so the format allows a single frame rate of 30 a second.
        return {StreamFormat{media::FormatDescription::video(media::fourCC("BGRA"), 1920, 1080),
                             media::Time::make(1, 30), media::Time::make(1, 30), {}}};
    }
    PropertySet availableProperties() override {
        PropertySet set{property::streamFrameDuration, "4cc_just_glob_0000"};
        if (sink_) set.insert(property::streamSinkBufferQueueSize);
        return set;
    }
    std::optional<StreamProperties> streamProperties(const PropertySet& requested) override {
        StreamProperties p(requested);
        if (p.isRequested(property::streamFrameDuration)) p.set(property::streamFrameDuration, media::Time::make(1, 30));
        // Does not look at sink_: keeping this property from a source is left to
        // availableProperties().
        if (p.isRequested(property::streamSinkBufferQueueSize)) p.set(property::streamSinkBufferQueueSize, int64_t{1});
        if (p.isRequested("4cc_just_glob_0000")) p.set("4cc_just_glob_0000", just);
        return p;
    }
    bool setStreamProperties(const StreamProperties& p) override {
        // The prefix makes a value that passed through here recognisable: writing "x" reads back
        // as "set:x". Other properties are ignored, still with success.
        if (auto t = p.text("4cc_just_glob_0000")) just = "set:" + *t;
        return true;
    }
    bool authorizedToStartStream(const Client& client) override {
        // Recorded before the verdict, so a refused client is remembered too. Tests use it to name
        // the client whose sink frames they want.
        lastClient = client;
        return authorize;
    }
    bool startStream(std::string*) override {
        journal_.add("start " + name_);
        return true;
    }
    bool stopStream(std::string*) override {
        journal_.add("stop " + name_);
        return true;
    }
    std::string just = "toto";
    std::atomic<bool> authorize{true};
    Client lastClient;

private:
    std::string name_;
    Journal& journal_;
    bool sink_;
};

class TestProvider : public ProviderSource, public DeviceSource, public std::enable_shared_from_this<TestProvider> {
public:
    // A factory and not a constructor, because the provider and device need a shared pointer to
    // the finished object.
    static std::shared_ptr<TestProvider> make(const std::string& service = "velorin-test") {
        auto self = std::make_shared<TestProvider>();
        self->sourceStream = std::make_shared<TestStream>("source", self->journal, false);
        self->sinkStream = std::make_shared<TestStream>("sink", self->journal, true);
        self->provider = Provider::create(self, nullptr, service);
        // The device gets a weak reference, since this object owns the device and a strong one
        // back would keep both alive for good.
        self->device = Device::create("Velorin IO", "dev-uuid", "legacy-uuid", std::weak_ptr<DeviceSource>(self));
        self->source = Stream::create("SampleCamera.Video", "s1", StreamDirection::source, ClockType::hostTime,
                                      self->sourceStream);
        self->sink = Stream::create("SampleCamera.Video.Sink", "s2", StreamDirection::sink, ClockType::hostTime,
                                    self->sinkStream);
        std::string error;
        // The order of these two calls is the order in which the application lists the streams.
        self->device->addStream(self->source, &error);
        self->device->addStream(self->sink, &error);
        self->provider->addDevice(self->device, &error);
        return self;
    }
    bool connectClient(const Client& c, std::string*) override {
        journal.add("connect");
        lastClient = c;
        return true;
    }
    void disconnectClient(const Client&) override { journal.add("disconnect"); }
    // One set answers for both the provider and its device, which is why it mixes their
    // properties.
    PropertySet availableProperties() override {
        return {property::providerManufacturer, property::deviceModel, property::deviceTransportType};
    }
    std::optional<Properties> providerProperties(const PropertySet& r) override {
        Properties p(r);
        if (p.isRequested(property::providerManufacturer)) p.set(property::providerManufacturer, std::string("Maker"));
        return p;
    }
    bool setProviderProperties(const Properties&) override { return true; }
    std::optional<Properties> deviceProperties(const PropertySet& r) override {
        Properties p(r);
        if (p.isRequested(property::deviceModel)) p.set(property::deviceModel, std::string("Model"));
        if (p.isRequested(property::deviceTransportType)) p.set(property::deviceTransportType, kTransportTypeVirtual);
        return p;
    }
    bool setDeviceProperties(const Properties&) override { return true; }

    // Declared before the streams and therefore destroyed after these members, because they hold a
    // reference to it.
    Journal journal;
    Client lastClient;
    std::shared_ptr<TestStream> sourceStream, sinkStream;
    ProviderRef provider;
    DeviceRef device;
    StreamRef source, sink;
};

}  // namespace velorin::cmio::test
