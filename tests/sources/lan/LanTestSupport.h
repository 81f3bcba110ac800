// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What the LAN link tests share: a recorder of link events and frames on the
// video exchange, and running the main queue until something holds.

#include <any>
#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "core/RaiseEventFromRemoteEndpointDelegate.h"
#include "core/OutputSampleBufferDelegate.h"
#include "core/VideoDataExchangeCenter.h"
#include "platform/dispatch/RunLoop.h"
#include "sources/lan/LinkAdmission.h"
#include "sources/lan/WirelessService.h"

namespace velorin::testing {

struct LinkEvent {
    ChannelRef channel;
    uint64_t action;
    std::any args;
    uint64_t sourceType;  // as it was when the event came
};

// Records every link event (main thread) and, from event 2 on, the frames of
// that channel.
struct LinkRecorder : RaiseEventFromRemoteEndpointDelegate,
                      OutputSampleBufferDelegate,
                      std::enable_shared_from_this<LinkRecorder> {
    std::mutex mutex;
    std::vector<LinkEvent> events;
    std::vector<std::pair<ChannelRef, media::SampleBufferRef>> frames;
    // Runs at each event 2 before the recorder registers its observer (set
    // it on the main thread): a slow start of the application's side.
    std::function<void(const ChannelRef&)> beforeObserving;

    void raiseEventFromRemoteEndpoint(const ChannelRef& channel, uint64_t action, const std::any& args) override {
        if (action == 2) {
            if (beforeObserving) beforeObserving(channel);
            auto observer = VideoDataExchangeCenter::shareVideoDataExchangeCenter().createVideoDataObserver(
                channel->channelIdentifer);
            observer->setDelegate(weak_from_this());
        }
        std::lock_guard lock(mutex);
        events.push_back({channel, action, args, channel->sourceType});
    }
    void outputSampleBuffer(const ChannelRef& channel, const media::SampleBufferRef& sample) override {
        std::lock_guard lock(mutex);
        frames.emplace_back(channel, sample);
    }
    std::vector<uint64_t> actions() {
        std::lock_guard lock(mutex);
        std::vector<uint64_t> out;
        for (auto& e : events) out.push_back(e.action);
        return out;
    }
    std::size_t frameCount() {
        std::lock_guard lock(mutex);
        return frames.size();
    }
    std::size_t count(uint64_t action) {
        std::lock_guard lock(mutex);
        std::size_t n = 0;
        for (auto& e : events) n += e.action == action;
        return n;
    }
};

// Counts what an observer relays, from any thread.
struct FrameCounter : OutputSampleBufferDelegate {
    std::atomic<std::size_t> frames{0};
    void outputSampleBuffer(const ChannelRef&, const media::SampleBufferRef&) override { ++frames; }
};

// A new link's start while the application is slow to register for it: at
// the link's first event 2 the recorder waits (up to `wait`) before it makes
// its observer. An observer of an earlier link listens meanwhile; it sees
// every frame, so it tells how many the new link decoded before its
// connected event was handled. Main thread.
class SlowLinkStart {
public:
    explicit SlowLinkStart(LinkRecorder& recorder, std::chrono::milliseconds wait = std::chrono::milliseconds(500))
        : recorder_(recorder), earlier_(std::make_shared<FrameCounter>()) {
        VideoDataExchangeCenter::shareVideoDataExchangeCenter().createVideoDataObserver(kKey)->setDelegate(earlier_);
        recorder_.beforeObserving = [this, wait](const ChannelRef&) {
            if (framesBeforeReady) return;
            const auto until = std::chrono::steady_clock::now() + wait;
            while (earlier_->frames == 0 && std::chrono::steady_clock::now() < until)
                std::this_thread::sleep_for(std::chrono::milliseconds(2));
            framesBeforeReady = earlier_->frames.load();
        };
    }
    ~SlowLinkStart() {
        recorder_.beforeObserving = nullptr;
        VideoDataExchangeCenter::shareVideoDataExchangeCenter().removeVideoDataObserver(kKey);
    }
    SlowLinkStart(const SlowLinkStart&) = delete;
    SlowLinkStart& operator=(const SlowLinkStart&) = delete;

    // Set at the first event 2.
    std::optional<std::size_t> framesBeforeReady;

private:
    static constexpr const char* kKey = "earlier-link";
    LinkRecorder& recorder_;
    std::shared_ptr<FrameCounter> earlier_;
};

// Waits on another thread for `wait` while the main queue runs.
inline bool whileRunning(const std::function<bool()>& wait) {
    auto result = std::async(std::launch::async, wait);
    dispatch::RunLoop::runUntil([&] { return result.wait_for(std::chrono::seconds(0)) == std::future_status::ready; },
                                std::chrono::seconds(5));
    return result.get();
}

// A hello changes its channel on the main queue, in a task queued before the
// link reads its next unit; the frames decoded from those units may come
// before the task ran. Runs it, and whatever else the main queue holds.
inline void runHelloChanges() { dispatch::drainMainQueue(); }

inline bool runUntil(const std::function<bool()>& done, std::chrono::milliseconds timeout = std::chrono::seconds(3)) {
    return dispatch::RunLoop::runUntil(done, timeout);
}

// A listening data channel on loopback (any free port) whose link events and
// frames go to a LinkRecorder.
class WirelessServiceFixture : public ::testing::Test {
protected:
    void SetUp() override {
        dispatch::setMainThread();
        recorder = std::make_shared<LinkRecorder>();
        VideoDataExchangeCenter::shareVideoDataExchangeCenter().setDelegate(recorder);
        admission = std::make_shared<LinkAdmission>();
        WirelessService::Options options;
        options.port = 0;
        service = WirelessService::create(admission, options);
        service->start();
        ASSERT_TRUE(service->listening());
        ASSERT_NE(service->port(), 0);
    }
    void TearDown() override {
        service.reset();
        dispatch::RunLoop::runFor(std::chrono::milliseconds(50));
        VideoDataExchangeCenter::shareVideoDataExchangeCenter().setDelegate({});
    }

    std::shared_ptr<LinkRecorder> recorder;
    std::shared_ptr<LinkAdmission> admission;
    std::shared_ptr<WirelessService> service;
};

}  // namespace velorin::testing
