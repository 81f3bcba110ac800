// SPDX-License-Identifier: GPL-3.0-or-later
#include "core/SequenceTask.h"

#include <gtest/gtest.h>

#include <condition_variable>
#include <ctime>
#include <mutex>
#include <thread>
#include <vector>

#include "platform/log/Log.h"

using namespace velorin;
using namespace std::chrono_literals;

namespace {

using Item = std::shared_ptr<int>;
using Stage = SequenceTask<Item>;

// Work step and consumer in one, as every owner of a stage is. The work step
// can be held at a gate to play a slow stage.
class Owner : public HandleDelegate<Item>, public OutputDelegate<Item> {
public:
    // Runs as the stage's work step: it records the item, announces it, then waits at the gate.
    // The wait gives up the mutex, so a test can look at the fields or open the gate while the
    // item is still in hand.
    Item handleEvent(const Item& item) override {
        std::unique_lock lock(mutex);
        ++handling;
        maxHandling = std::max(maxHandling, handling);
        handled.push_back(*item);
        queues.push_back(dispatch::Queue::background()->isCurrent());
        // Wakes a test waiting for handling == 1 before this call parks at the gate; without it
        // the test would sleep until its time limit.
        changed.notify_all();
        // With the gate open the condition holds at once and nothing blocks. Otherwise it is
        // tested again after each wake-up, so the notifications meant for waitFor() do not let the
        // item through.
        changed.wait(lock, [&] { return !gateClosed; });
        --handling;
        return returnNothing ? nullptr : item;
    }
    void outputEvent(const Item& result) override {
        std::lock_guard lock(mutex);
        // An empty result is stored as -1, which no test uses as an item, so it still shows up as
        // one output.
        outputs.push_back(result ? *result : -1);
        changed.notify_all();
    }
    // The condition runs with the mutex held, so it may read the owner's fields directly but must
    // not call a method that locks again. The result is false if it still does not hold after 5
    // seconds.
    bool waitFor(const std::function<bool()>& done) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 5s, done);
    }
    void openGate() {
        // The flag changes under the mutex, so a work step between testing the gate and falling
        // asleep cannot miss the notification.
        std::lock_guard lock(mutex);
        gateClosed = false;
        changed.notify_all();
    }

    std::mutex mutex;
    std::condition_variable changed;
    bool gateClosed = false;
    bool returnNothing = false;
    int handling = 0, maxHandling = 0;
    std::vector<int> handled, outputs;
    std::vector<bool> queues;  // for each item handled: whether on the background queue
};

// Gives a stage with room for four waiting items and one owner in both roles. It is not started:
// the caller calls run() when its gate and flags are set.
std::shared_ptr<Stage> makeStage(const std::shared_ptr<Owner>& owner) {
    auto stage = Stage::initWithLimitCount(4);
    stage->setOutputDelegate(owner);
    stage->setHandleDelegate(owner);
    return stage;
}

// Polls until the worker is gone, for at most 5 seconds. The tests call it after stop(), so they
// do not rely on the worker having ended when stop() returns.
bool workerEnds(const std::shared_ptr<Stage>& stage) {
    for (auto deadline = std::chrono::steady_clock::now() + 5s; stage->workerActive();) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(1ms);
    }
    return true;
}

// CPU time of the whole process, all threads together, so a spinning worker is counted even while
// the test thread sleeps.
std::chrono::nanoseconds processCpuTime() {
    timespec ts{};
    clock_gettime(CLOCK_PROCESS_CPUTIME_ID, &ts);
    return std::chrono::seconds(ts.tv_sec) + std::chrono::nanoseconds(ts.tv_nsec);
}

}  // namespace

TEST(SequenceTask, LimitCountsWaitingItemsOnlyAndAFullStageRefuses) {
    auto owner = std::make_shared<Owner>();
    owner->gateClosed = true;
    auto stage = makeStage(owner);
    stage->run();
    ASSERT_TRUE(stage->sendData(std::make_shared<int>(0)));
    // Item 0 must have left the queue before the next four are sent. If it still waited there, it
    // would take one of the four places and item 4 would be refused.
    ASSERT_TRUE(owner->waitFor([&] { return owner->handling == 1; }));  // in hand, not counted
    for (int i = 1; i <= 4; ++i) EXPECT_TRUE(stage->sendData(std::make_shared<int>(i))) << i;
    EXPECT_FALSE(stage->sendData(std::make_shared<int>(5)));
    owner->openGate();
    // Five outputs are due: item 0 from the worker's hand and the four that waited. The refused
    // item 5 must not appear.
    ASSERT_TRUE(owner->waitFor([&] { return owner->outputs.size() == 5; }));
    EXPECT_EQ(owner->outputs, (std::vector<int>{0, 1, 2, 3, 4}));
    stage->stop();
    EXPECT_TRUE(workerEnds(stage));
}

