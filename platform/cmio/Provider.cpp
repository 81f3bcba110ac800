// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/cmio/Provider.h"

#include <sys/epoll.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>

#include "platform/cmio/RuntimeDirectory.h"
#include "platform/cmio/Status.h"
#include "platform/cmio/provider/ProviderMessages.h"
#include "platform/log/Log.h"

namespace velorin::cmio {

namespace {
// Serves a provider's devices to client processes over a local socket. Each accepted connection
// becomes a link, whose messages are read on the io queue and passed to a handler chosen by type.
// Frames go out to the links that started the stream, while a sink request goes to one client, its
// completion waiting in that link under a token. The wire names a stream by device and stream
// index, so findStream and indexOf translate between indexes and objects. The provider's mutex
// guards the device list and the links; each link guards its own started and pending entries.
// Stopping ends the watches, then disconnects the links, then drains the queues.
bool validServiceName(const std::string& name) {
    if (name.empty() || name.size() > 64) return false;
    // The name becomes part of a file name, so a slash must not pass: it would lead the socket
    // path into another folder.
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_')) return false;
    return true;
}
}  // namespace

std::string Provider::socketFileName(const std::string& serviceName) { return "cmio-" + serviceName + ".sock"; }

// The provider has to be owned by a shared_ptr, because addDevice gives each device a
// weak_from_this, which would be empty otherwise.
ProviderRef Provider::create(std::weak_ptr<ProviderSource> source, dispatch::QueueRef clientQueue,
                             std::string serviceName) {
    return std::make_shared<Provider>(std::move(source), std::move(clientQueue), std::move(serviceName));
}

// A queue passed in must run one task at a time: localStarted_ is used on it without a lock.
Provider::Provider(std::weak_ptr<ProviderSource> source, dispatch::QueueRef clientQueue, std::string serviceName)
    : source_(std::move(source)),
      serviceName_(std::move(serviceName)),
      callbackQueue_(clientQueue ? std::move(clientQueue) : dispatch::Queue::createSerial("cmio callback")) {}

// Queued callback tasks hold a bare this, so the members must stay until both queues have run dry.
// The waits are needed even after stopService, which returns early when the service was not
// running, although local reader tasks may still be queued.
Provider::~Provider() {
    stopService();
    // Nothing queued for this provider outlives it.
    callbackQueue_->sync([] {});
    completionQueue_->sync([] {});
}

bool Provider::startService(const ProviderRef& provider) {
    if (!provider) return false;
    {
        std::lock_guard lock(provider->mutex_);
        // A provider that already serves is left as it is, and the second start returns false.
        // After stopService it can be started again.
        if (provider->serving_) return false;
    }
    if (!validServiceName(provider->serviceName_)) {
        log::error("invalid camera service name: " + provider->serviceName_);
        return false;
    }
    const auto folder = runtimeDirectory();
    if (!folder) return false;
    const std::string path = *folder + "/" + socketFileName(provider->serviceName_);
    bool running = false;
    UniqueFd fd = listenAt(path, &running);
    if (!fd) {
        if (running) log::error("a camera provider named " + provider->serviceName_ + " is already running");
        return false;
    }
    Provider* self = provider.get();
    // Running this on the io queue keeps accept from being called before the descriptor and its
    // watch are both stored.
    provider->ioQueue_->sync([&] {
        std::lock_guard lock(self->mutex_);
        self->socketPath_ = path;
        self->listenFd_ = std::move(fd);
        self->serving_ = true;
        // The callback captures a plain pointer. A ProviderRef here would be held by the
        // provider's own watch and keep the provider alive until an explicit stop; instead the
        // destructor ends the watch through stopService.
        self->listenWatch_ = ipc::FdWatcher::shared().watch(self->listenFd_.get(), EPOLLIN, self->ioQueue_,
                                                            [self](uint32_t) { self->accept(); });
    });
    return true;
}

void Provider::stopService() {
    std::vector<LinkRef> links;
    bool serving = false;
    // On the io queue, where no watch's callback can be running meanwhile.
    ioQueue_->sync([&] {
        {
            std::lock_guard lock(mutex_);
            serving = serving_;
            serving_ = false;
            // The links are moved to a local list under the lock and disconnected later without
            // it, since disconnect's work calls devices(), which takes the same mutex.
            for (auto& [id, link] : links_) links.push_back(link);
            links_.clear();
        }
        listenWatch_.end();
        for (const auto& link : links) link->watch.end();
    });
    // A provider that never started, or was stopped before, has no socket file or links to take
    // down.
    if (!serving) return;
    {
        std::lock_guard lock(mutex_);
        // The file goes before the descriptor closes. In the other order a new provider could take
        // over the path in between and lose its fresh socket file to this call.
        if (!socketPath_.empty()) unlink(socketPath_.c_str());
        socketPath_.clear();
        listenFd_.reset();
    }
    for (const auto& link : links) disconnect(link);
    // Let the queued disconnect work finish before the caller goes on.
    for (int round = 0; round < 2; ++round) {
        callbackQueue_->sync([] {});
        completionQueue_->sync([] {});
    }
}

std::string Provider::socketPath() const {
    std::lock_guard lock(mutex_);
    return socketPath_;
}

// A client is listed from the moment it is accepted, so the result can include one that the source
// has not yet agreed to.
std::vector<Client> Provider::clients() const {
    std::lock_guard lock(mutex_);
    std::vector<Client> out;
    for (const auto& [id, link] : links_) out.push_back(link->client);
    return out;
}

bool Provider::addDevice(const DeviceRef& device, std::string* error) {
    if (!device) {
        if (error) *error = "no device";
        return false;
    }
    std::vector<LinkRef> links;
    {
        std::lock_guard lock(mutex_);
        for (const auto& d : devices_) {
            // Two different objects with the same device id count as duplicates too.
            if (d == device || d->deviceID() == device->deviceID()) {
                if (error) *error = "the device is already added";
                return false;
            }
        }
        // A device whose former provider has been destroyed passes this test and can be added
        // here.
        if (!device->provider_.expired()) {
            if (error) *error = "the device belongs to another provider";
            return false;
        }
        device->provider_ = weak_from_this();
        // Appending keeps the indexes that connected clients already use pointing at the same
        // devices.
        devices_.push_back(device);
        for (auto& [id, link] : links_) links.push_back(link);
    }
    // Clients already connected get the whole topology again. It is sent from the callback queue
    // because building it asks the sources.
    for (const auto& link : links) callbackQueue_->async([this, link] { sendTopology(link); });
    return true;
}

std::vector<DeviceRef> Provider::devices() const {
    std::lock_guard lock(mutex_);
    return devices_;
}

// Indexes come from messages and may be out of range, which gives null. The device is copied out
// so that its streams are read without holding the provider's mutex.
StreamRef Provider::findStream(uint32_t device, uint32_t stream) const {
    DeviceRef d;
    {
        std::lock_guard lock(mutex_);
        if (device >= devices_.size()) return nullptr;
        d = devices_[device];
    }
    const auto streams = d->streams();
    return stream < streams.size() ? streams[stream] : nullptr;
}

// The reverse of findStream, comparing by identity: the second stream of the first device gives
// device 0, index 1. On false the outputs are left untouched.
bool Provider::indexOf(const Stream& stream, uint32_t& device, uint32_t& index) const {
    const auto d = stream.device();
    if (!d) return false;
    std::lock_guard lock(mutex_);
    for (uint32_t i = 0; i < devices_.size(); ++i) {
        if (devices_[i] != d) continue;
        const auto streams = d->streams();
        for (uint32_t j = 0; j < streams.size(); ++j) {
            if (streams[j].get() == &stream) {
                device = i;
                index = j;
                return true;
            }
        }
    }
    return false;
}

void Provider::receive(const LinkRef& link) {
    std::vector<uint8_t> bytes;
    // At most this many at once; the watch calls again for the rest.
    for (int budget = 0; budget < 64; ++budget) {
        UniqueFd fd;
        const auto result = link->connection->receive(bytes, fd);
        if (result == Connection::Received::wouldBlock) return;
        if (result == Connection::Received::closed) {
            link->watch.end();
            {
                std::lock_guard lock(mutex_);
                // Once erased, the link is no longer found by sendFrame or requestSinkBuffer.
                links_.erase(link->client.connectionID);
            }
            return disconnect(link);
        }
        if (result == Connection::Received::refused) {
            log::error("camera provider: refused an oversized or malformed message from pid " +
                       std::to_string(link->client.pid));
            continue;
        }
        handle(link, bytes, std::move(fd));
    }
}

void Provider::accept() {
    // One wake-up may stand for several waiting clients, so connections are taken until none is
    // left. A refused one must not end the loop.
    for (;;) {
        UniqueFd fd = acceptFrom(listenFd_.get());
        if (!fd) return;
        auto connection = std::make_shared<Connection>(std::move(fd));
        const auto peer = connection->peer();
        if (!peer || peer->uid != geteuid()) {
            log::error("camera provider: refused a client of another user (pid " +
                       std::to_string(peer ? peer->pid : 0) + ", uid " + std::to_string(peer ? peer->uid : -1) + ")");
            continue;
        }
        auto link = std::make_shared<Link>();
        link->connection = connection;
        // A strong reference would let a frame still in use keep the connection alive after its
        // link is gone. With a weak one, the release message is simply dropped then.
        std::weak_ptr<Connection> weakConnection = connection;
        link->receiver = std::make_unique<FrameReceiver>([weakConnection](uint64_t sequence) {
            if (auto c = weakConnection.lock()) c->send(wire::Writer(wire::Type::release).u64(sequence).bytes());
        });
        {
            std::lock_guard lock(mutex_);
            // Ids start at 1; 0 is what startLocalReader gives its in-process client, so the two
            // cannot be confused.
            link->client = Client{nextConnectionID_++, peer->pid, peer->uid};
            links_[link->client.connectionID] = link;
        }
        // The link holds its watch and the watch the link, until the client
        // goes or the service stops.
        link->watch = ipc::FdWatcher::shared().watch(link->connection->fd(), EPOLLIN, ioQueue_,
                                                     [this, link](uint32_t) { receive(link); });
        callbackQueue_->async([this, link] {
            auto source = source_.lock();
            std::string error;
            // A source that no longer exists refuses the client too, in which case the logged
            // error text is empty.
            if (!source || !source->connectClient(link->client, &error)) {
                log::error("camera provider: client refused: " + error);
                link->connection->shutdown();
                return;
            }
            sendTopology(link);
        });
    }
}

void Provider::disconnect(const LinkRef& link) {
    {
        std::lock_guard lock(link->mutex);
        // Both receive and stopService can arrive here for one link; the flag lets the work below
        // happen once. It also keeps requestSinkBuffer from adding entries that nobody would
        // complete.
        if (link->gone) return;
        link->gone = true;
    }
    link->connection->shutdown();
    callbackQueue_->async([this, link] {
        std::set<Stream*> started;
        {
            std::lock_guard lock(link->mutex);
            started.swap(link->started);
        }
        // The set holds bare pointers, which are only compared, never followed. The stream that is
        // stopped comes from the device list, which keeps it alive.
        for (const auto& device : devices()) {
            for (const auto& stream : device->streams()) {
                if (!started.count(stream.get())) continue;
                std::string error;
                if (auto source = stream->source(); source && !source->stopStream(&error))
                    log::error("camera provider: stopping a stream failed: " + error);
            }
        }
        // Only now fail the client's sink requests, so that a request chain
        // sees its stream stopped and does not ask again.
        completionQueue_->async([link] {
            std::map<uint32_t, Stream::ConsumeCompletion> pending;
            {
                std::lock_guard lock(link->mutex);
                // Taken out under the lock but called without it, because a completion may ask for
                // another buffer, and requestSinkBuffer can lock the same mutex.
                pending.swap(link->pending);
            }
            for (auto& [token, done] : pending) done(nullptr, 0, 0, false, std::string("the client disconnected"));
        });
        if (auto source = source_.lock()) source->disconnectClient(link->client);
    });
}

void Provider::sendTopology(const LinkRef& link) {
    const auto devs = devices();
    wire::Writer w(wire::Type::topology);
    // The count written must equal the number of entries that follow, so the loop below stops at
    // the same limit. The same holds for the streams of each device.
    w.u32(wire::kVersion).u32(static_cast<uint32_t>(std::min<std::size_t>(devs.size(), wire::kMaxCount)));
    for (std::size_t i = 0; i < devs.size() && i < wire::kMaxCount; ++i) {
        const auto& d = devs[i];
        const auto streams = d->streams();
        w.text(d->localizedName()).text(d->deviceID()).text(d->legacyDeviceID());
        w.u32(static_cast<uint32_t>(std::min<std::size_t>(streams.size(), wire::kMaxCount)));
        for (std::size_t j = 0; j < streams.size() && j < wire::kMaxCount; ++j) {
            const auto& s = streams[j];
            // These stay 0 when a stream has no source, no format or no integer queue size. Only
            // the first format is announced.
            int64_t queueSize = 0;
            int32_t width = 0, height = 0;
            uint32_t codec = 0;
            if (auto source = s->source()) {
                if (s->direction() == StreamDirection::sink &&
                    source->availableProperties().count(property::streamSinkBufferQueueSize)) {
                    const auto answer = source->streamProperties({property::streamSinkBufferQueueSize});
                    if (answer) queueSize = answer->integer(property::streamSinkBufferQueueSize).value_or(0);
                }
                const auto formats = source->formats();
                if (!formats.empty() && formats[0].formatDescription) {
                    width = formats[0].formatDescription->width();
                    height = formats[0].formatDescription->height();
                    codec = formats[0].formatDescription->codecType();
                }
            }
            w.text(s->localizedName()).text(s->streamID()).u8(static_cast<uint8_t>(s->direction()));
            w.i64(queueSize).i32(width).i32(height).u32(codec);
        }
    }
    link->send(w);
}

void Provider::handle(const LinkRef& link, const std::vector<uint8_t>& bytes, UniqueFd fd) {
    wire::Reader r(bytes);
    const auto type = static_cast<wire::Type>(r.u32());
    // Tested before the type is looked up, so an unknown type that carries a descriptor is refused
    // for the descriptor.
    if (fd && type != wire::Type::sinkFrame) return ProviderMessages::refuse(link, "unexpected descriptor");
    const auto handler = ProviderMessages::handlerFor(type);
    if (!handler)
        return ProviderMessages::refuse(link, "unknown message type " + std::to_string(static_cast<uint32_t>(type)));
    handler(*this, link, r, std::move(fd));
}

std::vector<Provider::LinkRef> Provider::linksThatStarted(Stream& stream) const {
    std::vector<LinkRef> links;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, link] : links_) links.push_back(link);
    }
    // Filtering happens after the provider's mutex is released, so links are not questioned while
    // it is held.
    std::erase_if(links, [&](const LinkRef& link) { return !link->hasStarted(&stream); });
    return links;
}

