// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/lan/AVMessageReader.h"

#include <gtest/gtest.h>

#include <chrono>
#include <random>

#include "tests/support/PhoneWire.h"

using namespace velorin;

namespace {

// Feeds byte streams to AVMessageReader and checks what its two callbacks report. Collected copies
// the headers and bodies into vectors, so a test feeds bytes first and inspects the results
// afterwards. Its callbacks capture this, so a Collected must stay where it was built. The tests
// cover splitting, size limits, packing and damaged input; feed returning false means that the
// reader refused the stream.
struct Collected {
    std::vector<AVHeader> headers;
    std::vector<std::pair<uint32_t, std::vector<uint8_t>>> messages;
    AVMessageReader reader{[this](const AVHeader& h) { headers.push_back(h); },
                           [this](const AVHeader& h, std::span<uint8_t> b) { messages.push_back({h.type, {b.begin(), b.end()}}); }};
};

TEST(AVMessageReaderTest, CutsMessagesWhateverTheChunking) {
    std::vector<uint8_t> stream;
    auto add = [&](uint32_t type, std::vector<uint8_t> body, uint32_t tag = 0) {
        auto m = velorin::testing::packMessage(type, body, tag);
        stream.insert(stream.end(), m.begin(), m.end());
    };
    add(200, {'{', '}'});
    add(202, {}, 3);
    add(202, {0, 0, 0, 1, 0x65, 1, 2, 3});
    add(999, std::vector<uint8_t>(70000, 1));  // skipped, never stored
    add(800, {'x'});
    // One byte at a time splits every header and body, 7 drifts against the 16-byte header, 16
    // matches it, and the full size delivers all messages in one call.
    for (std::size_t chunk : {std::size_t{1}, std::size_t{7}, std::size_t{16}, stream.size()}) {
        Collected c;
        for (std::size_t at = 0; at < stream.size(); at += chunk)
            ASSERT_TRUE(c.reader.feed({stream.data() + at, std::min(chunk, stream.size() - at)}));
        // The empty body and the skipped type 999 count too: both are reported as messages with no
        // bytes.
        ASSERT_EQ(c.messages.size(), 5u);
        EXPECT_EQ(c.headers[1].tag, 3u);
        EXPECT_EQ(c.messages[0].second, (std::vector<uint8_t>{'{', '}'}));
        EXPECT_TRUE(c.messages[1].second.empty());
        EXPECT_EQ(c.messages[2].second.size(), 8u);
        EXPECT_EQ(c.messages[3].first, 999u);
        EXPECT_TRUE(c.messages[3].second.empty());
        EXPECT_EQ(c.messages[4].second, (std::vector<uint8_t>{'x'}));
    }
}

TEST(AVMessageReaderTest, BoundsAreCheckedBeforeTheBody) {
    struct Case {
        uint32_t type, size;
        bool ok;
    } cases[] = {{202, 16u << 20, true},       {202, (16u << 20) + 1, false}, {200, 64u << 10, true},
                 {200, (64u << 10) + 1, false}, {800, 0xFFFFFFFFu, false},    {12345, 0xFFFFFFFFu, false},
                 {12345, 16u << 20, true}};
    // Each limit is tried at its exact value and one byte above. For type 200 that is 64 << 10 =
    // 65536 accepted and 65537 refused; the unlisted type 12345 still passes at 16 MiB.
    for (auto& c : cases) {
        Collected collected;
        // Only the header is fed, so the verdict cannot depend on a body byte having arrived.
        auto header = velorin::testing::packHeader({5, c.type, 0, c.size});
        EXPECT_EQ(collected.reader.feed(header), c.ok) << c.type << " " << c.size;
        EXPECT_EQ(collected.headers.size(), c.ok ? 1u : 0u);
        if (!c.ok) {
            EXPECT_FALSE(collected.reader.feed(header));
        }
    }
}

TEST(AVMessageReaderTest, PackedMessageReadsBack) {
    std::vector<uint8_t> body = {1, 2, 3};
    auto message = packAVMessage(body, 600);
    auto header = readAVHeader(message);
    EXPECT_EQ(header.version, 5u);
    EXPECT_EQ(header.type, 600u);
    EXPECT_EQ(header.tag, 0u);
    EXPECT_EQ(header.bodySize, 3u);
    EXPECT_EQ(message.size(), 19u);
    // One byte short of a full header yields type 0 instead of a read past the end.
    EXPECT_EQ(readAVHeader(std::span<const uint8_t>(message.data(), 15)).type, 0u);
    EXPECT_EQ(packAVMessage({}, 700).size(), 16u);
}

// Random and mutated streams for a bounded time: the reader never stores more
// than its bounds and never crashes.
TEST(AVMessageReaderTest, RandomAndMutatedInputForABoundedTime) {
    // The fixed seed repeats the same sequence of values on each run; only the number of rounds
    // depends on the machine.
    std::mt19937 random(7);
    auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(800);
    std::size_t rounds = 0;
    while (std::chrono::steady_clock::now() < deadline) {
        std::vector<uint8_t> stream;
        for (int i = 0; i < 4; ++i) {
            uint32_t types[] = {200, 202, 600, 700, 800, static_cast<uint32_t>(random())};
            std::vector<uint8_t> body(random() % 300);
            for (auto& b : body) b = static_cast<uint8_t>(random());
            auto m = velorin::testing::packMessage(types[random() % 6], body, static_cast<uint32_t>(random() % 4));
            stream.insert(stream.end(), m.begin(), m.end());
        }
        // Overwrites 0 to 7 bytes anywhere, headers included. The four headers keep the stream
        // from being empty, so the modulo never divides by zero.
        for (int flips = random() % 8; flips > 0; --flips) stream[random() % stream.size()] = static_cast<uint8_t>(random());
        Collected c;
        std::size_t at = 0;
        while (at < stream.size()) {
            std::size_t n = std::min<std::size_t>(1 + random() % 64, stream.size() - at);
            // A refusal is a valid outcome for damaged input; it just ends this round.
            if (!c.reader.feed({stream.data() + at, n})) break;
            at += n;
        }
        for (auto& m : c.messages) EXPECT_LE(m.second.size(), AVMessageReader::bodyLimit(m.first));
        ++rounds;
    }
    EXPECT_GT(rounds, 100u);
}

}  // namespace
