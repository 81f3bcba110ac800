// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/cmio/provider/ProviderMessages.h"

#include <array>
#include <utility>

#include "platform/log/Log.h"

namespace velorin::cmio {

// Maps message types to their handlers and holds the steps the handlers share: logging a refusal,
// beginning a reply, and running a start or stop request. Stream requests are parsed at once, then
// resolved and answered on the callback queue, so source code runs there. A type outside the table
// yields nullptr, which a caller has to check before calling.
ProviderMessages::Handler ProviderMessages::handlerFor(wire::Type type) {
    static constexpr std::array<std::pair<wire::Type, Handler>, 8> kHandlers{{
        {wire::Type::hello, onHello},
        {wire::Type::getProperties, onGetProperties},
        {wire::Type::setProperties, onSetProperties},
        {wire::Type::startStream, onStartStream},
        {wire::Type::stopStream, onStopStream},
        {wire::Type::sinkFrame, onSinkFrame},
        {wire::Type::release, onRelease},
        {wire::Type::forget, onForget},
    }};
    for (const auto& [known, handler] : kHandlers)
        if (known == type) return handler;
    return nullptr;
}

void ProviderMessages::refuse(const LinkRef& link, const std::string& why) {
    log::error("camera provider: refused a message from pid " + std::to_string(link->client.pid) + ": " + why);
}

wire::Writer ProviderMessages::reply(uint32_t request, Status status) {
    wire::Writer w(wire::Type::reply);
    // This is the order in which the client's onReply() reads them; the caller still has to append
    // a property set.
    w.u32(request).i32(code(status));
    return w;
}

void ProviderMessages::answerStreamRequest(Provider& provider, const LinkRef& link, wire::Reader& r,
                                           StreamAnswer answer) {
    const uint32_t request = r.u32();
    const uint32_t device = r.u32();
    const uint32_t index = r.u32();
    if (!r.complete()) return refuse(link, "malformed stream request");
    provider.callbackQueue_->async([&provider, link, request, device, index, answer] {
        const auto stream = provider.findStream(device, index);
        // A missing stream and a stream without a source both end as a null source, so answer is
        // called only with valid references.
        const auto source = stream ? stream->source() : nullptr;
        const Status status = source ? answer(link, *stream, *source) : Status::badObject;
        link->send(reply(request, status).properties(Properties{}));
    });
}

}  // namespace velorin::cmio