void Provider::sendFrame(Stream& stream, const media::SampleBufferRef& sample, uint32_t discontinuity,
                         uint64_t hostTime) {
    uint32_t device = 0, index = 0;
    if (!indexOf(stream, device, index)) return;
    // Each link has its own sender and message, so a failed send costs only that client this frame
    // and the loop goes on.
    for (const auto& link : linksThatStarted(stream)) {
        wire::Writer w(wire::Type::sourceFrame);
        w.u32(device).u32(index);
        std::string why;
        if (!link->sender.send(*link->connection, std::move(w), sample, hostTime, discontinuity, nullptr, &why))
            log::debug("camera provider: frame skipped for pid " + std::to_string(link->client.pid) + ": " + why);
    }
    // The local reader is served even when no client has started the stream.
    stream.deliverToLocalReader(sample);
}

void Provider::requestSinkBuffer(Stream& stream, const Client& client, Stream::ConsumeCompletion completion) {
    uint32_t device = 0, index = 0;
    LinkRef link;
    {
        std::lock_guard lock(mutex_);
        const auto it = links_.find(client.connectionID);
        if (it != links_.end()) link = it->second;
    }
    // Failures are queued, so the completion never runs inside the caller or under the link's
    // mutex. The text is captured as a bare pointer and read later, so pass string literals only.
    auto fail = [&](const char* why) {
        completionQueue_->async([completion, why] { completion(nullptr, 0, 0, false, std::string(why)); });
    };
    if (!link || !indexOf(stream, device, index)) return fail("the client is not connected");
    const uint32_t token = nextToken_++;
    {
        std::lock_guard lock(link->mutex);
        if (link->gone) return fail("the client is not connected");
        // Stored before sending, since the client's answer can arrive on the io queue before send
        // returns.
        link->pending[token] = completion;
    }
    if (!link->send(wire::Writer(wire::Type::consumeRequest).u32(device).u32(index).u32(token))) {
        std::lock_guard lock(link->mutex);
        // If disconnect has already taken the entry, erase returns 0 and the failure is reported
        // there, so the completion is not called twice.
        if (link->pending.erase(token)) fail("the client does not answer");
    }
}

