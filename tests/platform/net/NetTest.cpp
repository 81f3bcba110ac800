// SPDX-License-Identifier: GPL-3.0-or-later
// The socket layer on loopback: address texts, TCP streams and their close
// notice, listeners, UDP datagrams, and the network thread's lifetime.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstring>
#include <future>
#include <mutex>
#include <thread>
#include <tuple>
#include <vector>

#include "platform/dispatch/Queue.h"
#include "platform/net/Address.h"
#include "platform/net/EventLoop.h"
#include "platform/net/TcpConnection.h"
#include "platform/net/TcpListener.h"
#include "platform/net/UdpSocket.h"
#include "support/Eventually.h"
#include "support/LoweredThread.h"

namespace velorin::net {
namespace {

using namespace std::chrono_literals;
using velorin::test::eventually;

// Exercises the socket layer on loopback addresses only. The connection tests pair a client from
// connectTcp with a Server that listens on a port chosen by the system, and handlers at both ends
// record what they see for the test's thread to check. Those records are shared through a mutex or
// an atomic, and the tests wait for them with a time limit because delivery is asynchronous. A
// listener has to listen before its port can be read and before it begins accepting.
TEST(Address, TextsNetworksAndLoopback) {
    struct Case {
        const char* text;
        std::optional<uint32_t> value;
    } texts[] = {
        {"192.168.1.20", 0xC0A80114u}, {"0.0.0.0", 0u},     {"255.255.255.255", 0xFFFFFFFFu},
        {"1.2.3", std::nullopt},       {"256.1.1.1", std::nullopt}, {"1.2.3.4 ", std::nullopt},
        {"", std::nullopt},            {"::1", std::nullopt},       {"1.2.3.4.5", std::nullopt},
    };
    for (const auto& c : texts) {
        EXPECT_EQ(ipv4FromText(c.text), c.value) << c.text;
        if (c.value) { EXPECT_EQ(ipv4Text(*c.value), c.text); }
    }
    struct Network {
        const char* address;
        const char* interface;
        const char* mask;
        bool same;
    } networks[] = {
        {"192.168.1.77", "192.168.1.20", "255.255.255.0", true},
        {"192.168.2.77", "192.168.1.20", "255.255.255.0", false},
        {"10.1.200.3", "10.1.0.9", "255.255.0.0", true},
        {"127.0.0.2", "127.0.0.1", "255.0.0.0", true},
        {"8.8.8.8", "127.0.0.1", "255.0.0.0", false},
        {"garbage", "192.168.1.20", "255.255.255.0", false},
        {"192.168.1.77", "192.168.1.20", "", false},
    };
    for (const auto& n : networks) EXPECT_EQ(sameIPv4Network(n.address, n.interface, n.mask), n.same) << n.address;
    EXPECT_TRUE(isLoopbackIPv4("127.0.0.1"));
    EXPECT_TRUE(isLoopbackIPv4("127.255.0.9"));
    EXPECT_FALSE(isLoopbackIPv4("128.0.0.1"));
    EXPECT_FALSE(isLoopbackIPv4("localhost"));
}

// A listener on 127.0.0.1 whose accepted connections collect what they get.
struct Server {
    EventLoopRef loop = std::make_shared<EventLoop>();
    TcpListenerRef listener = TcpListener::create(loop);
    // Guards accepted, received and closes, which the handlers write and the test's thread reads.
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<TcpConnectionRef> accepted;
    std::vector<uint8_t> received;
    int closes = 0;
    // Has to be set before a client connects, as the data handler reads it from then on.
    bool refuse = false;  // the consumer answers false to the first chunk

