// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/cmio/client/ClientMessages.h"
#include "platform/log/Log.h"

namespace velorin::cmio::client {

// A frame of a source stream, into the stream's queue if somebody took it.
void onSourceFrame(Hardware::Impl& impl, const Hardware::Impl::LinkRef& link, wire::Reader& r, UniqueFd fd) {
    const uint32_t device = r.u32();
    const uint32_t stream = r.u32();
    std::string why;
    auto frame = link->receiver->receive(r, std::move(fd), &why);
    if (!frame) return log::error("camera client: refused a frame: " + why);
    const ObjectID id = impl.streamObject(*link, device, stream);
    Hardware::QueueAlteredProc altered;
    void* refCon = nullptr;
    media::SampleBufferRef dropped;
    {
        std::lock_guard lock(impl.mutex);
        const auto it = impl.feeds.find(id);
        if (it == impl.feeds.end()) return;
        // A slow reader loses its oldest frame, never the newest.
        if (it->second.queue->count() >= it->second.queue->capacity()) dropped = it->second.queue->dequeue();
        it->second.queue->enqueue(frame->sample);
        altered = it->second.altered;
        refCon = it->second.refCon;
    }
    if (altered) altered(id, refCon);
}

}  // namespace velorin::cmio::client
