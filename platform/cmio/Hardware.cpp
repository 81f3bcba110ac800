// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/cmio/Hardware.h"

#include <dirent.h>
#include <sys/epoll.h>
#include <sys/inotify.h>
#include <unistd.h>

#include <thread>

#include "platform/cmio/RuntimeDirectory.h"
#include "platform/cmio/client/ClientMessages.h"
#include "platform/log/Log.h"

namespace velorin::cmio {

namespace {
// Acts as the client of camera providers: it finds their sockets in the runtime folder, connects,
// and presents their devices and streams as numbered objects. One queue runs the scans, the
// retries and the reading of each link; handle() passes each message to the handler for its type.
// Calls from other threads look objects up under the shared mutex, and what is not held locally is
// asked of the provider through request(), which blocks until the reply, the loss of the link or a
// timeout. Sink frames leave through pump(), which spends one token for each frame sent.
constexpr auto kReplyTimeout = std::chrono::seconds(2);
constexpr std::size_t kSourceQueueCapacity = 3;  // below the provider's per-reader bound
constexpr auto kRetryPeriod = std::chrono::milliseconds(20);
constexpr auto kRetryWindow = std::chrono::seconds(2);  // after the socket showed up

// The prefix and the suffix take five characters each, so a length above 10 demands at least one
// character between them: "cmio-a.sock" passes, "cmio-.sock" does not.
bool isProviderSocket(const std::string& name) {
    return name.size() > 10 && name.rfind("cmio-", 0) == 0 && name.substr(name.size() - 5) == ".sock";
}

// Invalid and negative times become 0, since a negative value would wrap to a huge number in the
// unsigned result.
uint64_t nanos(const media::Time& t) {
    if (!t.isValid() || t.value < 0) return 0;
    return static_cast<uint64_t>(t.convertScale(media::host::timescale).value);
}


}  // namespace

// The instance is released from its unique_ptr and never deleted, so the destructor does not run
// at process exit and other threads can still use it then.
Hardware& Hardware::shared() {
    static Hardware* instance = create().release();
    return *instance;
}

std::unique_ptr<Hardware> Hardware::create() { return std::unique_ptr<Hardware>(new Hardware()); }

Hardware::Hardware() : impl_(std::make_unique<Impl>()) {
    const auto folder = runtimeDirectory();
    if (folder) {
        impl_->folder = *folder;
        impl_->inotifyFd = UniqueFd(inotify_init1(IN_CLOEXEC | IN_NONBLOCK));
        // The folder watch is set before the first scan, so a socket that appears in between still
        // raises an event. IN_MOVED_TO covers sockets renamed into the folder.
        if (impl_->inotifyFd) inotify_add_watch(impl_->inotifyFd.get(), folder->c_str(), IN_CREATE | IN_MOVED_TO);
    }
    impl_->retryUntil = std::chrono::steady_clock::now() + kRetryWindow;
    // On the queue, like every later scan: the links' watches are the queue's.
    impl_->queue->sync([impl = impl_.get()] { impl->scanUntilTaken(); });
    if (impl_->inotifyFd)
        impl_->folderWatch = ipc::FdWatcher::shared().watch(impl_->inotifyFd.get(), EPOLLIN, impl_->queue,
                                                            [impl = impl_.get()](uint32_t) { impl->folderChanged(); });
}

// Teardown goes from the sources of new work to the data: first the timer and the folder watch,
// then the links' watches, then the tables, and last the connections. The callbacks hold raw
// pointers to the Impl, so they must be ended before it is destroyed.
Hardware::~Hardware() {
    std::vector<std::shared_ptr<client::Link>> links;
    dispatch::TimerRef retry;
    {
        // Setting the flag and taking the timer under one lock means scanUntilTaken() cannot start
        // another timer afterwards, and connect() registers no further link.
        std::lock_guard lock(impl_->mutex);
        impl_->stopping = true;
        retry = std::move(impl_->retry);
    }
    if (retry) retry->cancel();
    impl_->folderWatch.end();
    // On the queue, where no callback of a link can be running meanwhile;
    // what the queue still has of ours runs before.
    impl_->queue->sync([&] {
        {
            std::lock_guard lock(impl_->mutex);
            for (auto& [path, link] : impl_->links) links.push_back(link);
        }
        // Ends the watches on a copy of the list, with the mutex free. This also breaks the cycle
        // in which link and watch hold each other.
        for (auto& link : links) link->watch.end();
    });
    {
        std::lock_guard lock(impl_->mutex);
        // A caller may keep its queue longer than this object; without its handler, a later
        // enqueue no longer reaches pump() on a destroyed Impl.
        for (auto& [id, feed] : impl_->feeds)
            if (feed.queue) feed.queue->setEnqueueHandler(nullptr);
        impl_->links.clear();
        impl_->objects.clear();
        impl_->feeds.clear();
    }
    for (auto& link : links) link->connection->shutdown();
}

// True means that there is nothing to try again, which includes a missing or unreadable folder.
// False means that at least one socket refused the connection.
bool Hardware::Impl::scan() {
    if (folder.empty()) return true;
    DIR* dir = opendir(folder.c_str());
    if (!dir) return true;
    std::vector<std::string> names;
    while (dirent* entry = readdir(dir))
        if (isProviderSocket(entry->d_name)) names.emplace_back(entry->d_name);
    closedir(dir);
    bool all = true;
    // connect() stands on the left of && so that it runs for each name; the other way round, the
    // first failure would skip the remaining sockets.
    for (const auto& name : names) all = connect(folder + "/" + name) && all;
    return all;
}

// False is returned only when the connection itself fails, which is the case worth retrying.
// Sockets already linked, owned by another user or found during shutdown give true, so they do not
// keep the retry timer going.
bool Hardware::Impl::connect(const std::string& path) {
    {
        std::lock_guard lock(mutex);
        if (links.count(path)) return true;
    }
    UniqueFd fd = connectTo(path);
    if (!fd) return false;
    auto link = std::make_shared<client::Link>();
    link->path = path;
    link->connection = std::make_shared<Connection>(std::move(fd));
    const auto peer = link->connection->peer();
    // Only a provider running under the same effective user is accepted; a peer that cannot be
    // determined is refused as well.
    if (!peer || peer->uid != geteuid()) {
        log::error("camera provider at " + path + " belongs to another user; ignored");
        return true;
    }
    std::weak_ptr<Connection> weak = link->connection;
    // Runs when the last reference to a received buffer goes, on whatever thread that happens, and
    // does nothing once the connection is gone.
    link->receiver = std::make_unique<FrameReceiver>([weak](uint64_t sequence) {
        if (auto c = weak.lock()) c->send(wire::Writer(wire::Type::release).u64(sequence).bytes());
    });
    // Sent before the link enters the tables, so no request from another thread can get ahead of
    // the hello.
    link->connection->send(wire::Writer(wire::Type::hello).u32(wire::kVersion).bytes());
    std::lock_guard lock(mutex);
    if (stopping) return true;
    // The provider is an object too, so property calls can address it like a device or a stream.
    // Its id, the object entry and the link are registered under one lock.
    link->providerID = nextObject++;
    objects[link->providerID] = client::Object{client::Object::providerKind, link};
    links[path] = link;
    // The link holds its watch and the watch the link, until close() or the
    // destructor ends it.
    link->watch = ipc::FdWatcher::shared().watch(link->connection->fd(), EPOLLIN, queue,
                                                 [this, link](uint32_t) { receive(link); });
    return true;
}

void Hardware::Impl::scanUntilTaken() {
    if (scan() || std::chrono::steady_clock::now() >= retryUntil) return;
    // A provider binds its socket (which shows in the folder) before it
    // listens: one that refused is tried again for a short while.
    std::lock_guard lock(mutex);
    // A pending timer is enough: it scans the whole folder, so a second one would only repeat the
    // work.
    if (stopping || retry) return;
    retry = dispatch::Timer::create(queue, std::chrono::steady_clock::duration::zero(), [this] {
        {
            std::lock_guard lock(mutex);
            // Cleared before the new scan, because scanUntilTaken() starts no timer while retry is
            // set and the retries would end after the first.
            retry.reset();
        }
        scanUntilTaken();
    }, kRetryPeriod);
    retry->start();
}

// The events only say that something changed. Their contents are thrown away, as the scan lists
// the whole folder anyway; the descriptor is non-blocking, so the loop ends when nothing is left
// to read.
void Hardware::Impl::folderChanged() {
    alignas(inotify_event) char buffer[4096];
    while (read(inotifyFd.get(), buffer, sizeof buffer) > 0) {
    }
    // Each change opens a new window, so a provider that starts late gets the full retry time as
    // well.
    retryUntil = std::chrono::steady_clock::now() + kRetryWindow;
    scanUntilTaken();
}

void Hardware::Impl::receive(const LinkRef& link) {
    std::vector<uint8_t> bytes;
    // At most this many at once; the watch calls again for the rest.
    for (int budget = 0; budget < 64; ++budget) {
        UniqueFd fd;
        const auto result = link->connection->receive(bytes, fd);
        if (result == Connection::Received::wouldBlock) return;
        if (result == Connection::Received::closed) return close(link);
        if (result == Connection::Received::refused) {
            log::error("camera client: refused an oversized or malformed message");
            // A refused message is skipped and the link stays open; only a closed connection ends
            // it.
            continue;
        }
        handle(link, bytes, std::move(fd));
    }
}

// Takes no lock itself: devices() and close() call it with the mutex held, as the device entries
// are shared.
DeviceInfo Hardware::Impl::info(const client::DeviceEntry& d) const {
    DeviceInfo out{d.id, d.name, d.legacyID, d.deviceID, {}};
    for (const auto& s : d.streams) out.streams.push_back(s.id);
    return out;
}

void Hardware::Impl::notify(DeviceEvent event, const DeviceInfo& device) {
    // The listeners are called on a copy with the mutex free, so they may call back into this
    // class without deadlock. One removed during the loop can still receive this event.
    std::vector<Listener> copy;
    {
        std::lock_guard lock(mutex);
        for (auto& [token, listener] : listeners) copy.push_back(listener);
    }
    for (auto& listener : copy) listener(event, device);
}

// Removes all that belongs to the link, first from the tables and only then by telling the
// listeners, so a listener that asks for the device list no longer finds the lost devices.
void Hardware::Impl::close(const LinkRef& link) {
    std::vector<DeviceInfo> gone;
    link->watch.end();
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
        // The descriptions are copied while the lock is held, for use in the notifications after
        // it is released.
        for (const auto& d : link->devices) gone.push_back(info(d));
        // Gives each request still waiting on this link an answer of its own, so that its caller
        // returns at once and not only after kReplyTimeout.
        for (auto& [id, owner] : waiting)
            if (owner == link.get()) replies[id] = {Status::deviceUnavailable, Properties{}};
    }
    replied.notify_all();
    link->connection->shutdown();
    for (const auto& d : gone) notify(DeviceEvent::gone, d);
}

