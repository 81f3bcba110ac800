// SPDX-License-Identifier: GPL-3.0-or-later
// The frame road under load: two producers fan buffers out through the video
// hub into a stage while another thread creates and removes observers and a
// third stops and runs the stage. Run under ThreadSanitizer as well.

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <thread>
#include <vector>

#include "core/GenerateUUID.h"
#include "core/SequenceTask.h"
#include "core/VideoDataExchangeCenter.h"
#include "platform/log/Log.h"

using namespace velorin;
using namespace std::chrono_literals;

namespace {

using Frame = media::SampleBufferRef;
using Stage = SequenceTask<Frame>;

class Consumer : public OutputSampleBufferDelegate, public HandleDelegate<Frame>, public OutputDelegate<Frame> {
public:
    void outputSampleBuffer(const ChannelRef&, const media::SampleBufferRef& sampleBuffer) override {
        ++offered;
        if (stage->sendData(sampleBuffer)) ++accepted;
    }
    Frame handleEvent(const Frame& frame) override {
        ++handled;
        return frame;
    }
    void outputEvent(const Frame& frame) override {
        if (frame) ++output;
    }

    std::shared_ptr<Stage> stage;
    std::atomic<int> offered{0}, accepted{0}, handled{0}, output{0};
};

bool within(std::chrono::seconds limit, const std::function<bool()>& done) {
    for (auto deadline = std::chrono::steady_clock::now() + limit; !done();) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

}  // namespace

TEST(FrameRoadStress, ProducersObserversAndStopRunCyclesStayConsistent) {
    log::setEcho(false);  // stop/run cycles write "Get data failed." on purpose
    VideoDataExchangeCenter hub;
    auto consumer = std::make_shared<Consumer>();
    consumer->stage = Stage::initWithLimitCount(4);
    consumer->stage->setHandleDelegate(consumer);
    consumer->stage->setOutputDelegate(consumer);
    consumer->stage->run();

    std::atomic<bool> done{false};
    std::vector<std::thread> threads;
    for (int p = 0; p < 2; ++p) {
        threads.emplace_back([&] {
            auto channel = std::make_shared<Channel>();
            channel->channelIdentifer = GenerateUUID::generateUUID();
            while (!done) {
                hub.putSampleBuffer(channel, std::make_shared<media::SampleBuffer>());
                std::this_thread::yield();
            }
        });
    }
    threads.emplace_back([&] {
        for (int i = 0; !done; ++i) {
            if (auto observer = hub.createVideoDataObserver("key" + std::to_string(i % 4))) observer->setDelegate(consumer);
            hub.removeVideoDataObserver("key" + std::to_string((i + 2) % 4));
        }
    });
    threads.emplace_back([&] {
        while (!done) {
            consumer->stage->stop();
            std::this_thread::yield();
            consumer->stage->run();
            // Each run() must leave a live worker: an item offered now is handled.
            auto handled = consumer->handled.load();
            // (A refused item means a full queue, which a live worker drains.)
            ++consumer->offered;
            if (consumer->stage->sendData(std::make_shared<media::SampleBuffer>())) ++consumer->accepted;
            if (!within(5s, [&] { return consumer->handled > handled; })) {
                ADD_FAILURE() << "stage died after run()";
                return;
            }
        }
    });
    std::this_thread::sleep_for(300ms);
    done = true;
    for (auto& thread : threads) thread.join();

    // The toggler ended with run(): whatever that raced with (a worker just
    // ending), the stage must be alive without help. Everything waiting is
    // handled, and new frames flow.
    auto& stage = consumer->stage;
    ASSERT_TRUE(within(5s, [&] { return stage->bufferBlock().count() == 0; }));
    int handledBefore = consumer->handled;
    ASSERT_TRUE(stage->sendData(std::make_shared<media::SampleBuffer>()));
    ASSERT_TRUE(within(5s, [&] { return consumer->handled > handledBefore; }));

    stage->stop();
    ASSERT_TRUE(within(5s, [&] { return !stage->workerActive(); }));
    EXPECT_GT(consumer->offered, 0);
    EXPECT_LE(consumer->accepted, consumer->offered);
    EXPECT_EQ(consumer->handled, consumer->accepted + 1);
    EXPECT_EQ(consumer->output, consumer->handled);
    log::setEcho(true);
}
