// SPDX-License-Identifier: GPL-3.0-or-later
// A frame channel over a socket pair: the frames as they arrive, in whatever
// pieces, and the ways the channel ends.
#include "platform/usbmux/FrameChannel.h"

#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <condition_variable>
#include <mutex>
#include <optional>
#include <thread>
#include <vector>

namespace velorin::usbmux {
namespace {

using namespace std::chrono_literals;

// Drives a FrameChannel over one end of a socket pair while the test writes raw bytes into the
// other. Frames are packed by bytesOf(), cut up by Pair::write(), put together again by the
// channel and collected in Recorder, where they compare equal to what was sent. Recorder locks its
// fields because the delegate calls may come from another thread, and the tests wait for didEnd
// before they look at the results. adopt() hands the near end to the channel, so Pair closes only
// the far one.
struct Frame {
    uint32_t type, tag;
    std::vector<uint8_t> payload;
    bool operator==(const Frame&) const = default;
};

class Recorder : public FrameChannelDelegate {
public:
    // The default of 0 refuses nothing in the first test, whose frames have types 7, 8 and 9.
    uint32_t refuseType = 0;
    bool shouldAcceptFrame(FrameChannel&, uint32_t type, uint32_t, uint32_t) override { return type != refuseType; }
    void didReceiveFrame(FrameChannel&, uint32_t type, uint32_t tag, std::span<uint8_t> payload) override {
        std::lock_guard lock(mutex);
        // A span owns no memory, so the payload is copied out before the call returns.
        frames.push_back({type, tag, {payload.begin(), payload.end()}});
    }
    void didEnd(FrameChannel&, const std::string& error) override {
        std::lock_guard lock(mutex);
        ++ends;
        ended = error;
        changed.notify_all();
    }
    bool waitForEnd() {
        std::unique_lock lock(mutex);
        return changed.wait_for(lock, 5s, [&] { return ends > 0; });
    }
    std::mutex mutex;
    std::condition_variable changed;
    std::vector<Frame> frames;
    // A count and not a flag, so that a second didEnd would show.
    int ends = 0;
    // Empty until the channel ends, which tells "not ended" apart from an end with an empty error
    // text.
    std::optional<std::string> ended;
};

std::vector<uint8_t> bytesOf(const Frame& frame) {
    auto bytes = packFrameHeader(frame.type, frame.tag, static_cast<uint32_t>(frame.payload.size()));
    bytes.insert(bytes.end(), frame.payload.begin(), frame.payload.end());
    return bytes;
}

struct Pair {
    int near = -1, far = -1;
    Pair() {
        int fds[2];
        if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds) == 0) {
            near = fds[0];
            far = fds[1];
        }
    }
    ~Pair() {
        if (far >= 0) ::close(far);
    }
    // Sends the bytes in steps of piece: 12 bytes with piece 5 go out as 5, 5 and 2. The short
    // pause gives the reader a chance to see the pieces apart, and is left out when everything
    // fits in one write.
    void write(const std::vector<uint8_t>& bytes, std::size_t piece) {
        for (std::size_t at = 0; at < bytes.size(); at += piece) {
            const auto n = std::min(piece, bytes.size() - at);
            ASSERT_EQ(::write(far, bytes.data() + at, n), static_cast<ssize_t>(n));
            if (piece < bytes.size()) std::this_thread::sleep_for(100us);
        }
    }
    void hangUp() {
        ::close(far);
        far = -1;
    }
};

TEST(FrameChannel, FramesArriveWholeHoweverTheBytesAreCut) {
    const std::vector<Frame> frames = {
        {7, 1, {1, 2, 3, 4, 5}}, {8, 2, {}}, {9, 3, std::vector<uint8_t>(3000, 0xab)}, {7, 4, {42}}};
    std::vector<uint8_t> stream;
    for (const auto& f : frames) {
        auto bytes = bytesOf(f);
        stream.insert(stream.end(), bytes.begin(), bytes.end());
    }
    for (const std::size_t piece : {std::size_t{1}, std::size_t{5}, std::size_t{17}, stream.size()}) {
        SCOPED_TRACE(piece);
        auto recorder = std::make_shared<Recorder>();
        Pair pair;
        auto channel = FrameChannel::create(recorder);
        channel->adopt(pair.near);
        // One byte at a time with a pause after each would take over 0.3 s for the more than 3000
        // bytes here, so only the first 40 go singly and the rest follow in large pieces.
        pair.write(piece == 1 ? std::vector<uint8_t>(stream.begin(), stream.begin() + 40) : stream, piece);
        if (piece == 1) pair.write(std::vector<uint8_t>(stream.begin() + 40, stream.end()), 4096);
        pair.hangUp();
        ASSERT_TRUE(recorder->waitForEnd());
        EXPECT_EQ(recorder->frames, frames);
        EXPECT_EQ(recorder->ended, "");
        EXPECT_FALSE(channel->isConnected());
    }
}

TEST(FrameChannel, EndsOnceWithWhatEndedIt) {
    struct Case {
        const char* name;
        std::vector<uint8_t> sent;
        bool closeHere;  // close() instead of the peer hanging up
        std::string error;
    };
    auto header = packFrameHeader(5, 1, 10);
    // The header announces 10 payload bytes but only 3 follow, so this frame never completes.
    auto partPayload = header;
    partPayload.insert(partPayload.end(), {1, 2, 3});
    // The error is empty when the peer hangs up between frames and whenever close() is called,
    // even inside a payload. The text for a refused frame carries its type and payload size, 66
    // and 2 here.
    const std::vector<Case> cases = {
        {"hang-up between frames", bytesOf({5, 1, {1}}), false, ""},
        {"hang-up inside a header", std::vector<uint8_t>(header.begin(), header.begin() + 7), false,
         "stream ended inside a frame"},
        {"hang-up inside a payload", partPayload, false, "stream ended inside a frame"},
        {"a frame the delegate refuses", bytesOf({66, 1, {1, 2}}), false, "frame of type 66 with 2 bytes refused"},
        {"close() while the peer stays", bytesOf({5, 1, {1}}), true, ""},
        {"close() inside a payload", partPayload, true, ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        auto recorder = std::make_shared<Recorder>();
        recorder->refuseType = 66;
        Pair pair;
        auto channel = FrameChannel::create(recorder);
        channel->adopt(pair.near);
        pair.write(c.sent, c.sent.size());
        if (c.closeHere) {
            // Gives the channel time to read what was sent, so that close() meets it in the
            // intended state.
            std::this_thread::sleep_for(20ms);
            channel->close();
        } else {
            pair.hangUp();
        }
        ASSERT_TRUE(recorder->waitForEnd());
        // Leaves time for a second didEnd to arrive before the ends are counted.
        std::this_thread::sleep_for(20ms);
        std::lock_guard lock(recorder->mutex);
        EXPECT_EQ(recorder->ends, 1);
        EXPECT_EQ(recorder->ended, c.error);
        std::string error;
        // The callback must run before sendFrame returns, because the next line already reads the
        // local it fills.
        channel->sendFrame(1, 1, {}, [&](const std::string& e) { error = e; });
        EXPECT_EQ(error, "channel is not connected");
    }
}

}  // namespace
}  // namespace velorin::usbmux
