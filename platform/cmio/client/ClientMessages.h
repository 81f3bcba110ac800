// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a Hardware does with each message a provider sends: one handler a
// message type, found through handlerFor(). A handler reads the rest of the
// message from `reader` (its type already read) and refuses a malformed one
// with a log line. Only a source frame comes with a descriptor.

#include "platform/cmio/client/HardwareImpl.h"

namespace velorin::cmio::client {

using Handler = void (*)(Hardware::Impl& impl, const Hardware::Impl::LinkRef& link, wire::Reader& reader,
                         UniqueFd fd);

void onTopology(Hardware::Impl& impl, const Hardware::Impl::LinkRef& link, wire::Reader& reader, UniqueFd fd);
void onReply(Hardware::Impl& impl, const Hardware::Impl::LinkRef& link, wire::Reader& reader, UniqueFd fd);
void onSourceFrame(Hardware::Impl& impl, const Hardware::Impl::LinkRef& link, wire::Reader& reader, UniqueFd fd);
void onConsumeRequest(Hardware::Impl& impl, const Hardware::Impl::LinkRef& link, wire::Reader& reader, UniqueFd fd);
void onScheduledOutput(Hardware::Impl& impl, const Hardware::Impl::LinkRef& link, wire::Reader& reader, UniqueFd fd);
void onRelease(Hardware::Impl& impl, const Hardware::Impl::LinkRef& link, wire::Reader& reader, UniqueFd fd);
void onForget(Hardware::Impl& impl, const Hardware::Impl::LinkRef& link, wire::Reader& reader, UniqueFd fd);

// The handler of `type`, or none for a type a provider does not send.
Handler handlerFor(wire::Type type);

}  // namespace velorin::cmio::client
