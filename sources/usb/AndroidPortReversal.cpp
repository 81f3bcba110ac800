// SPDX-License-Identifier: GPL-3.0-or-later
#include "sources/usb/AndroidPortReversal.h"

#include <thread>

#include "core/NotificationDefines.h"
#include "platform/log/Log.h"
#include "sources/usb/KRCommandManager.h"
#include "sources/lan/LinkAdmission.h"

namespace velorin {

// Runs the adb steps that link a phone's port to the data channel, and keeps count of the links so
// that admission lasts as long as they do. connectAndroidDevice() notes the serial and queues
// runSequence(), which records a reversal that worked; deviceRemoved() forgets the serial and its
// reversals. Each beginPortReversal() is paired with one endPortReversal(), on removal or in the
// destructor. mutex_ guards the port counter, both containers and the observer token, and is not
// held while adb runs.
std::shared_ptr<AndroidPortReversal> AndroidPortReversal::create(KRCommandManager& commands,
                                                                 std::shared_ptr<LinkAdmission> admission,
                                                                 Options options) {
    return std::shared_ptr<AndroidPortReversal>(new AndroidPortReversal(commands, std::move(admission), options));
}

std::shared_ptr<AndroidPortReversal> AndroidPortReversal::create(KRCommandManager& commands,
                                                                 std::shared_ptr<LinkAdmission> admission) {
    return create(commands, std::move(admission), Options{});
}

AndroidPortReversal::AndroidPortReversal(KRCommandManager& commands, std::shared_ptr<LinkAdmission> admission,
                                         Options options)
    : commands_(commands),
      admission_(std::move(admission)),
      options_(options),
      queue_(dispatch::Queue::createSerial("com.quadrell.android.adb.queue")) {}

AndroidPortReversal::~AndroidPortReversal() {
    // Comes before the lock because stop() takes mutex_ itself, and the mutex is not recursive.
    stop();
    std::lock_guard lock(mutex_);
    if (admission_)
        for (std::size_t i = 0; i < reversals_.size(); ++i) admission_->endPortReversal();
}

void AndroidPortReversal::start() {
    std::lock_guard lock(mutex_);
    if (removedObserver_) return;
    std::weak_ptr<AndroidPortReversal> weak = weak_from_this();
    removedObserver_ = notify::NotificationCenter::defaultCenter().addObserver(
        AndroidUsbNotifications::disconnected, nullptr, [weak](const notify::Notification& notification) {
            // The pointer form of any_cast gives null for an object of another type, so such a
            // notification is ignored instead of throwing.
            auto serial = std::any_cast<std::string>(&notification.object);
            auto self = weak.lock();
            if (serial && self) self->deviceRemoved(*serial);
        });
}

void AndroidPortReversal::stop() {
    notify::Token token;
    {
        std::lock_guard lock(mutex_);
        // The token is taken out under the lock, but the observer is removed with mutex_ free, as
        // its callback needs that mutex in deviceRemoved().
        token = std::move(removedObserver_);
    }
    if (token) notify::NotificationCenter::defaultCenter().removeObserver(token);
}

void AndroidPortReversal::connectAndroidDevice(const std::string& serial) {
    if (serial.empty()) return;
    {
        std::lock_guard lock(mutex_);
        // Noted before the sequence is queued, so an unplug during the pause or the adb runs can
        // be seen when the reversal is recorded.
        attached_.insert(serial);
    }
    std::weak_ptr<AndroidPortReversal> weak = weak_from_this();
    queue_->async([weak, serial] {
        if (auto self = weak.lock()) self->runSequence(serial);
    });
}

void AndroidPortReversal::runSequence(const std::string& serial) {
    // The adb server may still be restarting when a phone is reported at start-up.
    std::this_thread::sleep_for(options_.pause);
    commands_.buildForceStopIntentWithSerialNo(serial);
    int32_t port;
    {
        std::lock_guard lock(mutex_);
        // The first sequence gets 51001, the next 51002. A number is used up even when the
        // reversal fails, and a phone that is plugged in again gets a new one.
        port = ++androidRemotePort_;
    }
    commands_.buildReverseRemoveTcp(serial, port);
    auto reverse = commands_.runAdb(KRCommandManager::reverseTcpArguments(serial, options_.localPort, port));
    if (reverse.succeeded()) {
        std::lock_guard lock(mutex_);
        // A phone unplugged meanwhile leaves no reversal behind.
        if (attached_.count(serial)) {
            reversals_.emplace(serial, port);
            if (admission_) admission_->beginPortReversal();
        }
    } else {
        log::error("adb could not reverse port " + std::to_string(port) + " for " + serial + ": " +
                   reverse.err);
    }
    commands_.buildStartIntentByCamera(serial, port);
}

void AndroidPortReversal::deviceRemoved(const std::string& serial) {
    std::lock_guard lock(mutex_);
    attached_.erase(serial);
    // A serial connected twice without a removal has two entries, say 51001 and 51002, and began
    // admission twice, so it has to be ended once per entry.
    auto [begin, end] = reversals_.equal_range(serial);
    for (auto it = begin; it != end; ++it)
        if (admission_) admission_->endPortReversal();
    reversals_.erase(begin, end);
}

int32_t AndroidPortReversal::androidRemotePort() const {
    std::lock_guard lock(mutex_);
    return androidRemotePort_;
}

std::size_t AndroidPortReversal::activeReversals() const {
    std::lock_guard lock(mutex_);
    return reversals_.size();
}

// An empty task on the serial queue gets its turn only after the sequences queued before it.
void AndroidPortReversal::waitUntilIdle() { queue_->sync([] {}); }

}  // namespace velorin
