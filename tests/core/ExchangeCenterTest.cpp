// SPDX-License-Identifier: GPL-3.0-or-later
#include <gtest/gtest.h>

#include <set>
#include <stdexcept>
#include <thread>
#include <vector>

#include "core/AudioDataExchangeCenter.h"
#include "core/GenerateUUID.h"
#include "core/RemoteEventAction.h"
#include "core/VideoDataExchangeCenter.h"
#include "platform/log/Log.h"

using namespace velorin;

namespace {

// Buffers and events pass through a hub straight to delegates, on the thread of whoever puts them
// in. The delegates here record what arrived and on which thread, so that the tests can compare it
// with what was sent. The hub does not keep a delegate alive: the test owns it, and once it is
// released, deliveries to it are dropped. The audio hub gets a short check of the same behaviour,
// and the last test covers the generator that makes the channel identifiers.
ChannelRef makeChannel(const std::string& device) {
    auto channel = std::make_shared<Channel>();
    channel->sourceType = static_cast<uint64_t>(WebcamType::local);
    channel->deviceIdentifer = device;
    channel->channelIdentifer = GenerateUUID::generateUUID();
    return channel;
}

struct Received {
    ChannelRef channel;
    media::SampleBufferRef buffer;
    std::thread::id thread;
};

class RecordingDelegate : public OutputSampleBufferDelegate {
public:
    void outputSampleBuffer(const ChannelRef& channel, const media::SampleBufferRef& sampleBuffer) override {
        // The flag is cleared before the throw, so exactly one buffer fails and the next is
        // recorded as usual.
        if (throwNext) {
            throwNext = false;
            throw std::runtime_error("boom");
        }
        received.push_back({channel, sampleBuffer, std::this_thread::get_id()});
    }
    bool throwNext = false;
    std::vector<Received> received;
};

class EventDelegate : public RaiseEventFromRemoteEndpointDelegate {
public:
    void raiseEventFromRemoteEndpoint(const ChannelRef& channel, uint64_t action, const std::any& args) override {
        // Only the latest event is kept; a second one overwrites the first.
        this->channel = channel;
        this->action = action;
        this->args = args;
        thread = std::this_thread::get_id();
    }
    ChannelRef channel;
    uint64_t action = 0;
    std::any args;
    std::thread::id thread;
};

}  // namespace

TEST(VideoDataExchangeCenter, EveryObserverGetsEveryBufferOnTheProducersThread) {
    VideoDataExchangeCenter hub;
    auto a = makeChannel("a"), b = makeChannel("b");
    auto first = std::make_shared<RecordingDelegate>(), second = std::make_shared<RecordingDelegate>();
    // Each observer is registered under its own channel's identifier, yet the buffer put in for a
    // below must reach both: the key serves to find and remove an observer, not to choose its
    // buffers.
    hub.createVideoDataObserver(a->channelIdentifer)->setDelegate(first);
    hub.createVideoDataObserver(b->channelIdentifer)->setDelegate(second);

    auto buffer = std::make_shared<media::SampleBuffer>();
    std::thread::id producer;
    // A thread of its own makes the producer's id differ from the test's. The join comes before
    // the checks, so the recorded values can be read without a lock.
    std::thread([&] {
        producer = std::this_thread::get_id();
        EXPECT_TRUE(hub.putSampleBuffer(a, buffer));
    }).join();
    for (auto* delegate : {first.get(), second.get()}) {
        ASSERT_EQ(delegate->received.size(), 1u);
        EXPECT_EQ(delegate->received[0].channel, a);  // not filtered by key
        EXPECT_EQ(delegate->received[0].buffer, buffer);
        EXPECT_EQ(delegate->received[0].thread, producer);
    }
}

TEST(VideoDataExchangeCenter, ObserversAreKeyedAndEmptyKeysRefused) {
    VideoDataExchangeCenter hub;
    // An empty key gets no observer, and removing an empty or unknown key does nothing.
    EXPECT_EQ(hub.createVideoDataObserver(""), nullptr);
    hub.removeVideoDataObserver("");
    hub.removeVideoDataObserver("never-made");
    EXPECT_EQ(hub.observerCount(), 0u);
    EXPECT_TRUE(hub.putSampleBuffer(makeChannel("x"), nullptr));  // nobody to deliver to

    auto observer = hub.createVideoDataObserver("key");
    // Asking again for a key returns the observer already there, so the count stays at 1.
    EXPECT_EQ(hub.createVideoDataObserver("key"), observer);
    EXPECT_EQ(hub.observerCount(), 1u);

    auto delegate = std::make_shared<RecordingDelegate>();
    observer->setDelegate(delegate);
    // The test still holds both the observer and its delegate, so the missing delivery shows that
    // removal from the hub alone is enough.
    hub.removeVideoDataObserver("key");
    hub.putSampleBuffer(makeChannel("x"), nullptr);
    EXPECT_TRUE(delegate->received.empty());
}