// Translates the provider's device and stream indexes into a local object id. An index past the
// end gives 0, so indexes from a message need no check beforehand.
ObjectID Hardware::Impl::streamObject(const client::Link& link, uint32_t device, uint32_t stream) const {
    std::lock_guard lock(mutex);
    if (device >= link.devices.size() || stream >= link.devices[device].streams.size()) return 0;
    return link.devices[device].streams[stream].id;
}

void Hardware::Impl::handle(const LinkRef& link, const std::vector<uint8_t>& bytes, UniqueFd fd) {
    wire::Reader r(bytes);
    const auto type = static_cast<wire::Type>(r.u32());
    // Only source frames may carry a descriptor; one attached to another type is refused before a
    // handler is looked up.
    if (fd && type != wire::Type::sourceFrame)
        return log::error("camera client: refused a message with an unexpected descriptor");
    const auto handler = client::handlerFor(type);
    if (!handler)
        return log::error("camera client: refused unknown message type " + std::to_string(static_cast<uint32_t>(type)));
    handler(*this, link, r, std::move(fd));
}

// Sends queued sink samples as long as there are both tokens and samples. With tokens 7 and 8 and
// one sample queued, the sample goes out under 7 and 8 waits for the next. A stream without a feed
// or a queue is left alone.
void Hardware::Impl::pump(ObjectID stream) {
    std::lock_guard lock(mutex);
    const auto object = objects.find(stream);
    const auto feed = feeds.find(stream);
    if (object == objects.end() || feed == feeds.end() || !feed->second.queue) return;
    client::Link& link = *object->second.link;
    client::Feed& f = feed->second;
    while (!f.tokens.empty()) {
        auto sample = f.queue->dequeue();
        if (!sample) return;
        const uint32_t token = f.tokens.front();
        wire::Writer w(wire::Type::sinkFrame);
        w.u32(token);
        std::string why;
        if (link.sender.send(*link.connection, std::move(w), sample, nanos(sample->presentationTimeStamp()), 0,
                             nullptr, &why)) {
            // The token is spent only on success. After a failure the sample is lost, but the next
            // one is tried with the same token.
            f.tokens.pop_front();
        } else {
            log::error("camera client: sink frame dropped: " + why);
        }
    }
}

