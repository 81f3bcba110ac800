// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/cmio/Hardware.h"

#include <dirent.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <atomic>
#include <condition_variable>
#include <deque>
#include <map>
#include <mutex>
#include <thread>

#include "platform/cmio/Connection.h"
#include "platform/cmio/FrameChannel.h"
#include "platform/cmio/RuntimeDirectory.h"
#include "platform/cmio/Stream.h"
#include "platform/cmio/Wire.h"
#include "platform/log/Log.h"

namespace velorin::cmio {

namespace {
constexpr auto kReplyTimeout = std::chrono::seconds(2);
constexpr std::size_t kSourceQueueCapacity = 3;  // below the provider's per-reader bound
constexpr std::size_t kMaxSinkFramesOut = 8;
constexpr int kRetryPeriodMs = 20;
constexpr auto kRetryWindow = std::chrono::seconds(2);  // after the socket showed up

bool isProviderSocket(const std::string& name) {
    return name.size() > 10 && name.rfind("cmio-", 0) == 0 && name.substr(name.size() - 5) == ".sock";
}

uint64_t nanos(const media::Time& t) {
    if (!t.isValid() || t.value < 0) return 0;
    return static_cast<uint64_t>(t.convertScale(media::host::timescale).value);
}


struct StreamEntry {
    ObjectID id = 0;
    std::string name;
    std::string streamID;
    StreamDirection direction = StreamDirection::source;
    int64_t queueSize = 0;
};

struct DeviceEntry {
    ObjectID id = 0;
    std::string name, deviceID, legacyID;
    std::vector<StreamEntry> streams;
};

struct Feed {
    SimpleQueueRef queue;
    Hardware::QueueAlteredProc altered;
    void* refCon = nullptr;
    std::deque<uint32_t> tokens;  // sink requests waiting for a buffer
};

struct Link {
    std::string path;
    ObjectID providerID = 0;
    std::shared_ptr<Connection> connection;
    FrameSender sender{kMaxSinkFramesOut};
    std::unique_ptr<FrameReceiver> receiver;
    std::vector<DeviceEntry> devices;
};

struct Object {
    enum Kind { providerKind, deviceKind, streamKind } kind;
    std::shared_ptr<Link> link;
    uint32_t device = 0;
    uint32_t stream = 0;
};

}  // namespace

struct Hardware::Impl {
    mutable std::mutex mutex;
    std::condition_variable replied;
    std::string folder;
    UniqueFd inotifyFd, wakeFd;
    std::thread thread;
    std::atomic<bool> stopping{false};
    std::map<std::string, std::shared_ptr<Link>> links;
    std::map<ObjectID, Object> objects;
    std::map<ObjectID, Feed> feeds;
    std::map<uint32_t, std::pair<Status, Properties>> replies;
    std::map<uint32_t, Link*> waiting;
    std::map<uint64_t, Listener> listeners;
    std::function<void(ObjectID, const ScheduledOutput&)> scheduled;
    ObjectID nextObject = 2;
    uint32_t nextRequest = 1;
    uint64_t nextListener = 1;