    Server() {
        // listen returns an error, so false means success. Port 0 lets the system pick a free one,
        // which localPort tells afterwards.
        EXPECT_FALSE(listener->listen("127.0.0.1", 0));
        listener->beginAccepting([this](TcpConnectionRef connection) {
            // Started before the mutex is taken: both handlers lock it themselves, and a
            // std::mutex must not be locked twice by one thread.
            connection->start(
                [this](std::span<uint8_t> bytes) {
                    std::lock_guard lock(mutex);
                    received.insert(received.end(), bytes.begin(), bytes.end());
                    changed.notify_all();
                    // The bytes are stored before the answer is given, so a refused chunk is still
                    // found in received.
                    return !refuse;
                },
                [this] {
                    std::lock_guard lock(mutex);
                    ++closes;
                    changed.notify_all();
                });
            std::lock_guard lock(mutex);
            accepted.push_back(std::move(connection));
            changed.notify_all();
        });
    }
    ~Server() { listener->close(); }
    // Calls done with the mutex held, once before waiting and again after each wake-up, so a
    // condition met earlier is not missed. done must therefore not lock the mutex itself. Returns
    // false if it still does not hold after three seconds.
    bool waitFor(const std::function<bool()>& done) {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 3s, done);
    }
    // Waits for the first accepted connection and gives null if none came in time, so callers
    // check the result before using it.
    TcpConnectionRef first() {
        waitFor([&] { return !accepted.empty(); });
        std::lock_guard lock(mutex);
        return accepted.empty() ? nullptr : accepted.front();
    }
};

TEST(TcpConnection, WritesFromManyThreadsArriveWholeAndInTheirOrder) {
    Server server;
    // The last argument is the address the client connects from. It differs from the server's, so
    // the peerHost checks below would notice the two ends being mixed up.
    auto client = connectTcp(server.loop, "127.0.0.1", server.listener->localPort(), "127.0.0.2");
    ASSERT_TRUE(client);
    auto accepted = server.first();
    ASSERT_TRUE(accepted);
    EXPECT_EQ(accepted->peerHost(), "127.0.0.2");
    EXPECT_EQ(client->peerHost(), "127.0.0.1");
    EXPECT_EQ(client->peerPort(), server.listener->localPort());

    // Chunks of 1000 bytes: thread number, sequence number, filler.
    constexpr int kThreads = 4, kChunks = 300, kChunk = 1000;
    client->start([](std::span<uint8_t>) { return true; }, [] {});
    std::vector<std::thread> writers;
    for (int t = 0; t < kThreads; ++t)
        writers.emplace_back([&, t] {
            for (int i = 0; i < kChunks; ++i) {
                // Thread 2's chunk 5 is a byte 2, the four bytes of the int 5, then 995 more bytes
                // of 2.
                std::vector<uint8_t> chunk(kChunk, uint8_t(t));
                std::memcpy(chunk.data() + 1, &i, sizeof i);
                client->write(std::move(chunk));
            }
        });
    // Joined before the large write, so every chunk is queued ahead of it and the 0xAB bytes must
    // form the end of the stream.
    for (auto& w : writers) w.join();
    client->write(std::vector<uint8_t>(8 << 20, 0xAB));  // one large write, sent in many pieces
    // 4 * 300 * 1000 = 1,200,000 bytes of chunks and 8,388,608 of the large write.
    constexpr std::size_t kTotal = std::size_t(kThreads) * kChunks * kChunk + (8 << 20);
    ASSERT_TRUE(server.waitFor([&] { return server.received.size() >= kTotal; }));

    std::lock_guard lock(server.mutex);
    ASSERT_EQ(server.received.size(), kTotal);
    int next[kThreads] = {};
    std::size_t at = 0, tail = 0;
    while (at < server.received.size()) {
        // at stands on the first byte of a chunk in each round. The large write's part begins once
        // all 1200 chunks are counted or when 0xAB stands where a thread number should; if that
        // happens too early, the checks on the tail fail.
        if (next[0] + next[1] + next[2] + next[3] == kThreads * kChunks || server.received[at] == 0xAB) {
            tail = server.received.size() - at;
            EXPECT_TRUE(std::all_of(server.received.begin() + long(at), server.received.end(),
                                    [](uint8_t b) { return b == 0xAB; }));
            break;
        }
        const int t = server.received[at];
        // Checked before t is used as an index into next. Chunks that were torn or interleaved
        // would put some other byte here.
        ASSERT_LT(t, kThreads);
        int seq;
        std::memcpy(&seq, &server.received[at + 1], sizeof seq);
        // Threads may overtake each other, but each thread's own chunks must arrive in the order
        // it wrote them.
        ASSERT_EQ(seq, next[t]) << "thread " << t;
        ++next[t];
        at += kChunk;
    }
    EXPECT_EQ(tail, std::size_t(8 << 20));
}

TEST(TcpConnection, TheCloseNoticeComesExactlyOnce) {
    enum class Way { peerCloses, closeTwice, consumerRefuses, closeBeforeStart, writeAfterClose };
    for (Way way : {Way::peerCloses, Way::closeTwice, Way::consumerRefuses, Way::closeBeforeStart,
                    Way::writeAfterClose}) {
        SCOPED_TRACE(int(way));
        Server server;
        server.refuse = way == Way::consumerRefuses;
        auto client = connectTcp(server.loop, "127.0.0.1", server.listener->localPort(), "127.0.0.2");
        ASSERT_TRUE(client);
        // Atomic because the close handler and this thread both use it.
        std::atomic<int> clientCloses{0};
        // The connection is closed before it has a close handler; the one passed to start
        // afterwards must still be called.
        if (way == Way::closeBeforeStart) client->close();
        client->start([](std::span<uint8_t>) { return true; }, [&] { ++clientCloses; });
        auto accepted = server.first();
        ASSERT_TRUE(accepted);
        switch (way) {
        case Way::peerCloses: accepted->close(); break;
        case Way::closeTwice:
            client->close();
            client->close();
            break;
        // The server's consumer can only refuse once it is given bytes, hence this write.
        case Way::consumerRefuses: client->write({1, 2, 3}); break;
        case Way::closeBeforeStart: break;
        case Way::writeAfterClose:
            client->close();
            // Waits until the close has taken effect, so the write that follows certainly meets a
            // closed connection. None of its bytes may reach the server.
            ASSERT_TRUE(eventually([&] { return client->isClosed(); }));
            client->write({1, 2, 3});
            break;
        }
        // Both ends learn of the close, each once.
        ASSERT_TRUE(eventually([&] { return clientCloses == 1; }));
        ASSERT_TRUE(server.waitFor([&] { return server.closes == 1; }));
        // A count of one does not rule out a second notice on its way, so it gets a moment to
        // arrive before the counts are checked again.
        std::this_thread::sleep_for(50ms);
        EXPECT_EQ(clientCloses, 1);
        EXPECT_TRUE(client->isClosed());
        std::lock_guard lock(server.mutex);
        EXPECT_EQ(server.closes, 1);
        if (way == Way::writeAfterClose) { EXPECT_TRUE(server.received.empty()); }
    }
}

TEST(TcpListener, RefusesAPortInUseAndTextsThatAreNoIPv4Address) {
    auto loop = std::make_shared<EventLoop>();
    auto first = TcpListener::create(loop);
    ASSERT_FALSE(first->listen("127.0.0.1", 0));
    const uint16_t port = first->localPort();
    ASSERT_NE(port, 0);
    auto second = TcpListener::create(loop);
    EXPECT_TRUE(second->listen("127.0.0.1", port));
    // A failed listen leaves the listener without a port.
    EXPECT_EQ(second->localPort(), 0);
    for (const char* bad : {"", "localhost", "::1", "127.0.0.256"}) EXPECT_TRUE(TcpListener::create(loop)->listen(bad, 0)) << bad;
    EXPECT_FALSE(connectTcp(loop, "not an address", port));
    first->close();
    // Nobody listens any more: connecting fails instead of hanging.
    ASSERT_TRUE(eventually([&] { return !connectTcp(loop, "127.0.0.1", port); }));
}

TEST(UdpSocket, DatagramsCarryTheirSenderAndSendFailuresTheirTag) {
    auto loop = std::make_shared<EventLoop>();
    auto queue = dispatch::Queue::createSerial("udp-test");
    auto receiver = UdpSocket::create(loop, queue);
    ASSERT_FALSE(receiver->bind(0, "127.0.0.1"));
    auto sender = UdpSocket::create(loop, queue);
    // An address of its own lets the receiver's checks recognise this sender.
    ASSERT_FALSE(sender->bind(0, "127.0.0.3"));

    std::mutex mutex;
    std::vector<std::tuple<std::string, uint16_t, std::vector<uint8_t>>> got;
    std::atomic<bool> onQueue{true};
    receiver->beginReceiving([&](const std::string& host, uint16_t port, std::vector<uint8_t> bytes) {
        // The handler must run on the queue given to create, not on the network thread.
        if (!queue->isCurrent()) onQueue = false;
        std::lock_guard lock(mutex);
        got.emplace_back(host, port, std::move(bytes));
    });
    std::vector<std::pair<long, std::string>> failures;
    sender->setSendFailureHandler([&](long tag, const std::string& why) {
        std::lock_guard lock(mutex);
        failures.emplace_back(tag, why);
    });

    // 65535 bytes of IPv4 packet less 20 of IP header and 8 of UDP header.
    const std::vector<uint8_t> largest(65507, 0x5A);  // the largest IPv4 datagram
    sender->send({'h', 'i'}, "127.0.0.1", receiver->localPort(), 1);
    // An empty datagram is still a datagram: it must be delivered, with no bytes.
    sender->send({}, "127.0.0.1", receiver->localPort(), 2);
    sender->send(largest, "127.0.0.1", receiver->localPort(), 3);
    // Tags 41 to 43 belong to sends that must fail: two destinations that are no IPv4 address and
    // one payload over the limit. Tags 1 to 3 must not turn up among the failures.
    sender->send({'x'}, "no address", receiver->localPort(), 41);
    sender->send({'x'}, "::1", receiver->localPort(), 42);
    sender->send(std::vector<uint8_t>(70000, 1), "127.0.0.1", receiver->localPort(), 43);  // too large to send
    ASSERT_TRUE(eventually([&] {
        std::lock_guard lock(mutex);
        return got.size() >= 3 && failures.size() >= 3;
    }));
    std::lock_guard lock(mutex);
    ASSERT_EQ(got.size(), 3u);
    for (auto& [host, port, bytes] : got) {
        EXPECT_EQ(host, "127.0.0.3");
        EXPECT_EQ(port, sender->localPort());
    }
    EXPECT_EQ(std::get<2>(got[0]), (std::vector<uint8_t>{'h', 'i'}));
    EXPECT_TRUE(std::get<2>(got[1]).empty());
    EXPECT_EQ(std::get<2>(got[2]), largest);
    ASSERT_EQ(failures.size(), 3u);
    std::vector<long> tags;
    for (auto& f : failures) tags.push_back(f.first);
    // Only which sends failed is checked, not the order in which the failures were reported.
    std::sort(tags.begin(), tags.end());
    EXPECT_EQ(tags, (std::vector<long>{41, 42, 43}));
    EXPECT_TRUE(onQueue);
}

TEST(EventLoop, ALoopWhoseLastOwnerGoesOnItsOwnThreadEndsCleanly) {
    // A connection keeps its loop; when the loop's last other owner is gone,
    // the connection's close notice on the network thread releases the loop there.
    Server server;
    // Declared outside the block because the close handler may set it after the block has ended.
    std::atomic<bool> closed{false};
    {
        auto loop = std::make_shared<EventLoop>();
        auto client = connectTcp(loop, "127.0.0.1", server.listener->localPort());
        ASSERT_TRUE(client);
        client->start([](std::span<uint8_t>) { return true; }, [&] { closed = true; });
        client->close();
    }
    ASSERT_TRUE(eventually([&] { return closed.load(); }));
    ASSERT_TRUE(server.waitFor([&] { return server.closes == 1; }));
}

// The shared network thread carries the phone's video: a thread that lowered
// itself to background priority and happens to use it first must not pass
// its nice on to it. A loop of its own, made there, is no different.
TEST(EventLoop, ItsThreadIsBornAtNormalPriorityWhenALoweredThreadMakesIt) {
    test::expectBornAtNormalPriority([] {
        // Posts to the loop and blocks until its thread has answered with its nice value. The wait
        // also keeps seen alive while the posted function refers to it.
        const auto niceOn = [](const EventLoopRef& loop) {
            std::promise<int> seen;
            loop->post([&] { seen.set_value(test::niceOfThisThread()); });
            return seen.get_future().get();
        };
        const int shared = niceOn(test::onLoweredThread([] { return EventLoop::shared(); }));
        const int own = niceOn(test::onLoweredThread([] { return std::make_shared<EventLoop>(); }));
        // A higher nice means a lower priority, so the larger of the two stands for the worse
        // thread.
        return std::max(shared, own);
    });
}

}  // namespace
}  // namespace velorin::net