std::optional<std::pair<Status, Properties>> Hardware::Impl::request(const LinkRef& link, uint32_t id,
                                                                     const wire::Writer& message) {
    // Messages are read on this queue, so waiting here would hold up the very answer that is
    // awaited until the timeout.
    if (queue->isCurrent()) {
        log::error("camera client: a provider request from the layer's own thread was refused");
        return std::pair{Status::illegalOperation, Properties{}};
    }
    std::unique_lock lock(mutex);
    // Registered before the send and under the same lock, so that close() finds the request if the
    // link breaks while it waits. The pointer serves only for comparison there.
    waiting[id] = link.get();
    if (!link->connection->send(message.bytes())) {
        waiting.erase(id);
        return std::pair{Status::deviceUnavailable, Properties{}};
    }
    // The condition looks for this id, because replied is shared by all waiting requests and a
    // wake-up may be meant for another. The mutex is free during the wait, which lets the answer
    // be stored.
    const bool answered = replied.wait_for(lock, kReplyTimeout, [&] { return replies.count(id) > 0; });
    // Done for a timeout as well, so a later close() does not leave a reply that nobody collects.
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
    // Cleared first, so the list is empty after each failure.
    ids.clear();
    std::lock_guard lock(impl_->mutex);
    if (object == kSystemObject) {
        if (address.selector != selector::devices) return Status::unknownProperty;
        // Sorts the ids across links: if one link has device 5 and the next has device 2, the
        // result is 2, 5.
        std::map<ObjectID, ObjectID> ordered;
        for (const auto& [path, link] : impl_->links)
            for (const auto& d : link->devices) ordered[d.id] = d.id;
        for (const auto& [id, same] : ordered) ids.push_back(id);
        return Status::ok;
    }
    const auto it = impl_->objects.find(object);
    if (it == impl_->objects.end()) return Status::badObject;
    // Of the objects behind a link, only devices offer a list here, and only the list of their
    // streams.
    if (it->second.kind != client::Object::deviceKind || address.selector != selector::streams)
        return Status::unknownProperty;
    for (const auto& s : impl_->deviceOf(it->second)->streams) ids.push_back(s.id);
    return Status::ok;
}