    void run();
    // Connects to every provider socket not yet linked; false when one of
    // them did not take the connection (it may be bound but not listening yet).
    bool scan();
    std::chrono::steady_clock::time_point retryUntil{};
    bool refused = false;  // run()'s thread only, once it started
    bool connect(const std::string& path);
    void close(const std::shared_ptr<Link>& link);
    void handle(const std::shared_ptr<Link>& link, const std::vector<uint8_t>& bytes, UniqueFd fd);
    void topology(const std::shared_ptr<Link>& link, wire::Reader& r);
    void notify(DeviceEvent event, const DeviceInfo& info);
    void pump(ObjectID stream);
    std::optional<std::pair<Status, Properties>> request(const std::shared_ptr<Link>& link, uint32_t id,
                                                         const wire::Writer& message);
    DeviceInfo info(const DeviceEntry& d) const;
    const DeviceEntry* deviceOf(const Object& o) const { return o.device < o.link->devices.size() ? &o.link->devices[o.device] : nullptr; }
    const StreamEntry* streamOf(const Object& o) const {
        const auto* d = deviceOf(o);
        return d && o.stream < d->streams.size() ? &d->streams[o.stream] : nullptr;
    }
};

Hardware& Hardware::shared() {
    static Hardware* instance = create().release();
    return *instance;
}

std::unique_ptr<Hardware> Hardware::create() { return std::unique_ptr<Hardware>(new Hardware()); }

Hardware::Hardware() : impl_(std::make_unique<Impl>()) {
    const auto folder = runtimeDirectory();
    impl_->wakeFd = UniqueFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (folder) {
        impl_->folder = *folder;
        impl_->inotifyFd = UniqueFd(inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
        if (impl_->inotifyFd) inotify_add_watch(impl_->inotifyFd.get(), folder->c_str(), IN_CREATE | IN_MOVED_TO);
    }
    impl_->retryUntil = std::chrono::steady_clock::now() + kRetryWindow;
    impl_->refused = !impl_->scan();
    impl_->thread = std::thread([impl = impl_.get()] { impl->run(); });
}

Hardware::~Hardware() {
    impl_->stopping = true;
    const uint64_t one = 1;
    [[maybe_unused]] auto n = write(impl_->wakeFd.get(), &one, sizeof one);
    impl_->thread.join();
    std::vector<std::shared_ptr<Link>> links;
    {
        std::lock_guard lock(impl_->mutex);
        for (auto& [path, link] : impl_->links) links.push_back(link);
        for (auto& [id, feed] : impl_->feeds)
            if (feed.queue) feed.queue->setEnqueueHandler(nullptr);
        impl_->links.clear();
        impl_->objects.clear();
        impl_->feeds.clear();
    }
    for (auto& link : links) link->connection->shutdown();
}

bool Hardware::Impl::scan() {
    if (folder.empty()) return true;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return true;
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir))
        if (isProviderSocket(entry->d_name)) names.emplace_back(entry->d_name);
    closedir(dir);
    bool all = true;
    for (const auto& name : names) all = connect(folder + "/" + name) && all;
    return all;
}

bool Hardware::Impl::connect(const std::string& path) {
    {
        std::lock_guard lock(mutex);
        if (links.count(path)) return true;
    }
    UniqueFd fd = connectTo(path);
    if (!fd) return false;
    auto link = std::make_shared<Link>();
    link->path = path;
    link->connection = std::make_shared<Connection>(std::move(fd));
    const auto peer = link->connection->peer();
    if (!peer || peer->uid != geteuid()) {
        log::error("camera provider at " + path + " belongs to another user; ignored");
        return true;
    }
    std::weak_ptr<Connection> weak = link->connection;
    link->receiver = std::make_unique<FrameReceiver>([weak](uint64_t sequence) {
        if (auto c = weak.lock()) c->send(wire::Writer(wire::Type::release).u64(sequence).bytes());
    });
    link->connection->send(wire::Writer(wire::Type::hello).u32(wire::kVersion).bytes());
    std::lock_guard lock(mutex);
    link->providerID = nextObject++;
    objects[link->providerID] = Object{Object::providerKind, link};
    links[path] = link;
    return true;
}

void Hardware::Impl::run() {
    std::vector<uint8_t> bytes;
    while (!stopping) {
        std::vector<pollfd> fds{{wakeFd.get(), POLLIN, 0}, {inotifyFd.get(), POLLIN, 0}};
        std::vector<std::shared_ptr<Link>> polled;
        {
            std::lock_guard lock(mutex);
            for (auto& [path, link] : links) {
                fds.push_back({link->connection->fd(), POLLIN, 0});
                polled.push_back(link);
            }
        }
        // A provider binds its socket (which shows in the folder) before it
        // listens: one that refused is tried again for a short while.
        const bool retry = refused && std::chrono::steady_clock::now() < retryUntil;
        if (poll(fds.data(), fds.size(), retry ? kRetryPeriodMs : -1) < 0 && errno != EINTR) return;
        if (stopping) return;
        if (retry) refused = !scan();
        if (fds[0].revents) {
            uint64_t count;
            [[maybe_unused]] auto n = read(wakeFd.get(), &count, sizeof count);
        }
        if (fds[1].revents) {
            alignas(inotify_event) char buffer[4096];
            while (read(inotifyFd.get(), buffer, sizeof buffer) > 0) {
            }
            retryUntil = std::chrono::steady_clock::now() + kRetryWindow;
            refused = !scan();
        }
        for (std::size_t i = 0; i < polled.size(); ++i) {
            if (!fds[i + 2].revents) continue;
            for (int budget = 0; budget < 64; ++budget) {
                UniqueFd fd;
                const auto result = polled[i]->connection->receive(bytes, fd);
                if (result == Connection::Received::wouldBlock) break;
                if (result == Connection::Received::closed) {
                    close(polled[i]);
                    break;
                }
                if (result == Connection::Received::refused) {
                    log::error("camera client: refused an oversized or malformed message");
                    continue;
                }
                handle(polled[i], bytes, std::move(fd));
            }
        }
    }
}

