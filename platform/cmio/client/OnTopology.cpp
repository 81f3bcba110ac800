// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/cmio/client/ClientMessages.h"
#include "platform/log/Log.h"

namespace velorin::cmio::client {

// The provider's devices, whole: ids stay with a device (by its device id) and
// its streams (by position); devices that are new appear, those left out go.
void onTopology(Hardware::Impl& impl, const Hardware::Impl::LinkRef& link, wire::Reader& r, UniqueFd) {
    // A version mismatch only marks the reader as failed; the complete() check after the parsing
    // loop refuses the list, before any shared state is touched.
    if (r.u32() != wire::kVersion) r.fail();
    std::vector<DeviceEntry> incoming(r.count());
    for (auto& d : incoming) {
        d.name = r.text();
        d.deviceID = r.text();
        d.legacyID = r.text();
        d.streams.resize(r.count());
        for (auto& s : d.streams) {
            s.name = r.text();
            s.streamID = r.text();
            s.direction = r.u8() == 1 ? StreamDirection::sink : StreamDirection::source;
            s.queueSize = r.i64();
            // These three fields are read and discarded, because the fields have a fixed order and
            // every later read depends on the position.
            r.i32();
            r.i32();
            r.u32();
        }
    }
    if (!r.complete()) {
        log::error("camera client: refused a malformed device list");
        return;
    }
    std::vector<DeviceInfo> appeared, gone;
    {
        std::lock_guard lock(impl.mutex);
        for (auto& d : incoming) {
            const DeviceEntry* known = nullptr;
            for (const auto& old : link->devices)
                if (old.deviceID == d.deviceID) known = &old;
            if (known) {
                d.id = known->id;
                // Streams match by position: if the known device had streams with ids 5 and 6 and
                // now lists three, the first two keep 5 and 6 and the third takes the next free
                // id.
                for (std::size_t j = 0; j < d.streams.size(); ++j)
                    d.streams[j].id = j < known->streams.size() ? known->streams[j].id : impl.nextObject++;
            } else {
                d.id = impl.nextObject++;
                for (auto& s : d.streams) s.id = impl.nextObject++;
            }
        }
        // This has to run while link->devices still holds the previous list, since that is what
        // the new one is compared with.
        for (const auto& old : link->devices) {
            bool kept = false;
            for (const auto& d : incoming) kept = kept || d.deviceID == old.deviceID;
            if (!kept) {
                gone.push_back(impl.info(old));
                impl.objects.erase(old.id);
                for (const auto& s : old.streams) {
                    impl.objects.erase(s.id);
                    impl.feeds.erase(s.id);
                }
            }
        }
        link->devices = incoming;
        for (uint32_t i = 0; i < incoming.size(); ++i) {
            const auto& d = incoming[i];
            // The lookup comes before the assignment below, which would otherwise make every
            // device look known already.
            if (!impl.objects.count(d.id)) appeared.push_back(impl.info(d));
            impl.objects[d.id] = Object{Object::deviceKind, link, i};
            for (uint32_t j = 0; j < d.streams.size(); ++j)
                impl.objects[d.streams[j].id] = Object{Object::streamKind, link, i, j};
        }
    }
    // Listeners are told only after the mutex is released, from copies made under it, and
    // departures are announced before arrivals.
    for (const auto& d : gone) impl.notify(DeviceEvent::gone, d);
    for (const auto& d : appeared) impl.notify(DeviceEvent::appeared, d);
}

}  // namespace velorin::cmio::client
