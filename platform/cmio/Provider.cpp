// SPDX-License-Identifier: GPL-3.0-or-later
#include "platform/cmio/Provider.h"

#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cctype>
#include <cerrno>
#include <cstring>
#include <future>

#include "platform/cmio/FrameChannel.h"
#include "platform/cmio/RuntimeDirectory.h"
#include "platform/cmio/Status.h"
#include "platform/log/Log.h"

namespace velorin::cmio {

namespace {
// Frames a reader may hold before it misses new ones.
constexpr std::size_t kMaxFramesPerReader = 4;

bool validServiceName(const std::string& name) {
    if (name.empty() || name.size() > 64) return false;
    for (char c : name)
        if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '.' || c == '-' || c == '_')) return false;
    return true;
}
}  // namespace

struct Provider::Link {
    Client client;
    std::shared_ptr<Connection> connection;
    FrameSender sender{kMaxFramesPerReader};
    std::unique_ptr<FrameReceiver> receiver;
    std::mutex mutex;
    std::set<Stream*> started;
    std::map<uint32_t, Stream::ConsumeCompletion> pending;
    bool gone = false;

    bool send(const wire::Writer& message) { return connection->send(message.bytes()); }
    bool hasStarted(Stream* stream) {
        std::lock_guard lock(mutex);
        return started.count(stream) > 0;
    }
};

std::string Provider::socketFileName(const std::string& serviceName) { return "cmio-" + serviceName + ".sock"; }

ProviderRef Provider::create(std::weak_ptr<ProviderSource> source, dispatch::QueueRef clientQueue,
                             std::string serviceName) {
    return std::make_shared<Provider>(std::move(source), std::move(clientQueue), std::move(serviceName));
}

Provider::Provider(std::weak_ptr<ProviderSource> source, dispatch::QueueRef clientQueue, std::string serviceName)
    : source_(std::move(source)), serviceName_(std::move(serviceName)) {
    if (clientQueue) {
        callback_ = executorFor(clientQueue);
    } else {
        ownCallbackQueue_ = std::make_shared<SerialWorker>("cmio callback");
        callback_ = executorFor(ownCallbackQueue_);
    }
    completionQueue_ = std::make_shared<SerialWorker>("cmio sink done");
    completion_ = executorFor(completionQueue_);
}

Provider::~Provider() { stopService(); }

bool Provider::startService(const ProviderRef& provider) {
    if (!provider || provider->ioThread_.joinable()) return false;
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
    provider->wakeFd_ = UniqueFd(eventfd(0, EFD_CLOEXEC | EFD_NONBLOCK));
    if (!provider->wakeFd_) return false;
    {
        std::lock_guard lock(provider->mutex_);
        provider->socketPath_ = path;
        provider->listenFd_ = std::move(fd);
    }
    provider->stopping_ = false;
    Provider* self = provider.get();
    provider->ioThread_ = std::thread([self] { self->ioLoop(); });
    return true;
}

void Provider::stopService() {
    if (!ioThread_.joinable()) return;
    stopping_ = true;
    wake();
    ioThread_.join();
    std::vector<LinkRef> links;
    {
        std::lock_guard lock(mutex_);
        for (auto& [id, link] : links_) links.push_back(link);
        links_.clear();
        if (!socketPath_.empty()) unlink(socketPath_.c_str());
        socketPath_.clear();
        listenFd_.reset();
    }
    for (const auto& link : links) disconnect(link);
    // Let the queued disconnect work finish before the caller goes on.
    for (int round = 0; round < 2; ++round) {
        std::promise<void> callbackDone, completionDone;
        callback_([&] { callbackDone.set_value(); });
        callbackDone.get_future().wait();
        completion_([&] { completionDone.set_value(); });
        completionDone.get_future().wait();
    }
}

void Provider::wake() {
    if (wakeFd_) {
        const uint64_t one = 1;
        [[maybe_unused]] auto n = write(wakeFd_.get(), &one, sizeof one);
    }
}

std::string Provider::socketPath() const {
    std::lock_guard lock(mutex_);
    return socketPath_;
}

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
            if (d == device || d->deviceID() == device->deviceID()) {
                if (error) *error = "the device is already added";
                return false;
            }
        }
        if (!device->provider_.expired()) {
            if (error) *error = "the device belongs to another provider";
            return false;
        }
        device->provider_ = weak_from_this();
        devices_.push_back(device);
        for (auto& [id, link] : links_) links.push_back(link);
    }
    for (const auto& link : links) callback_([this, link] { sendTopology(link); });
    return true;
}