namespace {
// A string counts its bytes without a terminator, so "abc" gives 3. A value that is neither a
// string nor a time counts as 8 bytes.
uint32_t sizeOf(const PropertyValue& v) {
    if (const auto* s = std::get_if<std::string>(&v)) return static_cast<uint32_t>(s->size());
    return std::holds_alternative<media::Time>(v) ? sizeof(media::Time) : 8;
}
}  // namespace

// A device's unique id and the names of devices and streams come from the local entries, without a
// round trip. Anything else, a provider's name included, is treated as a custom property and asked
// of the provider, which can block.
Status Hardware::getPropertyData(ObjectID object, const PropertyAddress& address, PropertyValue& value) {
    std::shared_ptr<client::Link> link;
    client::Object target{};
    {
        std::lock_guard lock(impl_->mutex);
        const auto it = impl_->objects.find(object);
        if (it == impl_->objects.end()) return Status::badObject;
        // Copied under the lock; the lock must end before copyProperties() below, which takes the
        // same mutex.
        target = it->second;
        if (target.kind == client::Object::deviceKind && address.selector == selector::deviceUID) {
            value = impl_->deviceOf(target)->legacyID;
            return Status::ok;
        }
        if (address.selector == selector::name) {
            if (target.kind == client::Object::deviceKind) {
                value = impl_->deviceOf(target)->name;
                return Status::ok;
            }
            if (target.kind == client::Object::streamKind) {
                value = impl_->streamOf(target)->name;
                return Status::ok;
            }
        }
    }
    const auto name = customPropertyName(address);
    if (!name) return Status::unknownProperty;
    const auto answer = copyProperties(object, {*name});
    // copyProperties() does not pass on the reason for a failure, so a timeout also appears here
    // as deviceUnavailable.
    if (!answer) return Status::deviceUnavailable;
    const auto* found = answer->find(*name);
    if (!found) return Status::unknownProperty;
    value = *found;
    return Status::ok;
}

// For a list the size is the count times the size of an id. For a single value the value itself is
// fetched and measured, so a custom property costs a request to the provider.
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

