// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/adjust/StageGate.h"

#include <gtest/gtest.h>

#include <atomic>
#include <future>
#include <latch>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "platform/dispatch/Queue.h"
#include "platform/log/Log.h"

namespace velorin {
namespace {

using namespace std::chrono_literals;

// What ran, and on which thread.
struct Ran {
    std::mutex mutex;
    std::vector<std::pair<int, std::thread::id>> entries;
    StageGate::Change note(int what) {
        return [this, what] {
            std::lock_guard lock(mutex);
            entries.emplace_back(what, std::this_thread::get_id());
        };
    }
    std::vector<int> order() {
        std::lock_guard lock(mutex);
        std::vector<int> order;
        for (const auto& entry : entries) order.push_back(entry.first);
        return order;
    }
};

TEST(StageGate, ChangesRunAtOnceWhileNobodyHoldsTheStagesAndAChangeQueuedByOneFollowsIt) {
    StageGate gate;
    Ran ran;
    gate.queue([&] {
        ran.note(1)();
        // A report that changes the chain again.
        gate.queue(ran.note(3));
        gate.runQueued();
        ran.note(2)();
    });
    gate.runQueued();
    EXPECT_EQ(ran.order(), (std::vector<int>{1, 2, 3}));
    for (const auto& entry : ran.entries) EXPECT_EQ(entry.second, std::this_thread::get_id());
    EXPECT_FALSE(gate.heldByThisThread());
}

// While a frame holds the stages, runQueued() returns at once; the changes
// come after the frame, in order, on the frame's thread.
TEST(StageGate, ChangesDuringAHoldRunOnTheHolderBeforeItLetsGo) {
    StageGate gate;
    Ran ran;
    std::latch held{1}, letGo{1};
    std::thread::id holder;
    std::thread frame([&] {
        holder = std::this_thread::get_id();
        StageGate::Hold hold(gate);
        EXPECT_TRUE(gate.heldByThisThread());
        held.count_down();
        letGo.wait();
        ran.note(0)();
    });
    held.wait();
    EXPECT_FALSE(gate.heldByThisThread());
    for (int change = 1; change <= 3; ++change) {
        gate.queue(ran.note(change));
        gate.runQueued();
    }
    EXPECT_TRUE(ran.order().empty());
    letGo.count_down();
    frame.join();
    EXPECT_EQ(ran.order(), (std::vector<int>{0, 1, 2, 3}));
    for (const auto& entry : ran.entries) EXPECT_EQ(entry.second, holder);
    EXPECT_EQ(gate.mainThreadWaits(), 0u);
}

// A frame waits while a change is applied: a stage is never set up or torn
// down while a frame runs through it.
TEST(StageGate, AFrameWaitsForTheChangeBeingApplied) {
    StageGate gate;
    std::atomic<bool> applying{false}, overlapped{false};
    std::promise<void> started;
    std::latch finish{1};
    std::thread changer([&] {
        gate.queue([&] {
            applying = true;
            started.set_value();
            finish.wait();
            applying = false;
        });
        gate.runQueued();
    });
    started.get_future().wait();
    std::thread frame([&] {
        StageGate::Hold hold(gate);
        if (applying) overlapped = true;
    });
    std::this_thread::sleep_for(20ms);
    finish.count_down();
    frame.join();
    changer.join();
    EXPECT_FALSE(overlapped);
}

// The check: a hold taken on the main thread is counted, on another thread not.
TEST(StageGate, AHoldOnTheMainThreadIsCounted) {
    ASSERT_TRUE(dispatch::isMainThread());
    StageGate gate;
    std::thread([&] { StageGate::Hold hold(gate); }).join();
    EXPECT_EQ(gate.mainThreadWaits(), 0u);
    log::Capture capture;
    { StageGate::Hold hold(gate); }
    { StageGate::Hold hold(gate); }
    EXPECT_EQ(gate.mainThreadWaits(), 2u);
    EXPECT_EQ(capture.count("adjust chain: the main thread waits for the chain's stages"), 1u);
}

// A change that throws is logged and skipped: the ones after it run and the
// stages are let go.
TEST(StageGate, AFailingChangeLeavesTheStagesFree) {
    log::Capture capture;
    StageGate gate;
    Ran ran;
    gate.queue([] { throw std::runtime_error("no memory"); });
    gate.queue(ran.note(1));
    gate.runQueued();
    EXPECT_EQ(ran.order(), (std::vector<int>{1}));
    EXPECT_EQ(capture.count("adjust chain: a change failed: no memory"), 1u);
    std::thread([&] { StageGate::Hold hold(gate); }).join();
}

}  // namespace
}  // namespace velorin