TEST(VideoDataExchangeCenter, ReleasedDelegateDropsSilently) {
    VideoDataExchangeCenter hub;
    log::Capture capture;
    auto delegate = std::make_shared<RecordingDelegate>();
    hub.createVideoDataObserver("k")->setDelegate(delegate);
    // This was the only owner, so the delegate is destroyed here while its observer stays
    // registered. The put still returns true and logs nothing.
    delegate.reset();
    EXPECT_TRUE(hub.putSampleBuffer(makeChannel("x"), std::make_shared<media::SampleBuffer>()));
    EXPECT_TRUE(capture.lines().empty());
}

// The first observer throws for one buffer: logged once, the observers after
// it miss that buffer, and the next buffer reaches everyone.
TEST(VideoDataExchangeCenter, ThrowingDelegateLogsOnceAndTheNextBufferFlows) {
    VideoDataExchangeCenter hub;
    std::vector<std::shared_ptr<RecordingDelegate>> delegates;
    for (const char* key : {"1", "2", "3"}) {
        delegates.push_back(std::make_shared<RecordingDelegate>());
        hub.createVideoDataObserver(key)->setDelegate(delegates.back());
    }
    delegates[0]->throwNext = true;  // key "1" comes first in the map
    log::Capture capture;
    auto channel = makeChannel("x");
    hub.putSampleBuffer(channel, std::make_shared<media::SampleBuffer>());
    EXPECT_EQ(capture.count("Output video stream error:boom"), 1u);
    for (auto& delegate : delegates) EXPECT_TRUE(delegate->received.empty());

    hub.putSampleBuffer(channel, std::make_shared<media::SampleBuffer>());
    for (auto& delegate : delegates) EXPECT_EQ(delegate->received.size(), 1u);
    // The total is still one line, so the second buffer added none.
    EXPECT_EQ(capture.lines().size(), 1u);
}

TEST(VideoDataExchangeCenter, EventsReachTheDelegateOnTheCallersThread) {
    VideoDataExchangeCenter hub;
    auto channel = makeChannel("x");
    hub.raiseEvent(channel, static_cast<uint64_t>(RemoteEventAction::connected));  // no delegate: dropped
    auto delegate = std::make_shared<EventDelegate>();
    hub.setDelegate(delegate);
    EXPECT_EQ(hub.delegate(), delegate);
    std::thread::id raiser;
    std::thread([&] {
        raiser = std::this_thread::get_id();
        // The argument's type matters: any_cast needs an exact match, and a plain 3 would be
        // stored as int and make the cast to uint32_t throw.
        hub.raiseEvent(channel, static_cast<uint64_t>(RemoteEventAction::streamTagChanged), uint32_t{3});
    }).join();
    EXPECT_EQ(delegate->thread, raiser);
    EXPECT_EQ(delegate->channel, channel);
    // The bare number pins the numeric value of streamTagChanged, so reordering the actions would
    // be noticed.
    EXPECT_EQ(delegate->action, 6u);
    EXPECT_EQ(std::any_cast<uint32_t>(delegate->args), 3u);
    // The hub still had the delegate registered but does not own it, so after this release it
    // answers null.
    delegate.reset();
    EXPECT_EQ(hub.delegate(), nullptr);
}

TEST(AudioDataExchangeCenter, SameRoadWithItsOwnNames) {
    auto& hub = AudioDataExchangeCenter::shareAudioDataExchangeCenter();
    EXPECT_EQ(&hub, &AudioDataExchangeCenter::shareAudioDataExchangeCenter());
    // The two hubs are of different types, so their addresses are compared as void pointers.
    EXPECT_NE(static_cast<void*>(&hub), static_cast<void*>(&VideoDataExchangeCenter::shareVideoDataExchangeCenter()));
    auto delegate = std::make_shared<RecordingDelegate>();
    hub.createAudioDataObserver("mic")->setDelegate(delegate);
    hub.putSampleBuffer(makeChannel("mic"), std::make_shared<media::SampleBuffer>());
    // The shared hub outlives this test, so the observer has to be taken out. The buffer put in
    // afterwards does not arrive, and the count stays at 1.
    hub.remvoeAudioDataObserver("mic");
    hub.putSampleBuffer(makeChannel("mic"), std::make_shared<media::SampleBuffer>());
    EXPECT_EQ(delegate->received.size(), 1u);
}

TEST(GenerateUUID, UpperCaseCanonicalAndFresh) {
    std::set<std::string> seen;
    for (int i = 0; i < 100; ++i) {
        auto uuid = GenerateUUID::generateUUID();
        ASSERT_EQ(uuid.size(), 36u);
        for (std::size_t c = 0; c < uuid.size(); ++c) {
            // Hyphens at these places split the 36 characters into groups of 8, 4, 4, 4 and 12;
            // every other place must hold a digit or a capital from A to F.
            if (c == 8 || c == 13 || c == 18 || c == 23) {
                EXPECT_EQ(uuid[c], '-');
            } else {
                EXPECT_TRUE((uuid[c] >= '0' && uuid[c] <= '9') || (uuid[c] >= 'A' && uuid[c] <= 'F')) << uuid;
            }
        }
        seen.insert(uuid);
    }
    // A set drops duplicates, so 100 entries mean that all 100 identifiers differ.
    EXPECT_EQ(seen.size(), 100u);
}
