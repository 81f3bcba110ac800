// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// When each source's frames last came to the adjust service's door, taken or
// dropped there, and how many came: what a source sends, whatever the chain
// behind the door is doing with it (a stage that takes seconds over one
// frame holds back the pictures, not the frames). Noted for every frame on
// its producer's thread, read on any thread; a source's entry goes with its
// link.
//
// A note costs a short lock and a look through the few sources there are;
// only a source's first frame allocates.

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <utility>
#include <vector>

namespace velorin {

class FrameArrivals {
public:
    using Clock = std::chrono::steady_clock;
    // The sources kept at most.
    static constexpr std::size_t kSources = 16;

    void note(const std::string& channelId, Clock::time_point at);
    // None before the source's first frame, or after forget().
    std::optional<Clock::time_point> lastAt(const std::string& channelId) const;
    // The source's frames so far (0 before its first, or after forget()).
    uint64_t count(const std::string& channelId) const;
    void forget(const std::string& channelId);

private:
    struct Entry {
        std::string channelId;
        Clock::time_point last;
        uint64_t count = 0;
    };
    mutable std::mutex mutex_;
    std::vector<Entry> last_;
};

}  // namespace velorin
