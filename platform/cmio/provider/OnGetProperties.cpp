// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/cmio/provider/ProviderMessages.h"

namespace velorin::cmio {

namespace {

// Only what was asked for and is available goes to the source and comes back.
template <typename Fetch>
std::pair<Status, Properties> askSource(const PropertySet& available, const PropertySet& requested, Fetch fetch) {
    PropertySet wanted;
    for (const auto& name : requested)
        if (available.count(name)) wanted.insert(name);
    auto answer = fetch(wanted);
    // An empty answer from the source fails the whole request, with no partial set of values.
    if (!answer) return {Status::failed, Properties{}};
    Properties filtered(wanted);
    // A source may answer with more than it was asked for. With a and b requested, and b and c
    // available, wanted is just b, so a returned c is dropped here.
    for (const auto& [name, value] : answer->values())
        if (wanted.count(name)) filtered.set(name, value);
    return {Status::ok, filtered};
}

}  // namespace

// Parses the request at once, then queries the source on the callback queue. The queued work
// copies link but refers to provider, so the provider has to outlive it.
void ProviderMessages::onGetProperties(Provider& provider, const LinkRef& link, wire::Reader& r, UniqueFd) {
    const uint32_t request = r.u32();
    const uint8_t level = r.u8();
    const uint32_t device = r.u32();
    const uint32_t stream = r.u32();
    PropertySet names = r.names();
    if (!r.complete()) return refuse(link, "malformed property request");
    provider.callbackQueue_->async([&provider, link, request, level, device, stream, names = std::move(names)] {
        // badObject stands unless a branch below reaches a source, so an unknown level, an index
        // out of range and a missing source are all answered alike.
        std::pair<Status, Properties> result{Status::badObject, Properties{}};
        if (level == uint8_t(wire::Level::provider)) {
            if (auto source = provider.source())
                result = askSource(source->availableProperties(), names,
                                   [&](const PropertySet& w) { return source->providerProperties(w); });
        } else if (level == uint8_t(wire::Level::device)) {
            // The index is checked against the same local list it is then used on.
            const auto devs = provider.devices();
            if (device < devs.size())
                if (auto source = devs[device]->source())
                    result = askSource(source->availableProperties(), names,
                                       [&](const PropertySet& w) { return source->deviceProperties(w); });
        } else if (level == uint8_t(wire::Level::stream)) {
            if (auto s = provider.findStream(device, stream))
                if (auto source = s->source())
                    result = askSource(source->availableProperties(), names,
                                       [&](const PropertySet& w) { return source->streamProperties(w); });
        }
        // A reply goes out on every path of the queued work, carrying the request number by which
        // the client's onReply() finds the waiting caller.
        auto w = reply(request, result.first);
        w.properties(result.second);
        link->send(w);
    });
}

}  // namespace velorin::cmio
