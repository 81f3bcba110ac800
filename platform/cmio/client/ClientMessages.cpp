// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/cmio/client/ClientMessages.h"

#include <array>
#include <utility>

namespace velorin::cmio::client {

// Searches a small constant table for the message type. Types that only a client sends, such as
// hello, give null, so test the result before calling it.
Handler handlerFor(wire::Type type) {
    // Keep the size equal to the rows: a spare slot would hold a null handler.
    static constexpr std::array<std::pair<wire::Type, Handler>, 7> kHandlers{{
        {wire::Type::topology, onTopology},
        {wire::Type::reply, onReply},
        {wire::Type::sourceFrame, onSourceFrame},
        {wire::Type::consumeRequest, onConsumeRequest},
        {wire::Type::scheduledOutput, onScheduledOutput},
        {wire::Type::release, onRelease},
        {wire::Type::forget, onForget},
    }};
    for (const auto& [known, handler] : kHandlers)
        if (known == type) return handler;
    return nullptr;
}

}  // namespace velorin::cmio::client
