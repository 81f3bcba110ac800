// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once
// A camera provider: publishes its devices to clients over a socket named after
// the service in the runtime folder, and takes over what the system would do
// for a camera extension: it checks each client's uid, tells the source of
// connects and disconnects, asks for authorisation before a client's first
// start of a stream, keeps per-client started flags (a repeated start is a
// success without a second start, a stop without a start does nothing) and,
// when a client goes, stops every stream it still has started before failing
// its pending sink requests.

//
// Threads: the socket's connections and messages are taken on the descriptor
// watcher's own thread; source calls run on the callback queue, sink
// completions on a serial queue of their own.

#include <atomic>
#include <map>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <vector>

#include "platform/cmio/Connection.h"
#include "platform/cmio/Device.h"
#include "platform/cmio/Stream.h"
#include "platform/cmio/Wire.h"
#include "platform/dispatch/Queue.h"
#include "platform/ipc/FdWatcher.h"

namespace velorin::cmio {

class Provider;
using ProviderRef = std::shared_ptr<Provider>;

class Provider : public std::enable_shared_from_this<Provider> {
public:
    // Without a client queue, source calls run on the layer's own serial queue.
    static ProviderRef create(std::weak_ptr<ProviderSource> source, dispatch::QueueRef clientQueue = nullptr,
                              std::string serviceName = "VelorinXExtension");
    ~Provider();

    // Listens for clients. False (with a log line) when the runtime folder is
    // unusable or a provider of the same name already runs.
    static bool startService(const ProviderRef& provider);
    // Closes the socket and drops every client (as if each disconnected).
    void stopService();

    bool addDevice(const DeviceRef& device, std::string* error);
    std::vector<DeviceRef> devices() const;
    std::shared_ptr<ProviderSource> source() const { return source_.lock(); }
    const std::string& serviceName() const { return serviceName_; }
    std::string socketPath() const;
    std::vector<Client> clients() const;

    // Runs `task` on the callback queue.
    void runOnCallbackQueue(dispatch::Task task) { callbackQueue_->async(std::move(task)); }

    // Socket file name of a service in the runtime folder.
    static std::string socketFileName(const std::string& serviceName);

    Provider(std::weak_ptr<ProviderSource> source, dispatch::QueueRef clientQueue, std::string serviceName);

private:
    friend class Stream;
    friend struct ProviderMessages;
    struct Link;
    using LinkRef = std::shared_ptr<Link>;

    void accept();
    void receive(const LinkRef& link);
    void handle(const LinkRef& link, const std::vector<uint8_t>& bytes, UniqueFd fd);
    void disconnect(const LinkRef& link);
    void sendTopology(const LinkRef& link);
    StreamRef findStream(uint32_t device, uint32_t stream) const;
    bool indexOf(const Stream& stream, uint32_t& device, uint32_t& index) const;
    std::vector<LinkRef> linksThatStarted(Stream& stream) const;

    // Called by Stream.
    void sendFrame(Stream& stream, const media::SampleBufferRef& sample, uint32_t discontinuity, uint64_t hostTime);
    void requestSinkBuffer(Stream& stream, const Client& client, Stream::ConsumeCompletion completion);
    void scheduledOutput(Stream& stream, const ScheduledOutput& output);
    void startLocalReader(const StreamRef& stream, Stream::LocalReader reader, std::function<void(bool)> done);
    void stopLocalReader(const StreamRef& stream);

    std::weak_ptr<ProviderSource> source_;
    std::string serviceName_;
    dispatch::QueueRef callbackQueue_;
    dispatch::QueueRef completionQueue_ = dispatch::Queue::createSerial("cmio sink done");
    dispatch::QueueRef ioQueue_ = ipc::FdWatcher::shared().queue();

    mutable std::mutex mutex_;
    std::vector<DeviceRef> devices_;
    std::map<uint64_t, LinkRef> links_;
    std::set<Stream*> localStarted_;  // callback queue only
    std::string socketPath_;
    UniqueFd listenFd_;
    ipc::FdWatcher::Watch listenWatch_;  // the io queue's, like each link's watch
    bool serving_ = false;
    uint64_t nextConnectionID_ = 1;
    std::atomic<uint32_t> nextToken_{1};
};

}  // namespace velorin::cmio
