// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/cmio/provider/ProviderMessages.h"
#include "platform/log/Log.h"

namespace velorin::cmio {

// A repeated start is a success without a second start of the source; the
// first asks the source whether this client may.
void ProviderMessages::onStartStream(Provider& provider, const LinkRef& link, wire::Reader& r, UniqueFd) {
    answerStreamRequest(provider, link, r, [](const LinkRef& link, Stream& stream, StreamSource& source) {
        if (link->hasStarted(&stream)) return Status::ok;
        if (!source.authorizedToStartStream(link->client)) return Status::notAuthorized;
        std::string error;
        if (!source.startStream(&error)) {
            log::error("camera provider: starting a stream failed: " + error);
            return Status::failed;
        }
        std::lock_guard lock(link->mutex);
        link->started.insert(&stream);
        return Status::ok;
    });
}

}  // namespace velorin::cmio