std::vector<DeviceRef> Provider::devices() const {
    std::lock_guard lock(mutex_);
    return devices_;
}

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

void Provider::ioLoop() {
    std::vector<uint8_t> bytes;
    for (;;) {
        std::vector<pollfd> fds;
        std::vector<LinkRef> polled;
        fds.push_back({wakeFd_.get(), POLLIN, 0});
        {
            std::lock_guard lock(mutex_);
            fds.push_back({listenFd_.get(), POLLIN, 0});
            for (auto& [id, link] : links_) {
                fds.push_back({link->connection->fd(), POLLIN, 0});
                polled.push_back(link);
            }
        }
        if (poll(fds.data(), fds.size(), -1) < 0 && errno != EINTR) {
            log::error(std::string("camera provider poll failed: ") + std::strerror(errno));
            return;
        }
        if (stopping_) return;
        if (fds[0].revents) {
            uint64_t count;
            [[maybe_unused]] auto n = read(wakeFd_.get(), &count, sizeof count);
        }
        if (fds[1].revents & POLLIN) accept();
        for (std::size_t i = 0; i < polled.size(); ++i) {
            if (!fds[i + 2].revents) continue;
            const LinkRef& link = polled[i];
            for (int budget = 0; budget < 64; ++budget) {
                UniqueFd fd;
                const auto result = link->connection->receive(bytes, fd);
                if (result == Connection::Received::wouldBlock) break;
                if (result == Connection::Received::closed) {
                    {
                        std::lock_guard lock(mutex_);
                        links_.erase(link->client.connectionID);
                    }
                    disconnect(link);
                    break;
                }
                if (result == Connection::Received::refused) {
                    log::error("camera provider: refused an oversized or malformed message from pid " +
                               std::to_string(link->client.pid));
                    continue;
                }
                handle(link, bytes, std::move(fd));
            }
        }
    }
}

