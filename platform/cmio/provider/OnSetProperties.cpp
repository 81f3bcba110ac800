// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/cmio/provider/ProviderMessages.h"

namespace velorin::cmio {

// Applies a client's property values to the provider, device or stream source named by the level.
// The message is parsed at once and the source is called on the callback queue, where status stays
// badObject unless a source is found and then becomes ok or failed. The reply carries an empty
// property set because the client's onReply() reads one after the status. The queued work refers
// to provider, which has to outlive it.
void ProviderMessages::onSetProperties(Provider& provider, const LinkRef& link, wire::Reader& r, UniqueFd) {
    const uint32_t request = r.u32();
    const uint8_t level = r.u8();
    const uint32_t device = r.u32();
    const uint32_t stream = r.u32();
    Properties values = r.properties();
    if (!r.complete()) return refuse(link, "malformed property request");
    provider.callbackQueue_->async([&provider, link, request, level, device, stream, values = std::move(values)] {
        Status status = Status::badObject;
        auto outcome = [](bool ok) { return ok ? Status::ok : Status::failed; };
        if (level == uint8_t(wire::Level::provider)) {
            if (auto source = provider.source()) status = outcome(source->setProviderProperties(values));
        } else if (level == uint8_t(wire::Level::device)) {
            const auto devs = provider.devices();
            if (device < devs.size())
                if (auto source = devs[device]->source()) status = outcome(source->setDeviceProperties(values));
        } else if (level == uint8_t(wire::Level::stream)) {
            if (auto s = provider.findStream(device, stream))
                if (auto source = s->source()) status = outcome(source->setStreamProperties(values));
        }
        auto w = reply(request, status);
        w.properties(Properties{});
        link->send(w);
    });
}

}  // namespace velorin::cmio