TEST(SequenceTask, RunTwiceKeepsOneWorkerInOrder) {
    auto owner = std::make_shared<Owner>();
    auto stage = makeStage(owner);
    stage->run();
    stage->run();
    for (int round = 0; round < 5; ++round) {
        // Each round sends exactly as many items as may wait, and the wait below lets the queue
        // empty before the next round. Round 2 sends 8 to 11 and goes on at 12 outputs, so no item
        // is refused for lack of room.
        for (int i = 0; i < 4; ++i) stage->sendData(std::make_shared<int>(round * 4 + i));
        ASSERT_TRUE(owner->waitFor([&] { return owner->outputs.size() == std::size_t(round * 4 + 4); }));
    }
    EXPECT_EQ(owner->maxHandling, 1);
    for (int i = 0; i < 20; ++i) EXPECT_EQ(owner->handled[i], i);
    stage->stop();
    EXPECT_TRUE(workerEnds(stage));
}

TEST(SequenceTask, StopWakesOnceAndItemsQueuedWhileStoppedComeFirst) {
    auto owner = std::make_shared<Owner>();
    auto stage = makeStage(owner);
    log::Capture capture;
    stage->run();
    std::this_thread::sleep_for(10ms);  // the worker waits on the empty queue
    stage->stop();
    ASSERT_TRUE(workerEnds(stage));
    // Stopping a worker that waits on an empty queue ends that wait without an item, which is
    // logged; exactly one line shows that it does not go round again.
    EXPECT_EQ(capture.count("Get data failed."), 1u);

    EXPECT_TRUE(stage->sendData(std::make_shared<int>(1)));  // accepted while stopped
    EXPECT_TRUE(stage->sendData(std::make_shared<int>(2)));
    stage->run();
    stage->sendData(std::make_shared<int>(3));
    ASSERT_TRUE(owner->waitFor([&] { return owner->outputs.size() == 3; }));
    // Items 1 and 2 were queued between stop() and run(), so they keep their place ahead of 3.
    EXPECT_EQ(owner->outputs, (std::vector<int>{1, 2, 3}));
    stage->stop();
    EXPECT_TRUE(workerEnds(stage));
}

// Stop/run cycles must leave a worker that waits quietly: no spinning, no log lines.
TEST(SequenceTask, StopRunCyclesLeaveNoBusyLoopAndNoRepeatedLines) {
    log::setEcho(false);
    auto owner = std::make_shared<Owner>();
    auto stage = makeStage(owner);
    // The loop does not wait for a worker to end, so a run() may come while the worker of the
    // cycle before is still finishing.
    for (int i = 0; i < 50; ++i) {
        stage->run();
        stage->stop();
    }
    stage->run();
    // Gives the last worker time to settle before the capture and the CPU measurement begin, so
    // what the cycles themselves cost or log is left out.
    std::this_thread::sleep_for(20ms);
    log::Capture capture;
    auto cpuBefore = processCpuTime();
    std::this_thread::sleep_for(200ms);
    auto cpuUsed = processCpuTime() - cpuBefore;
    // One thread spinning through the 200 ms window would use up to about 200 ms of CPU time, ten
    // times this limit.
    EXPECT_LT(cpuUsed, 20ms);
    EXPECT_TRUE(capture.lines().empty());
    EXPECT_TRUE(stage->sendData(std::make_shared<int>(7)));  // still alive
    ASSERT_TRUE(owner->waitFor([&] { return owner->outputs.size() == 1; }));
    stage->stop();
    EXPECT_TRUE(workerEnds(stage));
    log::setEcho(true);
}

TEST(SequenceTask, NothingResultStillGivesOneOutputAndAGoneWorkStepDiscards) {
    auto owner = std::make_shared<Owner>();
    owner->returnNothing = true;
    auto stage = makeStage(owner);
    stage->run();
    stage->sendData(std::make_shared<int>(1));
    ASSERT_TRUE(owner->waitFor([&] { return owner->outputs.size() == 1; }));
    EXPECT_EQ(owner->outputs, (std::vector<int>{-1}));

    auto consumer = std::make_shared<Owner>();
    // A fresh consumer starts with no outputs, so anything the stage still delivers would show.
    stage->setOutputDelegate(consumer);
    // An empty weak pointer plays a work step whose owner has gone.
    stage->setHandleDelegate(std::weak_ptr<HandleDelegate<Item>>());
    for (int i = 0; i < 3; ++i) EXPECT_TRUE(stage->sendData(std::make_shared<int>(i)));
    // The queue must drain even without a work step: the items are taken and dropped, not kept
    // until the limit is reached.
    for (auto deadline = std::chrono::steady_clock::now() + 5s; stage->bufferBlock().count() > 0;) {
        ASSERT_LT(std::chrono::steady_clock::now(), deadline);
        std::this_thread::sleep_for(1ms);
    }
    // An empty queue only says that the last item was taken. The pause leaves time for an output
    // that might still follow.
    std::this_thread::sleep_for(10ms);
    EXPECT_TRUE(consumer->outputs.empty());
    stage->stop();
    EXPECT_TRUE(workerEnds(stage));
}

