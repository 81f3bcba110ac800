// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// What a provider does with each message a client sends: one handler a
// message type, found through handlerFor(). A handler reads the rest of the
// message (its type already read), refuses a malformed one with a log line,
// and hands what asks a source to the callback queue. Only a sink frame comes
// with a descriptor.

#include "platform/cmio/Sources.h"
#include "platform/cmio/Status.h"
#include "platform/cmio/provider/ProviderLink.h"

namespace velorin::cmio {

struct ProviderMessages {
    using LinkRef = Provider::LinkRef;
    using Handler = void (*)(Provider& provider, const LinkRef& link, wire::Reader& reader, UniqueFd fd);

    static void onHello(Provider& provider, const LinkRef& link, wire::Reader& reader, UniqueFd fd);
    static void onGetProperties(Provider& provider, const LinkRef& link, wire::Reader& reader, UniqueFd fd);
    static void onSetProperties(Provider& provider, const LinkRef& link, wire::Reader& reader, UniqueFd fd);
    static void onStartStream(Provider& provider, const LinkRef& link, wire::Reader& reader, UniqueFd fd);
    static void onStopStream(Provider& provider, const LinkRef& link, wire::Reader& reader, UniqueFd fd);
    static void onSinkFrame(Provider& provider, const LinkRef& link, wire::Reader& reader, UniqueFd fd);
    static void onRelease(Provider& provider, const LinkRef& link, wire::Reader& reader, UniqueFd fd);
    static void onForget(Provider& provider, const LinkRef& link, wire::Reader& reader, UniqueFd fd);

    // The handler of `type`, or none for a type a client does not send.
    static Handler handlerFor(wire::Type type);

    // A log line for a message refused from the link's client.
    static void refuse(const LinkRef& link, const std::string& why);
    // A reply's leading fields.
    static wire::Writer reply(uint32_t request, Status status);
    // Reads a start or stop request and, on the callback queue, replies with
    // what `answer` makes of the stream (badObject for a stream without a source).
    using StreamAnswer = Status (*)(const LinkRef& link, Stream& stream, StreamSource& source);
    static void answerStreamRequest(Provider& provider, const LinkRef& link, wire::Reader& r, StreamAnswer answer);
};

}  // namespace velorin::cmio
