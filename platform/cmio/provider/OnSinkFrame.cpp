// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/cmio/provider/ProviderMessages.h"
#include "platform/log/Log.h"

namespace velorin::cmio {

// A client's answer to a sink request: to the request's completion, on the
// completion queue; a bad frame fails the request.
void ProviderMessages::onSinkFrame(Provider& provider, const LinkRef& link, wire::Reader& r, UniqueFd fd) {
    const uint32_t token = r.u32();
    std::string why;
    auto frame = link->receiver->receive(r, std::move(fd), &why);
    Stream::ConsumeCompletion done;
    {
        std::lock_guard lock(link->mutex);
        const auto it = link->pending.find(token);
        if (it != link->pending.end()) {
            done = std::move(it->second);
            link->pending.erase(it);
        }
    }
    if (!frame) {
        log::error("camera provider: refused a sink frame from pid " + std::to_string(link->client.pid) + ": " + why);
        if (done)
            provider.completionQueue_->async([done] { done(nullptr, 0, 0, false, std::string("bad sink frame")); });
        return;
    }
    if (!done) {
        log::error("camera provider: refused a sink frame nobody asked for");
        return;
    }
    provider.completionQueue_->async([done, frame = std::move(*frame)] {
        done(frame.sample, frame.sequence, frame.discontinuity, false, std::nullopt);
    });
}

}  // namespace velorin::cmio
