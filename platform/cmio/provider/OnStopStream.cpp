// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/cmio/provider/ProviderMessages.h"
#include "platform/log/Log.h"

namespace velorin::cmio {

// A stop without a start does nothing.
void ProviderMessages::onStopStream(Provider& provider, const LinkRef& link, wire::Reader& r, UniqueFd) {
    answerStreamRequest(provider, link, r, [](const LinkRef& link, Stream& stream, StreamSource& source) {
        if (!link->hasStarted(&stream)) return Status::ok;
        {
            // The entry is removed before the source is asked to stop, so even a failed stop
            // leaves the stream marked as not started, and a repeated stop returns ok without
            // reaching the source again.
            std::lock_guard lock(link->mutex);
            link->started.erase(&stream);
        }
        std::string error;
        if (!source.stopStream(&error)) {
            log::error("camera provider: stopping a stream failed: " + error);
            return Status::failed;
        }
        return Status::ok;
    });
}

}  // namespace velorin::cmio