DeviceInfo Hardware::Impl::info(const DeviceEntry& d) const {
    DeviceInfo out{d.id, d.name, d.legacyID, d.deviceID, {}};
    for (const auto& s : d.streams) out.streams.push_back(s.id);
    return out;
}

void Hardware::Impl::notify(DeviceEvent event, const DeviceInfo& device) {
    std::vector<Listener> copy;
    {
        std::lock_guard lock(mutex);
        for (auto& [token, listener] : listeners) copy.push_back(listener);
    }
    for (auto& listener : copy) listener(event, device);
}

void Hardware::Impl::close(const std::shared_ptr<Link>& link) {
    std::vector<DeviceInfo> gone;
    {
        std::lock_guard lock(mutex);
        links.erase(link->path);
        for (auto it = objects.begin(); it != objects.end();) {
            if (it->second.link == link) {
                feeds.erase(it->first);
                it = objects.erase(it);
            } else {
                ++it;
            }
        }
        for (const auto& d : link->devices) gone.push_back(info(d));
        for (auto& [id, owner] : waiting)
            if (owner == link.get()) replies[id] = {Status::deviceUnavailable, Properties{}};
    }
    replied.notify_all();
    link->connection->shutdown();
    for (const auto& d : gone) notify(DeviceEvent::gone, d);
}

void Hardware::Impl::topology(const std::shared_ptr<Link>& link, wire::Reader& r) {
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
        std::lock_guard lock(mutex);
        for (auto& d : incoming) {
            const DeviceEntry* known = nullptr;
            for (const auto& old : link->devices)
                if (old.deviceID == d.deviceID) known = &old;
            if (known) {
                d.id = known->id;
                for (std::size_t j = 0; j < d.streams.size(); ++j)
                    d.streams[j].id = j < known->streams.size() ? known->streams[j].id : nextObject++;
            } else {
                d.id = nextObject++;
                for (auto& s : d.streams) s.id = nextObject++;
                appeared.push_back(DeviceInfo{});
            }
        }
        for (const auto& old : link->devices) {
            bool kept = false;
            for (const auto& d : incoming) kept = kept || d.deviceID == old.deviceID;
            if (!kept) {
                gone.push_back(info(old));
                objects.erase(old.id);
                for (const auto& s : old.streams) {
                    objects.erase(s.id);
                    feeds.erase(s.id);
                }
            }
        }
        link->devices = incoming;
        appeared.clear();
        for (uint32_t i = 0; i < incoming.size(); ++i) {
            const auto& d = incoming[i];
            if (!objects.count(d.id)) appeared.push_back(info(d));
            objects[d.id] = Object{Object::deviceKind, link, i};
            for (uint32_t j = 0; j < d.streams.size(); ++j) objects[d.streams[j].id] = Object{Object::streamKind, link, i, j};
        }
    }
    for (const auto& d : gone) notify(DeviceEvent::gone, d);
    for (const auto& d : appeared) notify(DeviceEvent::appeared, d);
}

