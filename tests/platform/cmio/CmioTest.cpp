// SPDX-License-Identifier: GPL-3.0-or-later
// Both sides of the virtual-camera layer in one process over the real socket
// in a temporary runtime folder.

#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <filesystem>
#include <future>
#include <thread>

#include "platform/cmio/Connection.h"
#include "platform/cmio/FrameChannel.h"
#include "platform/cmio/Hardware.h"
#include "platform/cmio/RuntimeDirectory.h"
#include "platform/log/Log.h"
#include "platform/media/PixelBufferPool.h"
#include "platform/cmio/TestProvider.h"

namespace velorin::cmio {
namespace {

using namespace std::chrono_literals;
using test::TestProvider;

// Drives a Hardware as the application and a TestProvider as the camera against each other, and
// checks properties, frames in both directions, stream start and stop, and the refusal of bad
// peers. The fixture starts the provider first and then waits until Hardware has found its device,
// so a test body begins with both ends connected. Tests act on one end and look at the other
// through the journal, the buffer queues, the pool's counters or captured log lines. What the far
// end does in its own time is polled with eventually(), which tests its condition at least once
// and gives up only after the timeout.
bool eventually(const std::function<bool()>& done, std::chrono::milliseconds timeout = 2000ms) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    while (!done()) {
        if (std::chrono::steady_clock::now() > deadline) return false;
        std::this_thread::sleep_for(2ms);
    }
    return true;
}

class CmioTest : public ::testing::Test {
protected:
    // The order matters: the runtime folder is derived from XDG_RUNTIME_DIR, so the variable must
    // be set before the provider binds its socket and before Hardware looks for it. A failed
    // ASSERT here skips the test body, but TearDown still runs.
    void SetUp() override {
        // mkdtemp writes the generated name into its argument, so this has to be a writable array
        // and not a pointer to a literal.
        char pattern[] = "/tmp/cmio-test-XXXXXX";
        ASSERT_NE(mkdtemp(pattern), nullptr);
        base_ = pattern;
        setenv("XDG_RUNTIME_DIR", base_.c_str(), 1);
        ext = TestProvider::make();
        ASSERT_TRUE(Provider::startService(ext->provider));
        hw = Hardware::create();
        auto found = hw->waitForDevice("Velorin IO", 2000ms);
        ASSERT_TRUE(found);
        device = *found;
        ASSERT_EQ(device.streams.size(), 2u);
    }
    // The application end goes first, then the provider, and the folder with the socket last. ext
    // is still null when SetUp failed before creating it, hence the check.
    void TearDown() override {
        hw.reset();
        if (ext) ext->provider->stopService();
        ext.reset();
        std::filesystem::remove_all(base_);
    }
    // Fills the whole buffer with one byte value, so a test can recognise a frame at whatever
    // offset it reads. The returned sample keeps the buffer, and with it the pool slot, in use
    // until its last holder lets go.
    media::SampleBufferRef frameFrom(const std::shared_ptr<media::PixelBufferPool>& pool, uint8_t fill) {
        auto pb = pool->createPixelBuffer();
        std::memset(pb->baseAddress(), fill, pb->dataSize());
        return media::SampleBuffer::createForImageBuffer(
            pb, {media::Time::invalid(), media::host::now(), media::Time::invalid()});
    }
    std::shared_ptr<media::PixelBufferPool> sharedPool(int w = 64, int h = 32) {
        return media::PixelBufferPool::create({w, h, media::PixelFormat::BGRA, 0, true});
    }

