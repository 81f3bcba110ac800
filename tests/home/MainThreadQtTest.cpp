// SPDX-License-Identifier: GPL-3.0-or-later
#include "home/MainThreadQt.h"

#include <gtest/gtest.h>

#include <QObject>
#include <memory>
#include <thread>

#include "platform/dispatch/Queue.h"

namespace velorin {
namespace {

// Repeats until a pass reports zero, so work queued by a running block is drained too and nothing
// left by an earlier test skews the counts.
void drainAllMain() {
    while (dispatch::drainMainQueue() > 0) {
    }
}

TEST(MainThreadQt, APostReachesAReceiverThatStillLivesAndSkipsADestroyedOne) {
    drainAllMain();
    auto kept = std::make_unique<QObject>();
    auto gone = std::make_unique<QObject>();
    int keptRuns = 0, goneRuns = 0;
    // The join puts both posts in the queue before anything below runs, so the plain int counters
    // need no lock.
    std::thread([&, keptPtr = QPointer<QObject>(kept.get()), gonePtr = QPointer<QObject>(gone.get())] {
        EXPECT_TRUE(dispatch::postToMain(keptPtr, [&](QObject& receiver) {
            EXPECT_EQ(&receiver, kept.get());
            ++keptRuns;
        }));
        EXPECT_TRUE(dispatch::postToMain(gonePtr, [&] { ++goneRuns; }));
    }).join();
    // Destroyed after its post was accepted but before the drain, so the receiver has to be
    // checked again when the block's turn comes.
    gone.reset();
    drainAllMain();
    EXPECT_EQ(keptRuns, 1);
    EXPECT_EQ(goneRuns, 0);
    // Gone already: nothing is queued.
    EXPECT_FALSE(dispatch::postToMain(QPointer<QObject>(), [&] { ++goneRuns; }));
    EXPECT_EQ(dispatch::drainMainQueue(), 0u);
}

TEST(MainThreadQt, RunOnMainRunsAtOnceOnTheMainThread) {
    drainAllMain();
    QObject receiver;
    int runs = 0;
    dispatch::runOnMain(QPointer<QObject>(&receiver), [&] { ++runs; });
    EXPECT_EQ(runs, 1);
    // From another thread the block is only queued: runs stays 1 after the join and becomes 2 with
    // the drain.
    std::thread([&] { dispatch::runOnMain(QPointer<QObject>(&receiver), [&] { ++runs; }); }).join();
    EXPECT_EQ(runs, 1);
    drainAllMain();
    EXPECT_EQ(runs, 2);
}

}  // namespace
}  // namespace velorin
