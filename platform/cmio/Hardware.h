// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// The application's view of the virtual cameras that providers publish:
// hardware objects with ids (the system object is 1), read and written through
// property addresses; a stream's buffer queue (the producer end of a sink, the
// consumer end of a source); and starting and stopping a stream of a device.
//
// Providers are found by their sockets in the runtime folder, also when they
// start later; a listener hears when a device appears or goes. Listener and
// queue-altered callbacks run on the layer's own thread (the process's
// descriptor-watcher thread): they must be short, and must not make calls
// that ask a provider (remote properties, start, stop) from there.

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "platform/cmio/Client.h"
#include "platform/cmio/FourCC.h"
#include "platform/cmio/Properties.h"
#include "platform/cmio/SimpleQueue.h"
#include "platform/cmio/Status.h"

namespace velorin::cmio {

using ObjectID = uint32_t;
constexpr ObjectID kSystemObject = 1;

struct DeviceInfo {
    ObjectID id = 0;
    std::string name;
    std::string uid;       // the legacy device id
    std::string deviceID;
    std::vector<ObjectID> streams;
};

enum class DeviceEvent { appeared, gone };

class Hardware {
public:
    // The process's instance, started on first use.
    static Hardware& shared();
    // An instance of one's own (tests): watches the runtime folder at creation.
    static std::unique_ptr<Hardware> create();
    ~Hardware();
    Hardware(const Hardware&) = delete;
    Hardware& operator=(const Hardware&) = delete;

    std::vector<DeviceInfo> devices() const;

    bool hasProperty(ObjectID object, const PropertyAddress& address);
    Status getPropertyDataSize(ObjectID object, const PropertyAddress& address, uint32_t& size);
    // 'dev#' on the system object, 'stm#' on a device.
    Status getPropertyData(ObjectID object, const PropertyAddress& address, std::vector<ObjectID>& ids);
    // 'uid ' and 'lnam' of a device, 'lnam' of a stream, and custom properties.
    Status getPropertyData(ObjectID object, const PropertyAddress& address, PropertyValue& value);
    Status setPropertyData(ObjectID object, const PropertyAddress& address, const PropertyValue& value);

    // Properties by name, as the provider's sources answer them.
    std::optional<Properties> copyProperties(ObjectID object, const PropertySet& names);
    Status setProperties(ObjectID object, const Properties& properties);

    using QueueAlteredProc = std::function<void(ObjectID stream, void* refCon)>;
    // A sink's queue holds what the provider has not taken yet (capacity = the
    // sink's advertised queue size); a source's queue receives the frames (the
    // oldest is dropped when full) and `altered` runs after each arrival.
    Status streamCopyBufferQueue(ObjectID stream, QueueAlteredProc altered, void* refCon, SimpleQueueRef& queue);
    Status deviceStartStream(ObjectID device, ObjectID stream);
    Status deviceStopStream(ObjectID device, ObjectID stream);

    using Listener = std::function<void(DeviceEvent, const DeviceInfo&)>;
    uint64_t addListener(Listener listener);
    void removeListener(uint64_t token);
    void setScheduledOutputHandler(std::function<void(ObjectID stream, const ScheduledOutput&)> handler);

    // The device named `name` once it is listed, waiting up to `timeout`.
    std::optional<DeviceInfo> waitForDevice(const std::string& name, std::chrono::milliseconds timeout);

    struct Impl;

private:
    Hardware();
    std::unique_ptr<Impl> impl_;
};

}  // namespace velorin::cmio
