// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A process connected to a camera provider, as its sources see it.

#include <sys/types.h>

#include <cstdint>

namespace velorin::cmio {

struct Client {
    uint64_t connectionID = 0;  // 0 is the provider's own in-process reader
    pid_t pid = 0;
    uid_t uid = 0;
};

// When a sink buffer was put out, reported back to the feeding client.
struct ScheduledOutput {
    uint64_t sequenceNumber = 0;
    uint64_t hostTimeInNanoseconds = 0;
};

namespace discontinuity {
constexpr uint32_t none = 0;
constexpr uint32_t unknown = 1u << 0;
constexpr uint32_t time = 1u << 1;
constexpr uint32_t sampleDropped = 1u << 6;
}  // namespace discontinuity

}  // namespace velorin::cmio