    std::string base_;
    std::shared_ptr<TestProvider> ext;
    std::unique_ptr<Hardware> hw;
    DeviceInfo device;
};

// A code is the four ASCII bytes with the first one highest: g, l, o, b are 67, 6C, 6F, 62, giving
// 0x676C6F62. Text that is too long, too short, or four bytes long but not ASCII yields four
// question marks (0x3F each) and one log line.
TEST(FourCharCode, TextTable) {
    struct Case {
        const char* text;
        uint32_t code;
        bool message;
    } cases[] = {{"glob", 0x676C6F62u, false}, {"dev#", 0x64657623u, false}, {"toolong", 0x3F3F3F3Fu, true},
                 {"abc", 0x3F3F3F3Fu, true}, {"ab\xc3\xa9", 0x3F3F3F3Fu, true}};
    for (const auto& c : cases) {
        log::Capture capture;
        EXPECT_EQ(fourCharCode(c.text), c.code) << c.text;
        // The escaped question marks keep the end of the literal from being read as a trigraph by
        // compilers that still honour them.
        EXPECT_EQ(capture.count("FourCharCode: Can't initialize with '" + std::string(c.text) +
                                "', only printable ASCII allowed. Setting to '?\?\?\?'."),
                  c.message ? 1u : 0u);
    }
    EXPECT_EQ(fourCharText(fourCC("glob")), "glob");
    // The top byte 0x80 is not ASCII, so there is no text at all, although the other three bytes
    // are plain letters.
    EXPECT_FALSE(fourCharText(0x80414141u));
    // Selector, scope and element are joined into the name under which TestStream offers its
    // custom property; element::main becomes 0000.
    EXPECT_EQ(customPropertyName({fourCC("just"), scope::global, element::main}), "4cc_just_glob_0000");
}

TEST(RuntimeDirectoryTest, RefusesASymlinkAndTightensMode) {
    char pattern[] = "/tmp/cmio-rt-XXXXXX";
    ASSERT_NE(mkdtemp(pattern), nullptr);
    const std::string base = pattern;
    setenv("XDG_RUNTIME_DIR", base.c_str(), 1);
    // The link points at a real directory, so a check that followed links would accept it. Only
    // looking at the link itself leads to the refusal.
    ASSERT_EQ(symlink("/tmp", (base + "/velorin").c_str()), 0);
    {
        log::Capture capture;
        EXPECT_FALSE(runtimeDirectory());
        EXPECT_EQ(capture.countContaining("is not a plain directory"), 1u);
    }
    unlink((base + "/velorin").c_str());
    // A real folder that is merely too open is kept and narrowed from 0755 to 0700, not refused.
    mkdir((base + "/velorin").c_str(), 0755);
    EXPECT_EQ(runtimeDirectory(), base + "/velorin");
    struct stat st {};
    stat((base + "/velorin").c_str(), &st);
    EXPECT_EQ(st.st_mode & 0777, 0700u);
    std::filesystem::remove_all(base);
}

TEST_F(CmioTest, ObjectsAndProperties) {
    std::vector<ObjectID> ids;
    ASSERT_EQ(hw->getPropertyData(kSystemObject, {selector::devices}, ids), Status::ok);
    EXPECT_EQ(ids, std::vector<ObjectID>{device.id});
    uint32_t size = 0;
    EXPECT_EQ(hw->getPropertyDataSize(kSystemObject, {selector::devices}, size), Status::ok);
    // One device is published, so the size is that of a single four-byte object id.
    EXPECT_EQ(size, 4u);
    PropertyValue value;
    ASSERT_EQ(hw->getPropertyData(device.id, {selector::deviceUID}, value), Status::ok);
    // The UID comes from the third argument of Device::create, not from "dev-uuid" in the second.
    EXPECT_EQ(std::get<std::string>(value), "legacy-uuid");
    ASSERT_EQ(hw->getPropertyData(device.id, {selector::streams}, ids), Status::ok);
    ASSERT_EQ(ids.size(), 2u);
    // Streams are listed in the order in which they were added: the source at index 0, the sink at
    // index 1. The other tests index device.streams by this order.
    hw->getPropertyData(ids[0], {selector::name}, value);
    EXPECT_EQ(std::get<std::string>(value), "SampleCamera.Video");
    hw->getPropertyData(ids[1], {selector::name}, value);
    EXPECT_EQ(std::get<std::string>(value), "SampleCamera.Video.Sink");

    const PropertyAddress just{fourCharCode("just"), scope::global, element::main};
    ASSERT_EQ(hw->getPropertyData(ids[0], just, value), Status::ok);
    EXPECT_EQ(std::get<std::string>(value), "toto");
    // TestStream puts "set:" before what it is given, so reading back "set:x" shows that the value
    // went to the provider and came from there, and is not an echo of what was written.
    ASSERT_EQ(hw->setPropertyData(ids[0], just, std::string("x")), Status::ok);
    hw->getPropertyData(ids[0], just, value);
    EXPECT_EQ(std::get<std::string>(value), "set:x");
    // A live object without the property and an id that names no object are told apart by their
    // status.
    EXPECT_EQ(hw->getPropertyData(ids[0], {fourCC("nope")}, value), Status::unknownProperty);
    EXPECT_EQ(hw->getPropertyData(999, {selector::name}, value), Status::badObject);

    // Only requested and supported properties come back.
    auto props = hw->copyProperties(device.id, {property::deviceModel, property::streamSinkEndOfData});
    ASSERT_TRUE(props);
    EXPECT_EQ(props->text(property::deviceModel), "Model");
    // The first absent property was requested but is not offered by the device; the next one is
    // offered but was not requested.
    EXPECT_FALSE(props->has(property::streamSinkEndOfData));
    EXPECT_FALSE(props->has(property::deviceTransportType));
    // The sink offers its queue size but no underrun count, so one value comes back for two
    // requested.
    props = hw->copyProperties(ids[1], {property::streamSinkBufferQueueSize, property::streamSinkBufferUnderrunCount});
    ASSERT_TRUE(props);
    EXPECT_EQ(props->integer(property::streamSinkBufferQueueSize), 1);
    EXPECT_EQ(props->values().size(), 1u);
}

TEST_F(CmioTest, SourceFramesCrossWithoutCopyAndReleasesRecycle) {
    SimpleQueueRef queue;
    std::atomic<int> altered{0};
    ASSERT_EQ(hw->streamCopyBufferQueue(device.streams[0], [&](ObjectID, void*) { ++altered; }, nullptr, queue),
              Status::ok);
    ASSERT_EQ(hw->deviceStartStream(device.id, device.streams[0]), Status::ok);
    // Starting a running stream succeeds without a second call to the provider, which is why the
    // journal holds one entry. Stopping twice at the end follows the same rule.
    ASSERT_EQ(hw->deviceStartStream(device.id, device.streams[0]), Status::ok);
    EXPECT_EQ(ext->journal.count("start source"), 1);

    auto pool = sharedPool();
    for (int round = 0; round < 3; ++round) {
        auto sample = frameFrom(pool, static_cast<uint8_t>(0x40 + round));
        struct stat sent {};
        fstat(sample->imageBuffer()->fd(), &sent);
        ext->source->sendSampleBuffer(sample, discontinuity::none, 1234 + round);
        // With the local reference gone, the one outstanding buffer counted below can only be the
        // one held on behalf of the reader.
        sample.reset();
        ASSERT_TRUE(eventually([&] { return queue->count() == 1; }));
        auto got = queue->dequeue();
        const auto& pb = got->imageBuffer();
        ASSERT_TRUE(pb);
        struct stat received {};
        fstat(pb->fd(), &received);
        EXPECT_EQ(received.st_ino, sent.st_ino);  // the same memory, not a copy
        // The reader's descriptor is opened for reading only, although it refers to the memory the
        // provider writes.
        EXPECT_EQ(fcntl(pb->fd(), F_GETFL) & O_ACCMODE, O_RDONLY);
        EXPECT_EQ(pb->baseAddress()[100], 0x40 + round);
        EXPECT_EQ(std::any_cast<uint64_t>(got->attachment(attachment::hostTimeNanos)), 1234u + round);
        EXPECT_EQ(pool->outstandingCount(), 1u);  // held for the reader
        // Dropping the last reference on the application side gives the slot back to the
        // provider's pool. That takes a trip over the socket, so the count is polled and not read
        // at once.
        got.reset();
        ASSERT_TRUE(eventually([&] { return pool->outstandingCount() == 0; }));
    }
    EXPECT_EQ(pool->freeCount(), 1u);  // one slot, reused every round
    // One callback for each of the three frames that arrived; taking them out of the queue added
    // none.
    EXPECT_EQ(altered.load(), 3);
    EXPECT_EQ(hw->deviceStopStream(device.id, device.streams[0]), Status::ok);
    EXPECT_EQ(hw->deviceStopStream(device.id, device.streams[0]), Status::ok);
    EXPECT_EQ(ext->journal.count("stop source"), 1);
}

// Nothing is dequeued here while ten frames arrive, so the queue fills and older frames have to
// make room for newer ones.
TEST_F(CmioTest, SlowReaderLosesOldestFramesAndNeverDrainsThePool) {
    SimpleQueueRef queue;
    hw->streamCopyBufferQueue(device.streams[0], nullptr, nullptr, queue);
    ASSERT_EQ(hw->deviceStartStream(device.id, device.streams[0]), Status::ok);
    auto pool = sharedPool();
    for (int i = 0; i < 10; ++i) {
        ext->source->sendSampleBuffer(frameFrom(pool, uint8_t(i)), 0, uint64_t(i));
        std::this_thread::sleep_for(3ms);
    }
    auto full = [&] { return queue->count() == queue->capacity() && queue->head(); };
    ASSERT_TRUE(eventually(full));
    // The oldest frames went back to the pool; which of the newer ones a slow
    // reader still holds depends on how fast it releases, so only the order is pinned.
    const auto headStamp = std::any_cast<uint64_t>(queue->head()->attachment(attachment::hostTimeNanos));
    // The stamps are the loop index, 0 to 9, so a head of 2 or more means that at least frames 0
    // and 1 were dropped.
    EXPECT_GE(headStamp, 2u);
    // Of ten frames sent, at most four may still occupy a buffer; without the returns the pool
    // would grow with every frame a reader ignores.
    EXPECT_LE(pool->outstandingCount(), 4u);
}

TEST_F(CmioTest, SinkQueueOfOneFeedsTheProvider) {
    SimpleQueueRef queue;
    ASSERT_EQ(hw->streamCopyBufferQueue(device.streams[1], nullptr, nullptr, queue), Status::ok);
    // The capacity matches the streamSinkBufferQueueSize of 1 that TestStream reports.
    EXPECT_EQ(queue->capacity(), 1u);
    std::promise<ScheduledOutput> scheduled;
    hw->setScheduledOutputHandler([&](ObjectID, const ScheduledOutput& o) { scheduled.set_value(o); });
    ASSERT_EQ(hw->deviceStartStream(device.id, device.streams[1]), Status::ok);
    // TestStream records the client when it is asked to authorize the start, so this can be read
    // only after deviceStartStream has returned.
    const Client feeder = ext->sinkStream->lastClient;

    auto pool = sharedPool();
    ASSERT_EQ(queue->enqueue(frameFrom(pool, 1)), Status::ok);
    // The first frame occupies the only slot until the provider asks for it, so a second one is
    // turned away and not put in its place.
    EXPECT_EQ(queue->enqueue(frameFrom(pool, 2)), Status::illegalOperation);  // full while pending

    std::vector<uint64_t> sequences;
    // Both orders are covered: in round 0 the frame is waiting before the provider asks, in rounds
    // 1 and 2 the request is open before the frame is enqueued. The first bytes expected are 1, 11
    // and 12.
    for (int i = 0; i < 3; ++i) {
        std::promise<media::SampleBufferRef> got;
        ext->sink->consumeSampleBufferFromClient(
            feeder, [&](media::SampleBufferRef s, uint64_t seq, uint32_t, bool, std::optional<std::string> error) {
                EXPECT_FALSE(error);
                sequences.push_back(seq);
                got.set_value(s);
            });
        auto future = got.get_future();
        if (i > 0) {
            ASSERT_EQ(queue->enqueue(frameFrom(pool, uint8_t(10 + i))), Status::ok);
        }
        ASSERT_EQ(future.wait_for(2s), std::future_status::ready);
        auto sample = future.get();
        EXPECT_EQ(sample->imageBuffer()->baseAddress()[0], i == 0 ? 1 : 10 + i);
        // Sent in one round only, because the handler fulfils a promise and a second set_value
        // would throw.
        if (i == 0) ext->sink->notifyScheduledOutputChanged({sequences[0], 777});
    }
    EXPECT_LT(sequences[0], sequences[1]);
    EXPECT_LT(sequences[1], sequences[2]);
    auto future = scheduled.get_future();
    ASSERT_EQ(future.wait_for(2s), std::future_status::ready);
    EXPECT_EQ(future.get().hostTimeInNanoseconds, 777u);
    ASSERT_TRUE(eventually([&] { return pool->outstandingCount() == 0; }));
}

TEST_F(CmioTest, ClientGoneStopsStreamsBeforeFailingItsRequests) {
    SimpleQueueRef queue;
    hw->streamCopyBufferQueue(device.streams[1], nullptr, nullptr, queue);
    ASSERT_EQ(hw->deviceStartStream(device.id, device.streams[1]), Status::ok);
    std::promise<std::optional<std::string>> failed;
    // No frame is queued, so this request stays open until the client disappears and then
    // completes with an error and no sample.
    ext->sink->consumeSampleBufferFromClient(
        ext->sinkStream->lastClient, [&](media::SampleBufferRef s, uint64_t, uint32_t, bool, std::optional<std::string> e) {
            EXPECT_FALSE(s);
            // Noted before the promise is fulfilled, so the entry is in the journal by the time
            // the test wakes.
            ext->journal.add("consume failed");
            failed.set_value(e);
        });
    std::this_thread::sleep_for(20ms);
    queue.reset();
    hw.reset();  // the application quits
    auto future = failed.get_future();
    ASSERT_EQ(future.wait_for(2s), std::future_status::ready);
    EXPECT_TRUE(future.get());
    // Waiting for the disconnect entry before copying the journal makes sure the stop has been
    // recorded too, if it happened.
    ASSERT_TRUE(eventually([&] { return ext->journal.count("disconnect") == 1; }));
    const auto events = ext->journal.all();
    const auto stop = std::find(events.begin(), events.end(), "stop sink");
    const auto fail = std::find(events.begin(), events.end(), "consume failed");
    ASSERT_NE(stop, events.end());
    EXPECT_LT(stop - events.begin(), fail - events.begin());

    // A restarted application works again.
    hw = Hardware::create();
    auto again = hw->waitForDevice("Velorin IO", 2000ms);
    ASSERT_TRUE(again);
    EXPECT_EQ(hw->deviceStartStream(again->id, again->streams[1]), Status::ok);
    // The second entry shows that the disconnect really ended the stream: a start on a stream
    // still counted as running would not reach the source.
    EXPECT_EQ(ext->journal.count("start sink"), 2);
}

TEST_F(CmioTest, RefusedStartAndSecondProviderOfTheSameName) {
    // The refusal comes from authorizedToStartStream, and startStream is then not called.
    ext->sourceStream->authorize = false;
    EXPECT_EQ(hw->deviceStartStream(device.id, device.streams[0]), Status::notAuthorized);
    EXPECT_EQ(ext->journal.count("start source"), 0);
    EXPECT_EQ(hw->deviceStartStream(device.id, device.streams[1] + 100), Status::badObject);

    log::Capture capture;
    // The twin takes the same default service name and so the same socket path, where the first
    // provider is still listening.
    auto twin = TestProvider::make();
    EXPECT_FALSE(Provider::startService(twin->provider));
    EXPECT_EQ(capture.countContaining("is already running"), 1u);
}

TEST_F(CmioTest, StaleSocketIsReplaced) {
    const std::string path = ext->provider->socketPath();
    hw.reset();
    ext->provider->stopService();
    // Leave a socket file nobody listens on.
    UniqueFd stale = listenAt(path);
    ASSERT_TRUE(stale);
    // Closing a Unix socket does not remove its file, so the path stays behind with no listener
    // and the next start has to tell it from a live provider.
    stale.reset();
    auto next = TestProvider::make();
    EXPECT_TRUE(Provider::startService(next->provider));
    // TearDown stops only ext, so this provider has to be stopped here.
    next->provider->stopService();
}

TEST_F(CmioTest, AProviderThatListensAfterBindingIsStillFound) {
    // A provider's socket shows in the folder when it is bound, a moment
    // before it listens: the first connection attempt is refused.
    const std::string path = *runtimeDirectory() + "/cmio-late.sock";
    UniqueFd fd(socket(AF_UNIX, SOCK_SEQPACKET | SOCK_CLOEXEC, 0));
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    path.copy(address.sun_path, sizeof address.sun_path - 1);
    ASSERT_EQ(bind(fd.get(), reinterpret_cast<const sockaddr*>(&address), sizeof address), 0);
    // Leaves time for the application to see the file and be refused. A connection pending after
    // listen() therefore comes from a later attempt.
    std::this_thread::sleep_for(300ms);
    ASSERT_EQ(listen(fd.get(), 4), 0);
    pollfd waiting{fd.get(), POLLIN, 0};
    ASSERT_EQ(poll(&waiting, 1, 2000), 1) << "the application side never came back";
    UniqueFd accepted(accept4(fd.get(), nullptr, nullptr, SOCK_CLOEXEC));
    EXPECT_TRUE(accepted);
    unlink(path.c_str());
}

TEST_F(CmioTest, ClientOfAnotherUserIsRefused) {
    if (geteuid() != 0) GTEST_SKIP() << "needs root to switch to another uid";
    const std::string path = ext->provider->socketPath();
    const std::string folder = std::filesystem::path(path).parent_path();
    // Opens the folders and the socket to everyone, so that file permissions do not stop the child
    // and the refusal has to come from the provider's check of the user.
    chmod(base_.c_str(), 0711);
    chmod(folder.c_str(), 0711);
    chmod(path.c_str(), 0777);
    log::Capture capture;
    const pid_t child = fork();
    if (child == 0) {
        // The group must change first, because after setuid the process no longer has the right to
        // do it. _exit leaves out the exit handlers and buffers copied from the test process. Code
        // 2 means the switch failed, 3 that the connection failed.
        if (setgid(65534) != 0 || setuid(65534) != 0) _exit(2);
        UniqueFd fd = connectTo(path);
        _exit(fd ? 0 : 3);
    }
    int status = 0;
    waitpid(child, &status, 0);
    chmod(folder.c_str(), 0700);
    // Connecting itself succeeds; the provider turns the client away afterwards, which shows in
    // its log and in the journal.
    EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
    EXPECT_TRUE(eventually([&] { return capture.countContaining("refused a client of another user") == 1; }));
    EXPECT_EQ(ext->journal.count("connect"), 1);  // only the application
}

// A hand-made client that speaks the wire format directly.
class RawClient {
public:
    explicit RawClient(const std::string& path) : connection(connectTo(path)) {}
    bool send(const wire::Writer& w, int fd = -1) { return connection.send(w.bytes(), fd); }
    Connection connection;
};

// Writes every field of a sink frame in wire order, so a refusal can be traced to the arguments a
// case gets wrong. withFd only sets the flag; the descriptor itself is passed to send().
wire::Writer sinkFrameMessage(int width, int height, bool withFd, std::size_t bytesPerRow, std::size_t dataSize) {
    wire::Writer w(wire::Type::sinkFrame);
    w.u32(99).u32(1).u8(withFd ? 1 : 0).i32(width).i32(height).u32(uint32_t(media::PixelFormat::BGRA));
    w.u64(bytesPerRow).u64(dataSize).i64(0).i32(1).u32(1).u64(0).u32(0).u64(1);
    return w;
}

TEST_F(CmioTest, BadMessagesAndBadMemoryAreRefusedWithALogLine) {
    RawClient raw(ext->provider->socketPath());
    // The fixture's Hardware was the first connection, the raw client is the second.
    ASSERT_TRUE(eventually([&] { return ext->journal.count("connect") == 2; }));
    // The true layout for this size, so the memfd cases below carry matching numbers and fail on
    // their memory alone.
    const auto layout = *media::BufferLayout::make(64, 32, media::PixelFormat::BGRA);

    struct Case {
        const char* name;
        std::function<bool(RawClient&)> send;
        const char* logged;
    };
    // The cases share one connection, so each also shows that the refusals before it did not end
    // the conversation. "huge count" announces 1 << 30 entries and sends none, which must be
    // caught by comparing the count with the bytes at hand.
    const std::vector<Case> cases = {
        {"unknown type", [](RawClient& c) { return c.send(wire::Writer(wire::Type(4242)).u32(1)); },
         "unknown message type 4242"},
        {"truncated request", [](RawClient& c) { return c.send(wire::Writer(wire::Type::startStream).u32(1)); },
         "malformed stream request"},
        {"huge count",
         [](RawClient& c) { return c.send(wire::Writer(wire::Type::getProperties).u32(1).u8(2).u32(0).u32(0).u32(1u << 30)); },
         "malformed property request"},
        {"unsealed memfd",
         [&](RawClient& c) {
             UniqueFd fd(memfd_create("bad", MFD_CLOEXEC));
             // 65536 bytes are more than the 64 * 32 * 4 = 8192 of the picture, so size is not the
             // reason for the refusal; the absent seals are.
             if (ftruncate(fd.get(), 1 << 16) != 0) return false;
             return c.send(sinkFrameMessage(64, 32, true, layout.planes[0].bytesPerRow, layout.totalSize), fd.get());
         },
         "not sealed against resizing"},
        {"truncated memfd",
         [&](RawClient& c) {
             UniqueFd fd(memfd_create("small", MFD_CLOEXEC | MFD_ALLOW_SEALING));
             if (ftruncate(fd.get(), 4096) != 0) return false;
             // The seals freeze the size and so must follow ftruncate. The memory is sealed
             // properly here but holds 4096 bytes where the picture needs 8192.
             fcntl(fd.get(), F_ADD_SEALS, F_SEAL_SHRINK | F_SEAL_GROW);
             return c.send(sinkFrameMessage(64, 32, true, layout.planes[0].bytesPerRow, layout.totalSize), fd.get());
         },
         "smaller than the frame"},
        {"size that does not fit the layout",
         [&](RawClient& c) { return c.send(sinkFrameMessage(64, 32, false, 1, 1 << 30)); }, "does not match"},
        {"descriptor on a control message",
         [&](RawClient& c) {
             UniqueFd fd(memfd_create("x", MFD_CLOEXEC));
             return c.send(wire::Writer(wire::Type::release).u64(1), fd.get());
         },
         "unexpected descriptor"},
    };
    for (const auto& c : cases) {
        log::Capture capture;
        ASSERT_TRUE(c.send(raw)) << c.name;
        EXPECT_TRUE(eventually([&] { return capture.countContaining(c.logged) >= 1; })) << c.name;
    }
    // The provider still serves the well-behaved client.
    PropertyValue value;
    EXPECT_EQ(hw->getPropertyData(device.streams[0], {fourCC("just")}, value), Status::ok);
}

// A provider that sends what no provider should: each message is refused
// with a log line, and the layer goes on serving the well-behaved provider.
TEST_F(CmioTest, BadProviderMessagesAreRefusedWithALogLine) {
    const std::string path = *runtimeDirectory() + "/cmio-RawProvider.sock";
    UniqueFd listener = listenAt(path);
    ASSERT_TRUE(listener);
    UniqueFd accepted;
    // Hardware notices the new socket by itself and connects; acceptFrom is repeated until that
    // has happened.
    ASSERT_TRUE(eventually([&] { return bool(accepted = acceptFrom(listener.get())); }));
    Connection raw(std::move(accepted));

    struct Case {
        const char* name;
        wire::Writer message;
        bool withDescriptor;
        const char* logged;
    };
    // Apart from the fault under test the messages are well formed: the device list carries the
    // current version, and the reply with a descriptor has all its fields.
    const std::vector<Case> cases = {
        {"unknown type", wire::Writer(wire::Type(4242)).u32(1), false, "unknown message type 4242"},
        {"truncated reply", wire::Writer(wire::Type::reply).u32(1), false, "malformed reply"},
        {"huge device count", wire::Writer(wire::Type::topology).u32(wire::kVersion).u32(1u << 30), false,
         "malformed device list"},
        {"descriptor on a control message", wire::Writer(wire::Type::reply).u32(1).i32(0).u32(0), true,
         "unexpected descriptor"},
        {"sink request for a stream never published", wire::Writer(wire::Type::consumeRequest).u32(0).u32(0).u32(7),
         false, "unknown stream"},
        {"truncated scheduled output", wire::Writer(wire::Type::scheduledOutput).u32(0).u32(0).u64(1), false,
         "malformed scheduled output"},
    };
    for (const auto& c : cases) {
        log::Capture capture;
        UniqueFd fd(c.withDescriptor ? memfd_create("x", MFD_CLOEXEC) : -1);
        ASSERT_TRUE(raw.send(c.message.bytes(), fd.get())) << c.name;
        EXPECT_TRUE(eventually([&] { return capture.countContaining(c.logged) >= 1; })) << c.name;
    }
    PropertyValue value;
    // Answered by the fixture's provider, whose connection is separate from the raw one.
    EXPECT_EQ(hw->getPropertyData(device.streams[0], {fourCC("just")}, value), Status::ok);
    unlink(path.c_str());
}

}  // namespace
}  // namespace velorin::cmio