void Provider::scheduledOutput(Stream& stream, const ScheduledOutput& output) {
    uint32_t device = 0, index = 0;
    if (!indexOf(stream, device, index)) return;
    // Unlike a sink request, this goes to every client that started the stream, whichever one
    // supplied the buffer.
    for (const auto& link : linksThatStarted(stream)) {
        link->send(wire::Writer(wire::Type::scheduledOutput)
                       .u32(device)
                       .u32(index)
                       .u64(output.sequenceNumber)
                       .u64(output.hostTimeInNanoseconds));
    }
}

void Provider::startLocalReader(const StreamRef& stream, Stream::LocalReader reader, std::function<void(bool)> done) {
    callbackQueue_->async([this, stream, reader = std::move(reader), done = std::move(done)]() mutable {
        bool ok = true;
        // A second start only replaces the reader, without asking the source again. Starts by
        // socket clients are not considered here, so the source may be started once for them and
        // once for the local reader.
        if (!localStarted_.count(stream.get())) {
            const auto source = stream->source();
            std::string error;
            ok = source && source->authorizedToStartStream(Client{0, getpid(), geteuid()}) && source->startStream(&error);
            if (ok) localStarted_.insert(stream.get());
        }
        // After a failed start no reader is installed, and done hears false on the callback queue.
        if (ok) {
            std::lock_guard lock(stream->mutex_);
            stream->localReader_ = std::move(reader);
        }
        if (done) done(ok);
    });
}

void Provider::stopLocalReader(const StreamRef& stream) {
    callbackQueue_->async([this, stream] {
        {
            std::lock_guard lock(stream->mutex_);
            // Cleared before the source stops, so frames sent while it is stopping no longer find
            // the reader.
            stream->localReader_ = nullptr;
        }
        // Without an earlier successful local start there is nothing to undo, and the source is
        // not called.
        if (!localStarted_.erase(stream.get())) return;
        std::string error;
        if (auto source = stream->source()) source->stopStream(&error);
    });
}

}  // namespace velorin::cmio
