// SPDX-License-Identifier: GPL-3.0-or-later
#include "engine/virtualcam/VirtualCameraServer.h"

#include <gtest/gtest.h>

#include <atomic>
#include <set>
#include <libyuv/convert.h>

#include "VirtualCamFixtures.h"
#include "core/NotificationDefines.h"
#include "platform/log/Log.h"
#include "platform/notify/NotificationCenter.h"
#include "support/Eventually.h"

namespace velorin {
namespace {

using test::PluginClient;

// Drives a live frame server through its manager and reads what connected clients receive over
// their ports, checking pictures byte for byte against libyuv's conversions. A typical test
// connects clients, runs the main queue until the server has taken them in, pushes a buffer and
// reads the resulting message. That wait has to come before the push, because a push made while no
// client is connected sends nothing. The on and off codes posted along the way collect in a list
// shared under a mutex.
class VirtualCameraServerTest : public ::testing::Test {
protected:
    void SetUp() override {
        // Registered before the manager exists, so nothing it posts from its creation onwards is
        // missed. The callback keeps `this`, so it has to be removed before the fixture's members
        // go.
        token_ = notify::NotificationCenter::defaultCenter().addObserver(
            NotificationDefines::virtualDriver, nullptr, [this](const notify::Notification& n) {
                std::lock_guard lock(mutex_);
                posted_.push_back(std::any_cast<int>(n.object));
            });
        manager_ = std::make_shared<OXPushMeetingManager>();
    }
    // The list and its mutex are declared after the manager and so are destroyed before it; with
    // the observer removed here, a notice posted during the manager's destruction cannot reach
    // them.
    void TearDown() override { notify::NotificationCenter::defaultCenter().removeObserver(token_); }

    // Returns a copy made under the lock, so a test can compare it while further notices arrive.
    std::vector<int> posted() {
        std::lock_guard lock(mutex_);
        return posted_;
    }
    // `clientsAfter` is the total expected once this client is in. Both conditions are needed: a
    // second client asking for the same form leaves the code unchanged, so only the count shows
    // its arrival, while the code shows that the requested form is in force.
    PluginClient connect(VirtualCameraMessageId form, std::size_t clientsAfter) {
        PluginClient client = PluginClient::connect(form);
        EXPECT_TRUE(test::mainQueueUntil([&] {
            return manager_->virtualCamera()->clientCount() == clientsAfter &&
                   manager_->getVirtualDriverCode() == static_cast<int32_t>(form);
        }));
        return client;
    }