void Hardware::Impl::handle(const std::shared_ptr<Link>& link, const std::vector<uint8_t>& bytes, UniqueFd fd) {
    wire::Reader r(bytes);
    const auto type = static_cast<wire::Type>(r.u32());
    if (fd && type != wire::Type::sourceFrame) {
        log::error("camera client: refused a message with an unexpected descriptor");
        return;
    }
    auto objectFor = [&](uint32_t device, uint32_t stream) -> ObjectID {
        std::lock_guard lock(mutex);
        if (device >= link->devices.size() || stream >= link->devices[device].streams.size()) return 0;
        return link->devices[device].streams[stream].id;
    };
    switch (type) {
        case wire::Type::topology:
            return topology(link, r);
        case wire::Type::reply: {
            const uint32_t id = r.u32();
            const auto status = static_cast<Status>(r.i32());
            Properties properties = r.properties();
            if (!r.complete()) return log::error("camera client: refused a malformed reply");
            {
                std::lock_guard lock(mutex);
                if (!waiting.count(id)) return;
                replies[id] = {status, std::move(properties)};
            }
            replied.notify_all();
            return;
        }
        case wire::Type::sourceFrame: {
            const uint32_t device = r.u32();
            const uint32_t stream = r.u32();
            std::string why;
            auto frame = link->receiver->receive(r, std::move(fd), &why);
            if (!frame) return log::error("camera client: refused a frame: " + why);
            const ObjectID id = objectFor(device, stream);
            Hardware::QueueAlteredProc altered;
            void* refCon = nullptr;
            media::SampleBufferRef dropped;
            {
                std::lock_guard lock(mutex);
                const auto it = feeds.find(id);
                if (it == feeds.end()) return;
                // A slow reader loses its oldest frame, never the newest.
                if (it->second.queue->count() >= it->second.queue->capacity()) dropped = it->second.queue->dequeue();
                it->second.queue->enqueue(frame->sample);
                altered = it->second.altered;
                refCon = it->second.refCon;
            }
            if (altered) altered(id, refCon);
            return;
        }
        case wire::Type::consumeRequest: {
            const uint32_t device = r.u32();
            const uint32_t stream = r.u32();
            const uint32_t token = r.u32();
            if (!r.complete()) return log::error("camera client: refused a malformed sink request");
            const ObjectID id = objectFor(device, stream);
            {
                std::lock_guard lock(mutex);
                auto it = feeds.find(id);
                if (it == feeds.end()) {
                    // Nobody feeds this sink yet; the request waits for a queue.
                    it = feeds.emplace(id, Feed{}).first;
                }
                it->second.tokens.push_back(token);
            }
            return pump(id);
        }
        case wire::Type::scheduledOutput: {
            const uint32_t device = r.u32();
            const uint32_t stream = r.u32();
            ScheduledOutput output{r.u64(), r.u64()};
            if (!r.complete()) return log::error("camera client: refused a malformed scheduled output");
            std::function<void(ObjectID, const ScheduledOutput&)> handler;
            {
                std::lock_guard lock(mutex);
                handler = scheduled;
            }
            if (handler) handler(objectFor(device, stream), output);
            return;
        }
        case wire::Type::release: {
            const uint64_t sequence = r.u64();
            if (r.complete()) link->sender.released(sequence);
            return;
        }
        case wire::Type::forget: {
            const uint32_t slot = r.u32();
            if (r.complete()) link->receiver->forget(slot);
            return;
        }
        default:
            log::error("camera client: refused unknown message type " + std::to_string(static_cast<uint32_t>(type)));
    }
}

void Hardware::Impl::pump(ObjectID stream) {
    std::lock_guard lock(mutex);
    const auto object = objects.find(stream);
    const auto feed = feeds.find(stream);
    if (object == objects.end() || feed == feeds.end() || !feed->second.queue) return;
    Link& link = *object->second.link;
    Feed& f = feed->second;
    while (!f.tokens.empty()) {
        auto sample = f.queue->dequeue();
        if (!sample) return;
        const uint32_t token = f.tokens.front();
        wire::Writer w(wire::Type::sinkFrame);
        w.u32(token);
        std::string why;
        if (link.sender.send(*link.connection, std::move(w), sample, nanos(sample->presentationTimeStamp()), 0,
                             nullptr, &why)) {
            f.tokens.pop_front();
        } else {
            log::error("camera client: sink frame dropped: " + why);
        }
    }
}

std::optional<std::pair<Status, Properties>> Hardware::Impl::request(const std::shared_ptr<Link>& link, uint32_t id,
                                                                     const wire::Writer& message) {
    if (std::this_thread::get_id() == thread.get_id()) {
        log::error("camera client: a provider request from the layer's own thread was refused");
        return std::pair{Status::illegalOperation, Properties{}};
    }
    std::unique_lock lock(mutex);
    waiting[id] = link.get();
    if (!link->connection->send(message.bytes())) {
        waiting.erase(id);
        return std::pair{Status::deviceUnavailable, Properties{}};
    }
    const bool answered = replied.wait_for(lock, kReplyTimeout, [&] { return replies.count(id) > 0; });
    waiting.erase(id);
    if (!answered) return std::pair{Status::timedOut, Properties{}};
    auto result = std::move(replies[id]);
    replies.erase(id);
    return result;
}