void Provider::accept() {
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
        std::weak_ptr<Connection> weakConnection = connection;
        link->receiver = std::make_unique<FrameReceiver>([weakConnection](uint64_t sequence) {
            if (auto c = weakConnection.lock()) c->send(wire::Writer(wire::Type::release).u64(sequence).bytes());
        });
        {
            std::lock_guard lock(mutex_);
            link->client = Client{nextConnectionID_++, peer->pid, peer->uid};
            links_[link->client.connectionID] = link;
        }
        callback_([this, link] {
            auto source = source_.lock();
            std::string error;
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
        if (link->gone) return;
        link->gone = true;
    }
    link->connection->shutdown();
    callback_([this, link] {
        std::set<Stream*> started;
        {
            std::lock_guard lock(link->mutex);
            started.swap(link->started);
        }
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
        completion_([link] {
            std::map<uint32_t, Stream::ConsumeCompletion> pending;
            {
                std::lock_guard lock(link->mutex);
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
    w.u32(wire::kVersion).u32(static_cast<uint32_t>(std::min<std::size_t>(devs.size(), wire::kMaxCount)));
    for (std::size_t i = 0; i < devs.size() && i < wire::kMaxCount; ++i) {
        const auto& d = devs[i];
        const auto streams = d->streams();
        w.text(d->localizedName()).text(d->deviceID()).text(d->legacyDeviceID());
        w.u32(static_cast<uint32_t>(std::min<std::size_t>(streams.size(), wire::kMaxCount)));
        for (std::size_t j = 0; j < streams.size() && j < wire::kMaxCount; ++j) {
            const auto& s = streams[j];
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
    auto refuse = [&](const std::string& why) {
        log::error("camera provider: refused a message from pid " + std::to_string(link->client.pid) + ": " + why);
    };
    if (fd && type != wire::Type::sinkFrame) return refuse("unexpected descriptor");
    switch (type) {
        case wire::Type::hello:
            if (r.u32() != wire::kVersion || !r.complete()) return refuse("unsupported protocol version");
            return;
        case wire::Type::getProperties:
        case wire::Type::setProperties: {
            const uint32_t request = r.u32();
            const uint8_t level = r.u8();
            const uint32_t device = r.u32();
            const uint32_t stream = r.u32();
            if (type == wire::Type::getProperties) {
                PropertySet names = r.names();
                if (!r.complete()) return refuse("malformed property request");
                callback_([=, this, names = std::move(names)] { answerProperties(link, request, level, device, stream, names); });
            } else {
                Properties values = r.properties();
                if (!r.complete()) return refuse("malformed property request");
                callback_([=, this, values = std::move(values)] { applyProperties(link, request, level, device, stream, values); });
            }
            return;
        }
        case wire::Type::startStream:
        case wire::Type::stopStream: {
            const uint32_t request = r.u32();
            const uint32_t device = r.u32();
            const uint32_t stream = r.u32();
            if (!r.complete()) return refuse("malformed stream request");
            if (type == wire::Type::startStream)
                callback_([=, this] { startStream(link, request, device, stream); });
            else
                callback_([=, this] { stopStream(link, request, device, stream); });
            return;
        }
        case wire::Type::sinkFrame:
            return sinkFrame(link, r, std::move(fd));
        case wire::Type::release: {
            const uint64_t sequence = r.u64();
            if (!r.complete()) return refuse("malformed release");
            link->sender.released(sequence);
            return;
        }
        case wire::Type::forget: {
            const uint32_t slot = r.u32();
            if (!r.complete()) return refuse("malformed forget");
            link->receiver->forget(slot);
            return;
        }
        default:
            return refuse("unknown message type " + std::to_string(static_cast<uint32_t>(type)));
    }
}

namespace {
wire::Writer reply(uint32_t request, Status status) {
    wire::Writer w(wire::Type::reply);
    w.u32(request).i32(code(status));
    return w;
}

// Only what was asked for and is available goes to the source and comes back.
template <typename Fetch>
std::pair<Status, Properties> ask(const PropertySet& available, const PropertySet& requested, Fetch fetch) {
    PropertySet wanted;
    for (const auto& name : requested)
        if (available.count(name)) wanted.insert(name);
    auto answer = fetch(wanted);
    if (!answer) return {Status::failed, Properties{}};
    Properties filtered(wanted);
    for (const auto& [name, value] : answer->values())
        if (wanted.count(name)) filtered.set(name, value);
    return {Status::ok, filtered};
}
}  // namespace

void Provider::answerProperties(const LinkRef& link, uint32_t request, uint8_t level, uint32_t device,
                                uint32_t stream, const PropertySet& names) {
    std::pair<Status, Properties> result{Status::badObject, Properties{}};
    if (level == uint8_t(wire::Level::provider)) {
        if (auto source = source_.lock())
            result = ask(source->availableProperties(), names, [&](const PropertySet& w) { return source->providerProperties(w); });
    } else if (level == uint8_t(wire::Level::device)) {
        const auto devs = devices();
        if (device < devs.size())
            if (auto source = devs[device]->source())
                result = ask(source->availableProperties(), names, [&](const PropertySet& w) { return source->deviceProperties(w); });
    } else if (level == uint8_t(wire::Level::stream)) {
        if (auto s = findStream(device, stream))
            if (auto source = s->source())
                result = ask(source->availableProperties(), names, [&](const PropertySet& w) { return source->streamProperties(w); });
    }
    auto w = reply(request, result.first);
    w.properties(result.second);
    link->send(w);
}

void Provider::applyProperties(const LinkRef& link, uint32_t request, uint8_t level, uint32_t device,
                               uint32_t stream, const Properties& properties) {
    Status status = Status::badObject;
    if (level == uint8_t(wire::Level::provider)) {
        if (auto source = source_.lock()) status = source->setProviderProperties(properties) ? Status::ok : Status::failed;
    } else if (level == uint8_t(wire::Level::device)) {
        const auto devs = devices();
        if (device < devs.size())
            if (auto source = devs[device]->source())
                status = source->setDeviceProperties(properties) ? Status::ok : Status::failed;
    } else if (level == uint8_t(wire::Level::stream)) {
        if (auto s = findStream(device, stream))
            if (auto source = s->source()) status = source->setStreamProperties(properties) ? Status::ok : Status::failed;
    }
    auto w = reply(request, status);
    w.properties(Properties{});
    link->send(w);
}

void Provider::startStream(const LinkRef& link, uint32_t request, uint32_t device, uint32_t index) {
    const auto stream = findStream(device, index);
    const auto source = stream ? stream->source() : nullptr;
    Status status = Status::ok;
    if (!source) {
        status = Status::badObject;
    } else if (!link->hasStarted(stream.get())) {
        std::string error;
        if (!source->authorizedToStartStream(link->client)) {
            status = Status::notAuthorized;
        } else if (!source->startStream(&error)) {
            log::error("camera provider: starting a stream failed: " + error);
            status = Status::failed;
        } else {
            std::lock_guard lock(link->mutex);
            link->started.insert(stream.get());
        }
    }
    link->send(reply(request, status).properties(Properties{}));
}

void Provider::stopStream(const LinkRef& link, uint32_t request, uint32_t device, uint32_t index) {
    const auto stream = findStream(device, index);
    const auto source = stream ? stream->source() : nullptr;
    Status status = Status::ok;
    if (!source) {
        status = Status::badObject;
    } else if (link->hasStarted(stream.get())) {
        {
            std::lock_guard lock(link->mutex);
            link->started.erase(stream.get());
        }
        std::string error;
        if (!source->stopStream(&error)) {
            log::error("camera provider: stopping a stream failed: " + error);
            status = Status::failed;
        }
    }
    link->send(reply(request, status).properties(Properties{}));
}

void Provider::sinkFrame(const LinkRef& link, wire::Reader& reader, UniqueFd fd) {
    const uint32_t token = reader.u32();
    std::string why;
    auto frame = link->receiver->receive(reader, std::move(fd), &why);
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
        if (done) completion_([done] { done(nullptr, 0, 0, false, std::string("bad sink frame")); });
        return;
    }
    if (!done) {
        log::error("camera provider: refused a sink frame nobody asked for");
        return;
    }
    completion_([done, frame = std::move(*frame)] {
        done(frame.sample, frame.sequence, frame.discontinuity, false, std::nullopt);
    });
}

std::vector<Provider::LinkRef> Provider::linksThatStarted(Stream& stream) const {
    std::vector<LinkRef> links;
    {
        std::lock_guard lock(mutex_);
        for (const auto& [id, link] : links_) links.push_back(link);
    }
    std::erase_if(links, [&](const LinkRef& link) { return !link->hasStarted(&stream); });
    return links;
}

void Provider::sendFrame(Stream& stream, const media::SampleBufferRef& sample, uint32_t discontinuity,
                         uint64_t hostTime) {
    uint32_t device = 0, index = 0;
    if (!indexOf(stream, device, index)) return;
    for (const auto& link : linksThatStarted(stream)) {
        wire::Writer w(wire::Type::sourceFrame);
        w.u32(device).u32(index);
        std::string why;
        if (!link->sender.send(*link->connection, std::move(w), sample, hostTime, discontinuity, nullptr, &why))
            log::debug("camera provider: frame skipped for pid " + std::to_string(link->client.pid) + ": " + why);
    }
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
    auto fail = [&](const char* why) {
        completion_([completion, why] { completion(nullptr, 0, 0, false, std::string(why)); });
    };
    if (!link || !indexOf(stream, device, index)) return fail("the client is not connected");
    const uint32_t token = nextToken_++;
    {
        std::lock_guard lock(link->mutex);
        if (link->gone) return fail("the client is not connected");
        link->pending[token] = completion;
    }
    if (!link->send(wire::Writer(wire::Type::consumeRequest).u32(device).u32(index).u32(token))) {
        std::lock_guard lock(link->mutex);
        if (link->pending.erase(token)) fail("the client does not answer");
    }
}

void Provider::scheduledOutput(Stream& stream, const ScheduledOutput& output) {
    uint32_t device = 0, index = 0;
    if (!indexOf(stream, device, index)) return;
    for (const auto& link : linksThatStarted(stream)) {
        link->send(wire::Writer(wire::Type::scheduledOutput)
                       .u32(device)
                       .u32(index)
                       .u64(output.sequenceNumber)
                       .u64(output.hostTimeInNanoseconds));
    }
}

void Provider::startLocalReader(const StreamRef& stream, Stream::LocalReader reader, std::function<void(bool)> done) {
    callback_([this, stream, reader = std::move(reader), done = std::move(done)]() mutable {
        bool ok = true;
        if (!localStarted_.count(stream.get())) {
            const auto source = stream->source();
            std::string error;
            ok = source && source->authorizedToStartStream(Client{0, getpid(), geteuid()}) && source->startStream(&error);
            if (ok) localStarted_.insert(stream.get());
        }
        if (ok) {
            std::lock_guard lock(stream->mutex_);
            stream->localReader_ = std::move(reader);
        }
        if (done) done(ok);
    });
}

void Provider::stopLocalReader(const StreamRef& stream) {
    callback_([this, stream] {
        {
            std::lock_guard lock(stream->mutex_);
            stream->localReader_ = nullptr;
        }
        if (!localStarted_.erase(stream.get())) return;
        std::string error;
        if (auto source = stream->source()) source->stopStream(&error);
    });
}

}  // namespace velorin::cmio