    // Declared before the manager so that the folder is set up first and outlives the server
    // running in it.
    test::TempRuntimeDir runtime_;
    log::Capture capture_;
    std::shared_ptr<OXPushMeetingManager> manager_;
    notify::Token token_;
    std::mutex mutex_;
    std::vector<int> posted_;
};

TEST_F(VirtualCameraServerTest, RawFramesAreUyvyOfEvenWidthWithTheFixedHeader) {
    EXPECT_EQ(capture_.count("DAL_QD Start listen camera .........."), 1u);
    EXPECT_EQ(manager_->getVirtualDriverCode(), 0);
    // No client yet: nothing is sent and nothing fails.
    manager_->startPush(test::patternI420(64, 8));

    PluginClient client = connect(VirtualCameraMessageId::connect, 1);
    EXPECT_EQ(posted(), std::vector<int>{1});
    EXPECT_EQ(capture_.countContaining("QD mach server received connect message from port"), 1u);

    // An odd width would overrun the UYVY rows: the last column goes.
    for (const auto& [w, h] : {std::pair{101, 50}, std::pair{1080, 4}}) {
        SCOPED_TRACE(w);
        auto frame = test::patternI420(w, h);
        manager_->startPush(frame);
        auto message = client.next();
        ASSERT_EQ(message.id, 2u);
        ASSERT_EQ(message.components.size(), 6u);
        double width, height;
        uint64_t timestamp;
        uint32_t num, den;
        std::memcpy(&width, message.components[0].bytes.data(), 8);
        std::memcpy(&height, message.components[1].bytes.data(), 8);
        std::memcpy(&timestamp, message.components[2].bytes.data(), 8);
        std::memcpy(&num, message.components[3].bytes.data(), 4);
        std::memcpy(&den, message.components[4].bytes.data(), 4);
        // The low bit is cleared: 101 becomes 100, and 1080 stays as it is. The height is sent
        // unchanged.
        EXPECT_EQ(width, double(w & ~1));
        EXPECT_EQ(height, double(h));
        EXPECT_EQ(timestamp, 0u);
        EXPECT_EQ(num, 30u);
        EXPECT_EQ(den, 1u);
        // Compares the whole payload, so its size and tight packing are checked too: 100 x 50
        // gives 200 bytes a row and 10000 in all, 1080 x 4 gives 8640.
        EXPECT_EQ(message.components[5].bytes, test::expectedUyvy(frame, w & ~1));
    }
}

TEST_F(VirtualCameraServerTest, TheLastConnectChoosesTheFormOfEveryClient) {
    PluginClient raw = connect(VirtualCameraMessageId::connect, 1);
    PluginClient surface = connect(VirtualCameraMessageId::connectSurface, 2);
    auto frame = test::patternI420(96, 30);
    manager_->startPush(frame);
    // The first client asked for raw frames, yet gets NV12 too, because the later connect set one
    // form for the whole feed.
    for (PluginClient* c : {&raw, &surface}) {
        auto received = c->nextFrame();
        ASSERT_TRUE(received);
        EXPECT_EQ(received->form, VirtualCamFrame::Form::nv12);
        EXPECT_EQ(test::packed(*received), test::expectedNv12(frame));
    }
    // A second connect from the same port adds no client.
    raw.say(VirtualCameraMessageId::connect);
    // The count stays at 2 on a repeated connect, so the code going back to 1 is the sign that the
    // message was handled.
    ASSERT_TRUE(test::mainQueueUntil([&] { return manager_->getVirtualDriverCode() == 1; }));
    EXPECT_EQ(manager_->virtualCamera()->clientCount(), 2u);
    manager_->startPush(frame);
    for (PluginClient* c : {&raw, &surface}) {
        auto received = c->nextFrame();
        ASSERT_TRUE(received);
        EXPECT_EQ(received->form, VirtualCamFrame::Form::uyvy);
        EXPECT_EQ(test::packed(*received), test::expectedUyvy(frame, 96));
    }
}

TEST_F(VirtualCameraServerTest, ABufferOfTheOtherFormIsConvertedNotMisread) {
    // The caller chose the form from an older code: the buffer's own format decides how it is read.
    auto i420 = test::patternI420(64, 16);
    auto nv12 = media::PixelBuffer::create(64, 16, media::PixelFormat::NV12);
    // Only rearranges the chroma samples into pairs, with no loss, so both buffers hold the same
    // picture and the I420 one can supply the expected bytes for either.
    libyuv::I420ToNV12(i420->baseAddressOfPlane(0), int(i420->bytesPerRowOfPlane(0)), i420->baseAddressOfPlane(1),
                       int(i420->bytesPerRowOfPlane(1)), i420->baseAddressOfPlane(2), int(i420->bytesPerRowOfPlane(2)),
                       nv12->baseAddressOfPlane(0), int(nv12->bytesPerRowOfPlane(0)), nv12->baseAddressOfPlane(1),
                       int(nv12->bytesPerRowOfPlane(1)), 64, 16);
    PluginClient client = connect(VirtualCameraMessageId::connect, 1);
    manager_->startPush(nv12);
    auto raw = client.nextFrame();
    ASSERT_TRUE(raw);
    EXPECT_EQ(test::packed(*raw), test::expectedUyvy(i420, 64));

    client.say(VirtualCameraMessageId::connectSurface);
    ASSERT_TRUE(test::mainQueueUntil([&] { return manager_->getVirtualDriverCode() == 4; }));
    manager_->startPush(i420);
    auto surface = client.nextFrame();
    ASSERT_TRUE(surface);
    EXPECT_EQ(test::packed(*surface), test::expectedNv12(i420));
}

TEST_F(VirtualCameraServerTest, GoodbyeKeepsTheClientAndTurnsOffOnlyWhenNobodyIsLeft) {
    PluginClient a = connect(VirtualCameraMessageId::connect, 1);
    PluginClient b = connect(VirtualCameraMessageId::connect, 2);
    a.say(VirtualCameraMessageId::stop);
    b.say(VirtualCameraMessageId::frame);  // only the application sends frames
    ASSERT_TRUE(test::mainQueueUntil([&] { return capture_.count("QD Unexpected mach message ID 2") == 1; }));
    // The two entries are the two connects. The first goodbye posts nothing while the other client
    // still wants the feed; the second one adds the 2.
    EXPECT_EQ(posted(), (std::vector<int>{1, 1}));
    b.say(VirtualCameraMessageId::stop);
    ASSERT_TRUE(test::mainQueueUntil([&] { return posted().size() == 3; }));
    EXPECT_EQ(posted().back(), 2);
    EXPECT_EQ(manager_->virtualCamera()->clientCount(), 2u);

    // Both still get the feed, and the stop message.
    manager_->startPush(test::patternI420(32, 4));
    for (PluginClient* c : {&a, &b}) EXPECT_EQ(c->next().id, 2u);
    manager_->stopPush();
    EXPECT_EQ(capture_.count("QD sending stop message to 2 clients"), 1u);
    // The frame was read just above, so this also checks that the stop message follows it in
    // order.
    for (PluginClient* c : {&a, &b}) EXPECT_EQ(c->next().id, 3u);
}

TEST_F(VirtualCameraServerTest, ADeadClientIsRemovedOnceAndTheOthersKeepTheirFeed) {
    PluginClient live = connect(VirtualCameraMessageId::connect, 1);
    PluginClient dead = connect(VirtualCameraMessageId::connect, 2);
    dead.port->invalidate();
    dead.port.reset();
    // Several pushes go out after the client has died, so the counts of 1 below show that the
    // failure is handled once and not again for every frame.
    for (int i = 0; i < 3; ++i) {
        manager_->startPush(test::patternI420(32, 4));
        EXPECT_EQ(live.next().id, 2u);
    }
    ASSERT_TRUE(test::eventually([&] { return manager_->virtualCamera()->clientCount() == 1; }));
    EXPECT_EQ(capture_.countContaining("removing it from the clients!"), 1u);
    EXPECT_EQ(capture_.countContaining("QD failed to send message to "), 1u);
}

TEST_F(VirtualCameraServerTest, AClientThatNeverReadsHoldsUpNobody) {
    PluginClient stuck = connect(VirtualCameraMessageId::connect, 1);
    PluginClient reader = connect(VirtualCameraMessageId::connect, 2);
    std::atomic<int> received{0};
    // Ends at the first id other than 2. A wait of 3 s without a message gives id 0, so the join
    // at the end cannot hang once the pushes have stopped.
    std::thread drain([&] {
        while (reader.next(3000).id == 2) ++received;
    });
    // Far more frames than the stuck client's socket can hold: every call
    // returns at once, the other client keeps up, and the stuck one is only
    // dropped when its own 2 s deadline passes.
    auto frame = test::patternI420(640, 360);
    // A frame is 640 x 360 x 2 = 460800 bytes, about 18 MB over the loop. The pauses add up to
    // some 200 ms, well inside the 2 s deadline, so no failure may be logged yet.
    for (int i = 0; i < 40; ++i) {
        manager_->startPush(frame);
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    EXPECT_EQ(capture_.countContaining("QD failed to send message"), 0u);
    EXPECT_EQ(manager_->virtualCamera()->clientCount(), 2u);
    EXPECT_TRUE(test::eventually([&] { return received.load() >= 1; }));
    ASSERT_TRUE(test::eventually([&] { return manager_->virtualCamera()->clientCount() == 1; },
                                 std::chrono::seconds(5)));
    EXPECT_EQ(capture_.countContaining("QD failed to send message to "), 1u);
    reader.port->invalidate();
    drain.join();
}

TEST_F(VirtualCameraServerTest, ReleasedSurfacesAreReusedAndHeldOnesAreNeverRewritten) {
    PluginClient client = PluginClient::connectReturningSurfaces();
    ASSERT_TRUE(test::mainQueueUntil([&] { return manager_->virtualCamera()->clientsReturnSurfaces(); }));
    auto first = test::patternI420(96, 30);
    auto second = test::patternI420(96, 30);
    // Turns the first luma byte from 0 into 255. With identical pictures, a held surface that was
    // overwritten would go unnoticed.
    second->baseAddressOfPlane(0)[0] ^= 0xFF;

    manager_->startPush(first);
    auto a = client.nextFrame();
    manager_->startPush(second);
    auto b = client.nextFrame();
    ASSERT_TRUE(a && b);
    ASSERT_NE(a->surfaceId, 0u);
    // The first surface is still held: the second frame went elsewhere and the
    // first picture is untouched.
    EXPECT_NE(b->surfaceId, a->surfaceId);
    EXPECT_EQ(test::packed(*a), test::expectedNv12(first));
    EXPECT_EQ(test::packed(*b), test::expectedNv12(second));
    EXPECT_TRUE(test::eventually([&] { return manager_->virtualCamera()->heldSurfaceCount() == 2; }));

    // Released, both come back: the next frames are written into them.
    client.release(*a);
    client.release(*b);
    ASSERT_TRUE(test::eventually([&] { return manager_->virtualCamera()->heldSurfaceCount() == 0; }));
    // The ids are kept because the frames themselves are let go before the next pushes.
    const std::set<uint64_t> pooled{a->surfaceId, b->surfaceId};
    a.reset();
    b.reset();
    for (const auto& picture : {first, second}) {
        manager_->startPush(picture);
        auto again = client.nextFrame();
        ASSERT_TRUE(again);
        // Neither of these two frames is released, so together they take up both pooled surfaces,
        // and the held count is 2 again further down.
        EXPECT_TRUE(pooled.count(again->surfaceId));
        EXPECT_EQ(test::packed(*again), test::expectedNv12(picture));
    }

    // Releases that do not add up are dropped; one the client never got changes nothing.
    client.say(VirtualCameraMessageId::releaseSurface);
    ASSERT_TRUE(test::eventually([&] { return capture_.count("QD malformed surface release") == 1; }));
    client.release(VirtualCamFrame{});
    EXPECT_EQ(manager_->virtualCamera()->heldSurfaceCount(), 2u);

    // A client that does not return surfaces: every frame gets a fresh one.
    PluginClient plain = connect(VirtualCameraMessageId::connectSurface, 2);
    // The first client still returns its surfaces, but one client that does not is enough to turn
    // reuse off for the shared feed.
    EXPECT_FALSE(manager_->virtualCamera()->clientsReturnSurfaces());
    std::vector<std::shared_ptr<VirtualCamFrame>> kept;
    for (int i = 0; i < 3; ++i) {
        manager_->startPush(first);
        kept.push_back(plain.nextFrame());
        ASSERT_TRUE(kept.back());
        EXPECT_FALSE(pooled.count(kept.back()->surfaceId));
        // Takes the first client's copy of the same frame off its socket so that it does not pile
        // up there.
        client.nextFrame();
    }
    EXPECT_NE(kept[0]->surfaceId, kept[1]->surfaceId);
    EXPECT_NE(kept[1]->surfaceId, kept[2]->surfaceId);
}

TEST_F(VirtualCameraServerTest, RunTwiceAndASecondServerOnTheSameName) {
    // The server has been running since the fixture was set up, so this call only logs and leaves
    // it as it was.
    manager_->virtualCamera()->run();
    EXPECT_EQ(capture_.count("QD mach server already running!"), 1u);
    auto second = std::make_shared<VirtualCameraServer>();
    second->run();
    EXPECT_EQ(capture_.count("QD Unable to open mach server port."), 1u);
    // Tearing down the server that failed to get the name must not take the name from the one that
    // holds it; the connect below proves that.
    second.reset();
    EXPECT_EQ(capture_.count("QD tearing down MachServer"), 1u);
    // The first still serves.
    PluginClient client = connect(VirtualCameraMessageId::connect, 1);
}

TEST_F(VirtualCameraServerTest, ConvertMakesAShareableBgraCopy) {
    auto bgra = media::PixelBuffer::create(33, 5, media::PixelFormat::BGRA);
    // Neighbouring rows differ by one in each byte, and the largest value is 131 + 4 = 135, so
    // nothing wraps and a shifted row would show.
    for (int y = 0; y < 5; ++y)
        for (int x = 0; x < 33 * 4; ++x) bgra->baseAddress()[y * bgra->bytesPerRow() + x] = uint8_t(x + y);
    auto copy = manager_->convert(bgra);
    ASSERT_TRUE(copy);
    EXPECT_TRUE(copy->isShareable());
    EXPECT_EQ(copy->format(), media::PixelFormat::BGRA);
    // Rows are compared one by one over their 132 picture bytes, as the two buffers may pad their
    // rows differently. The odd width of 33 is kept here.
    for (int y = 0; y < 5; ++y)
        EXPECT_EQ(std::memcmp(copy->baseAddress() + y * copy->bytesPerRow(), bgra->baseAddress() + y * bgra->bytesPerRow(),
                              33 * 4),
                  0);
}

}  // namespace
}  // namespace velorin