std::vector<DeviceInfo> Hardware::devices() const {
    std::lock_guard lock(impl_->mutex);
    std::vector<DeviceInfo> out;
    for (const auto& [path, link] : impl_->links)
        for (const auto& d : link->devices) out.push_back(impl_->info(d));
    return out;
}

Status Hardware::getPropertyData(ObjectID object, const PropertyAddress& address, std::vector<ObjectID>& ids) {
    ids.clear();
    std::lock_guard lock(impl_->mutex);
    if (object == kSystemObject) {
        if (address.selector != selector::devices) return Status::unknownProperty;
        std::map<ObjectID, ObjectID> ordered;
        for (const auto& [path, link] : impl_->links)
            for (const auto& d : link->devices) ordered[d.id] = d.id;
        for (const auto& [id, same] : ordered) ids.push_back(id);
        return Status::ok;
    }
    const auto it = impl_->objects.find(object);
    if (it == impl_->objects.end()) return Status::badObject;
    if (it->second.kind != Object::deviceKind || address.selector != selector::streams) return Status::unknownProperty;
    for (const auto& s : impl_->deviceOf(it->second)->streams) ids.push_back(s.id);
    return Status::ok;
}

namespace {
uint32_t sizeOf(const PropertyValue& v) {
    if (const auto* s = std::get_if<std::string>(&v)) return static_cast<uint32_t>(s->size());
    return std::holds_alternative<media::Time>(v) ? sizeof(media::Time) : 8;
}
}  // namespace

Status Hardware::getPropertyData(ObjectID object, const PropertyAddress& address, PropertyValue& value) {
    std::shared_ptr<Link> link;
    Object target{};
    {
        std::lock_guard lock(impl_->mutex);
        const auto it = impl_->objects.find(object);
        if (it == impl_->objects.end()) return Status::badObject;
        target = it->second;
        if (target.kind == Object::deviceKind && address.selector == selector::deviceUID) {
            value = impl_->deviceOf(target)->legacyID;
            return Status::ok;
        }
        if (address.selector == selector::name) {
            if (target.kind == Object::deviceKind) {
                value = impl_->deviceOf(target)->name;
                return Status::ok;
            }
            if (target.kind == Object::streamKind) {
                value = impl_->streamOf(target)->name;
                return Status::ok;
            }
        }
    }
    const auto name = customPropertyName(address);
    if (!name) return Status::unknownProperty;
    const auto answer = copyProperties(object, {*name});
    if (!answer) return Status::deviceUnavailable;
    const auto* found = answer->find(*name);
    if (!found) return Status::unknownProperty;
    value = *found;
    return Status::ok;
}

Status Hardware::getPropertyDataSize(ObjectID object, const PropertyAddress& address, uint32_t& size) {
    size = 0;
    if (object == kSystemObject || address.selector == selector::streams) {
        std::vector<ObjectID> ids;
        const Status status = getPropertyData(object, address, ids);
        size = static_cast<uint32_t>(ids.size() * sizeof(ObjectID));
        return status;
    }
    PropertyValue value;
    const Status status = getPropertyData(object, address, value);
    if (status == Status::ok) size = sizeOf(value);
    return status;
}

bool Hardware::hasProperty(ObjectID object, const PropertyAddress& address) {
    uint32_t size = 0;
    return getPropertyDataSize(object, address, size) == Status::ok;
}

Status Hardware::setPropertyData(ObjectID object, const PropertyAddress& address, const PropertyValue& value) {
    const auto name = customPropertyName(address);
    if (!name || address.selector == selector::deviceUID || address.selector == selector::name ||
        address.selector == selector::streams || address.selector == selector::devices)
        return Status::illegalOperation;
    Properties properties;
    properties.set(*name, value);
    return setProperties(object, properties);
}

