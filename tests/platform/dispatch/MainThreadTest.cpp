// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/dispatch/MainThread.h"

#include <gtest/gtest.h>

#include <memory>
#include <thread>
#include <vector>

using namespace velorin::dispatch;

namespace {

// Checks how work bound to a weakly held owner reaches the main thread, through postToMain() and
// runOnMain(). The test thread is the main thread, so queued work runs only when a test drains the
// queue, and the count a drain returns shows how much was queued. Callbacks record what they did
// in the owner or in a local counter, which is compared before and after the drain. The main queue
// is shared by the tests, so each starts by emptying it.
struct Owner {
    std::vector<int> seen;
    bool onMain = false;
};

void drainAll() {
    // Repeats until a pass runs nothing, so tasks queued by other tasks are run too.
    while (drainMainQueue() > 0) {
    }
}

}  // namespace

TEST(PostToMain, RunsWithTheOwnerOnTheMainQueueInOrderAndNeverInline) {
    drainAll();
    auto owner = std::make_shared<Owner>();
    EXPECT_TRUE(postToMain(std::weak_ptr(owner), [](Owner& o) { o.seen.push_back(1); }));
    std::thread([weak = std::weak_ptr(owner)] {
        postToMain(weak, [](Owner& o) {
            o.seen.push_back(2);
            o.onMain = isMainThread();
        });
    }).join();
    // Nothing has run yet, not even the post made on the main thread itself.
    EXPECT_TRUE(owner->seen.empty());
    EXPECT_EQ(drainMainQueue(), 2u);
    EXPECT_EQ(owner->seen, (std::vector<int>{1, 2}));
    EXPECT_TRUE(owner->onMain);
}

TEST(PostToMain, DropsTheWorkOnceTheOwnerIsGoneAndDoesNotKeepItAlive) {
    drainAll();
    auto owner = std::make_shared<Owner>();
    std::weak_ptr<Owner> weak = owner;
    int ran = 0;
    // The callable may also take no argument; the owner then only decides whether it runs.
    EXPECT_TRUE(postToMain(weak, [&] { ++ran; }));
    owner.reset();
    // The queued task must hold only a weak reference, or the owner would live on here.
    EXPECT_TRUE(weak.expired());
    drainAll();
    EXPECT_EQ(ran, 0);
    // Gone before the post: nothing is queued and the caller learns it.
    EXPECT_FALSE(postToMain(weak, [&] { ++ran; }));
    EXPECT_EQ(drainMainQueue(), 0u);
}

TEST(PostToMain, AHandleOwnerGivesTheObjectItPointsTo) {
    drainAll();
    Owner object;
    auto handle = std::make_shared<Owner*>(&object);
    // The owner is a shared pointer to an Owner*, yet the callback gets the Owner behind that
    // pointer.
    postToMain(std::weak_ptr(handle), [](Owner& o) { o.seen.push_back(7); });
    drainAll();
    EXPECT_EQ(object.seen, std::vector<int>{7});
    postToMain(std::weak_ptr(handle), [](Owner& o) { o.seen.push_back(8); });
    // The object itself is still alive; dropping the handle alone is enough to cancel the queued
    // 8.
    handle.reset();
    drainAll();
    EXPECT_EQ(object.seen, std::vector<int>{7});
}

TEST(RunOnMain, RunsNowOnTheMainThreadAndPostsFromOthers) {
    drainAll();
    auto owner = std::make_shared<Owner>();
    std::weak_ptr<Owner> weak = owner;
    int plain = 0;
    runOnMain([&] { ++plain; });
    runOnMain(weak, [](Owner& o) { o.seen.push_back(1); });
    EXPECT_EQ(plain, 1);
    EXPECT_EQ(owner->seen, std::vector<int>{1});

    std::thread([&] {
        runOnMain([&] { ++plain; });
        runOnMain(weak, [](Owner& o) { o.seen.push_back(2); });
    }).join();
    // From the worker both calls were only queued, so the values from the inline calls still stand
    // until the drain.
    EXPECT_EQ(plain, 1);
    EXPECT_EQ(owner->seen, std::vector<int>{1});
    EXPECT_EQ(drainMainQueue(), 2u);
    EXPECT_EQ(plain, 2);
    EXPECT_EQ(owner->seen, (std::vector<int>{1, 2}));

    // A dead owner is skipped on either road.
    std::thread([&] { runOnMain(weak, [](Owner& o) { o.seen.push_back(3); }); }).join();
    owner.reset();
    // This call is on the main thread, where live work would run at once, so it covers the inline
    // path with a dead owner.
    runOnMain(weak, [&] { ++plain; });
    drainAll();
    EXPECT_EQ(plain, 2);
}
