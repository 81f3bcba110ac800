// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/notify/NotificationCenter.h"

#include <gtest/gtest.h>

#include <memory>
#include <string>
#include <thread>

using namespace velorin;
using notify::Notification;
using notify::NotificationCenter;

// Follows notifications from post to their observers. An observer added without a queue is called
// within post, on the posting thread; one added with the main queue waits until the test drains
// that queue, which fixes the moment its handler runs. The token from addObserver identifies the
// observer for removal.
TEST(NotificationCenter, ObserverWithoutQueueRunsOnThePostingThread) {
    NotificationCenter center;
    std::thread::id ranOn;
    std::string text;
    auto token = center.addObserver("com.velorin.test.sync", nullptr, [&](const Notification& n) {
        ranOn = std::this_thread::get_id();
        text = std::any_cast<std::string>(n.object);
    });
    std::thread::id poster;
    // The join lets the test read ranOn and text without a lock. Were names not matched, the
    // second post would replace the text with "ignored".
    std::thread([&] {
        poster = std::this_thread::get_id();
        center.post("com.velorin.test.sync", std::string("device-1"));
        center.post("com.velorin.test.other", std::string("ignored"));
    }).join();
    EXPECT_EQ(ranOn, poster);
    EXPECT_EQ(text, "device-1");
}

TEST(NotificationCenter, QueuedObserverRunsWhenItsQueueRuns) {
    NotificationCenter center;
    int seen = 0;
    std::shared_ptr<int> carried;
    auto token = center.addObserver("com.velorin.test.main", dispatch::Queue::main(), [&](const Notification& n) {
        EXPECT_TRUE(dispatch::isMainThread());
        carried = std::any_cast<std::shared_ptr<int>>(n.object);
        ++seen;
    });
    // The posting thread has ended before the queue is drained, so the queued notification itself
    // must keep the shared pointer alive.
    std::thread([&] { center.post("com.velorin.test.main", std::make_shared<int>(7)); }).join();
    EXPECT_EQ(seen, 0);
    EXPECT_EQ(dispatch::drainMainQueue(), 1u);
    EXPECT_EQ(seen, 1);
    ASSERT_TRUE(carried);
    EXPECT_EQ(*carried, 7);
}

TEST(NotificationCenter, RemovalStopsDeliveryAlsoOfPostsAlreadyQueued) {
    NotificationCenter center;
    int queued = 0, direct = 0, all = 0;
    auto onMain = center.addObserver("n", dispatch::Queue::main(), [&](const Notification&) { ++queued; });
    auto sync = center.addObserver("n", nullptr, [&](const Notification&) { ++direct; });
    auto everything = center.addObserver("", nullptr, [&](const Notification&) { ++all; });
    center.post("n");
    center.post("m");
    center.removeObserver(onMain);
    center.removeObserver(sync);
    center.post("n");
    EXPECT_EQ(dispatch::drainMainQueue(), 1u);  // the queued post runs, but not the handler
    EXPECT_EQ(queued, 0);
    EXPECT_EQ(direct, 1);
    // This observer was never removed and saw n, m and n again, while direct counted only the
    // first n.
    EXPECT_EQ(all, 3);
}

TEST(NotificationCenter, HandlerMayRemoveItselfAndPost) {
    NotificationCenter center;
    int calls = 0, nested = 0;
    // Declared ahead so that the handler can refer to it; it is assigned before the first post.
    notify::Token token;
    auto other = center.addObserver("nested", nullptr, [&](const Notification&) { ++nested; });
    token = center.addObserver("once", nullptr, [&](const Notification&) {
        ++calls;
        // Removing and posting from within a handler would hang if the center held an ordinary
        // mutex while calling it.
        center.removeObserver(token);
        center.post("nested");
    });
    center.post("once");
    center.post("once");
    EXPECT_EQ(calls, 1);
    EXPECT_EQ(nested, 1);
    EXPECT_EQ(&NotificationCenter::defaultCenter(), &NotificationCenter::defaultCenter());
}