// An owner that must not see work from before its stop drops it with clear():
// the ring keeps working afterwards, also past its first capacity.
TEST(SequenceTask, ClearDropsWaitingItemsButNotTheOneInHand) {
    auto owner = std::make_shared<Owner>();
    owner->gateClosed = true;
    auto stage = makeStage(owner);
    stage->run();
    ASSERT_TRUE(stage->sendData(std::make_shared<int>(1)));
    ASSERT_TRUE(owner->waitFor([&] { return owner->handling == 1; }));  // 1 is in hand
    for (int i = 2; i <= 4; ++i) ASSERT_TRUE(stage->sendData(std::make_shared<int>(i)));
    // The worker is held at the gate here, so stop() comes while item 1 is in its hand and 2, 3
    // and 4 wait.
    stage->stop();
    EXPECT_EQ(stage->clear(), 3u);
    EXPECT_EQ(stage->bufferBlock().count(), 0u);
    owner->openGate();
    // Only after the gate opens can the work step return, so the worker's end is checked here and
    // not straight after stop().
    ASSERT_TRUE(workerEnds(stage));

    stage->run();
    for (int i = 5; i <= 8; ++i) ASSERT_TRUE(stage->sendData(std::make_shared<int>(i)));
    ASSERT_TRUE(owner->waitFor([&] { return owner->outputs.size() == 5; }));
    // Item 1 was in hand and still gives its output; 2 to 4 were cleared. Items 5 to 8 then fill
    // all four places again, so clearing gave back the room.
    EXPECT_EQ(owner->outputs, (std::vector<int>{1, 5, 6, 7, 8}));
    stage->stop();
    EXPECT_TRUE(workerEnds(stage));
}

// A stage with a replacing rule keeps each source's newest item: one offered
// while its source's older one waits takes that one's place and turn; other
// sources keep theirs, and only a source with none waiting counts against
// the limit. Its worker runs on the queue it was given.
TEST(SequenceTask, AReplacingStageTakesEachSourcesNewestInItsTurnOnTheQueueGiven) {
    auto owner = std::make_shared<Owner>();
    owner->gateClosed = true;
    auto stage = Stage::initWithLimitCount(4, dispatch::Queue::background());
    stage->setOutputDelegate(owner);
    stage->setHandleDelegate(owner);
    // Items are source * 100 + number.
    stage->setReplaces([](const Item& offered, const Item& waiting) { return *offered / 100 == *waiting / 100; });
    stage->run();
    ASSERT_TRUE(stage->sendData(std::make_shared<int>(100)));
    ASSERT_TRUE(owner->waitFor([&] { return owner->handling == 1; }));
    // 101 waits first and 201 second; 102 takes the place of 101 instead of joining the end. With
    // 301 and 401 four sources wait, which is the limit.
    for (int item : {101, 201, 102, 301, 401}) EXPECT_TRUE(stage->sendData(std::make_shared<int>(item))) << item;
    EXPECT_FALSE(stage->sendData(std::make_shared<int>(501)));  // a fifth source
    // The stage is full, yet 103 is accepted because it takes the place of 102 and adds no waiting
    // item.
    EXPECT_TRUE(stage->sendData(std::make_shared<int>(103)));
    owner->openGate();
    ASSERT_TRUE(owner->waitFor([&] { return owner->outputs.size() == 5; }));
    // 100 was already in hand when 101 came, so it could not be replaced. 103 comes out in the
    // turn that 101 first held.
    EXPECT_EQ(owner->outputs, (std::vector<int>{100, 103, 201, 301, 401}));
    EXPECT_EQ(stage->replaced(), 2u);  // 101 and 102
    EXPECT_EQ(owner->queues.size(), 5u);
    for (bool background : owner->queues) EXPECT_TRUE(background);
    stage->stop();
    EXPECT_TRUE(workerEnds(stage));
}