namespace {
wire::Writer objectRequest(wire::Type type, uint32_t id, const Object& o) {
    wire::Writer w(type);
    const auto level = o.kind == Object::providerKind ? wire::Level::provider
                       : o.kind == Object::deviceKind ? wire::Level::device
                                                  : wire::Level::stream;
    w.u32(id).u8(static_cast<uint8_t>(level)).u32(o.device).u32(o.stream);
    return w;
}

// Sends a property request for `object` (its leading fields written here,
// the rest by `fill`) and waits for the answer.
template <typename Fill>
std::optional<std::pair<Status, Properties>> propertyRequest(Hardware::Impl& impl, wire::Type type, ObjectID object,
                                                             Fill fill) {
    Object target{};
    uint32_t id;
    {
        std::lock_guard lock(impl.mutex);
        const auto it = impl.objects.find(object);
        if (it == impl.objects.end()) return std::pair{Status::badObject, Properties{}};
        target = it->second;
        id = impl.nextRequest++;
    }
    auto w = objectRequest(type, id, target);
    fill(w);
    return impl.request(target.link, id, w);
}
}  // namespace

std::optional<Properties> Hardware::copyProperties(ObjectID object, const PropertySet& names) {
    const auto result =
        propertyRequest(*impl_, wire::Type::getProperties, object, [&](wire::Writer& w) { w.names(names); });
    if (!result || result->first != Status::ok) return std::nullopt;
    return result->second;
}

Status Hardware::setProperties(ObjectID object, const Properties& properties) {
    const auto result = propertyRequest(*impl_, wire::Type::setProperties, object,
                                        [&](wire::Writer& w) { w.properties(properties); });
    return result ? result->first : Status::failed;
}

Status Hardware::streamCopyBufferQueue(ObjectID stream, QueueAlteredProc altered, void* refCon,
                                       SimpleQueueRef& queue) {
    queue = nullptr;
    {
        std::lock_guard lock(impl_->mutex);
        const auto it = impl_->objects.find(stream);
        if (it == impl_->objects.end() || it->second.kind != Object::streamKind) return Status::badObject;
        const StreamEntry* entry = impl_->streamOf(it->second);
        const bool sink = entry->direction == StreamDirection::sink;
        const std::size_t capacity = sink ? static_cast<std::size_t>(std::max<int64_t>(entry->queueSize, 1))
                                          : kSourceQueueCapacity;
        queue = SimpleQueue::create(capacity);
        Feed& feed = impl_->feeds[stream];
        feed.queue = queue;
        feed.altered = std::move(altered);
        feed.refCon = refCon;
        if (sink) {
            Impl* impl = impl_.get();
            queue->setEnqueueHandler([impl, stream] { impl->pump(stream); });
        }
    }
    impl_->pump(stream);
    return Status::ok;
}

namespace {
Status streamRequest(Hardware::Impl& impl, wire::Type type, ObjectID device, ObjectID stream) {
    Object target{};
    uint32_t id;
    {
        std::lock_guard lock(impl.mutex);
        const auto d = impl.objects.find(device);
        const auto s = impl.objects.find(stream);
        if (d == impl.objects.end() || s == impl.objects.end() || d->second.kind != Object::deviceKind ||
            s->second.kind != Object::streamKind || s->second.link != d->second.link || s->second.device != d->second.device)
            return Status::badObject;
        target = s->second;
        id = impl.nextRequest++;
    }
    wire::Writer w(type);
    w.u32(id).u32(target.device).u32(target.stream);
    const auto result = impl.request(target.link, id, w);
    return result ? result->first : Status::failed;
}
}  // namespace

Status Hardware::deviceStartStream(ObjectID device, ObjectID stream) {
    return streamRequest(*impl_, wire::Type::startStream, device, stream);
}

Status Hardware::deviceStopStream(ObjectID device, ObjectID stream) {
    return streamRequest(*impl_, wire::Type::stopStream, device, stream);
}

uint64_t Hardware::addListener(Listener listener) {
    std::lock_guard lock(impl_->mutex);
    const uint64_t token = impl_->nextListener++;
    impl_->listeners[token] = std::move(listener);
    return token;
}

void Hardware::removeListener(uint64_t token) {
    std::lock_guard lock(impl_->mutex);
    impl_->listeners.erase(token);
}

void Hardware::setScheduledOutputHandler(std::function<void(ObjectID, const ScheduledOutput&)> handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->scheduled = std::move(handler);
}

std::optional<DeviceInfo> Hardware::waitForDevice(const std::string& name, std::chrono::milliseconds timeout) {
    const auto deadline = std::chrono::steady_clock::now() + timeout;
    for (;;) {
        for (const auto& d : devices())
            if (d.name == name) return d;
        if (std::chrono::steady_clock::now() >= deadline) return std::nullopt;
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
}

}  // namespace velorin::cmio