// A property counts as present only if it can be read now; a provider that does not answer in time
// makes this false.
bool Hardware::hasProperty(ObjectID object, const PropertyAddress& address) {
    uint32_t size = 0;
    return getPropertyDataSize(object, address, size) == Status::ok;
}

Status Hardware::setPropertyData(ObjectID object, const PropertyAddress& address, const PropertyValue& value) {
    const auto name = customPropertyName(address);
    // The built-in selectors are refused here even if they would yield a custom name, so only
    // custom properties reach the provider.
    if (!name || address.selector == selector::deviceUID || address.selector == selector::name ||
        address.selector == selector::streams || address.selector == selector::devices)
        return Status::illegalOperation;
    Properties properties;
    properties.set(*name, value);
    return setProperties(object, properties);
}

namespace {
// Writes the leading fields of a property request: request id, level, device index, stream index.
// Both indexes are written at each level, so the layout stays the same.
wire::Writer objectRequest(wire::Type type, uint32_t id, const client::Object& o) {
    wire::Writer w(type);
    const auto level = o.kind == client::Object::providerKind ? wire::Level::provider
                       : o.kind == client::Object::deviceKind ? wire::Level::device
                                                  : wire::Level::stream;
    w.u32(id).u8(static_cast<uint8_t>(level)).u32(o.device).u32(o.stream);
    return w;
}

// Sends a property request for `object` (its leading fields written here,
// the rest by `fill`) and waits for the answer.
template <typename Fill>
std::optional<std::pair<Status, Properties>> propertyRequest(Hardware::Impl& impl, wire::Type type, ObjectID object,
                                                             Fill fill) {
    client::Object target{};
    uint32_t id;
    {
        std::lock_guard lock(impl.mutex);
        const auto it = impl.objects.find(object);
        if (it == impl.objects.end()) return std::pair{Status::badObject, Properties{}};
        // The copy holds a reference to the link, which keeps it alive during the wait even if
        // close() removes it from the tables. The lock ends before request(), which takes it
        // again.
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
        if (it == impl_->objects.end() || it->second.kind != client::Object::streamKind) return Status::badObject;
        const client::StreamEntry* entry = impl_->streamOf(it->second);
        const bool sink = entry->direction == StreamDirection::sink;
        // The provider's queue size is raised to at least 1, so a reported 0 or -5 still gives a
        // queue that can hold one sample.
        const std::size_t capacity = sink ? static_cast<std::size_t>(std::max<int64_t>(entry->queueSize, 1))
                                          : kSourceQueueCapacity;
        queue = SimpleQueue::create(capacity);
        // An existing feed is reused and only its queue and callback are replaced, so tokens
        // already stored for the stream stay valid.
        client::Feed& feed = impl_->feeds[stream];
        feed.queue = queue;
        feed.altered = std::move(altered);
        feed.refCon = refCon;
        if (sink) {
            Impl* impl = impl_.get();
            // Each enqueue by the caller triggers a send attempt, on the thread that enqueues.
            queue->setEnqueueHandler([impl, stream] { impl->pump(stream); });
        }
    }
    impl_->pump(stream);
    return Status::ok;
}

namespace {
Status streamRequest(Hardware::Impl& impl, wire::Type type, ObjectID device, ObjectID stream) {
    client::Object target{};
    uint32_t id;
    {
        std::lock_guard lock(impl.mutex);
        const auto d = impl.objects.find(device);
        const auto s = impl.objects.find(stream);
        // The stream must belong to this very device. Comparing the index alone is not enough,
        // since indexes count per link and two providers can both have a device 0; the links must
        // match too.
        if (d == impl.objects.end() || s == impl.objects.end() || d->second.kind != client::Object::deviceKind ||
            s->second.kind != client::Object::streamKind || s->second.link != d->second.link ||
            s->second.device != d->second.device)
            return Status::badObject;
        // The stream's entry holds both indexes, so the device's own entry is needed only for the
        // check.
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

// Only later events are reported; devices already known must be read with devices(). The token
// returned is what removeListener() takes.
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

// There is one handler at a time; a new one replaces the last.
void Hardware::setScheduledOutputHandler(std::function<void(ObjectID, const ScheduledOutput&)> handler) {
    std::lock_guard lock(impl_->mutex);
    impl_->scheduled = std::move(handler);
}

// Polls every 5 ms and returns the first device with that name. The list is read before the
// deadline is checked, so a timeout of 0 still makes one attempt.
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
